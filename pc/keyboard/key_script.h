// key_script.h - a short notation for key events, for tests.
//
//   parse_key_script("a S-a C-a A-a Enter Esc F1 S-F1 KP5 A-KP6,KP5 "
//                    "LShift-down LShift-up PrtSc C-Break \"dir *.fil\"")
//
// turns a line of words into the KeyEvents a keyboard would have sent, for
// the headless test backend to deliver into the BIOS keyboard. Words are
// separated by blanks:
//
//   a  1  ;  A  ?     One character: the US key that types it, pressed,
//                     with Shift when the character needs it ("A" is
//                     Shift+a, "?" Shift+/). The key's character comes from
//                     the BIOS's own translation (so Caps Lock counts).
//   "any text"        Each character in turn, as above; a character no US
//                     key types (é, ░, written in UTF-8) becomes a key
//                     event with no physical key and that code page 437
//                     character. \" and \\ stand for " and \.
//   Name              A named key, pressed: Esc F1..F12 Backspace (BS) Tab
//                     Enter Space CapsLock NumLock ScrollLock
//                     Ins Del Home End PgUp PgDn Up Down Left Right (the
//                     grey keys) KP0..KP9 KP. KP+ KP- KP* KP/ KPEnter (the
//                     keypad; Num Lock decides digit or cursor key) PrtSc
//                     SysRq Pause Break LShift RShift LCtrl RCtrl LAlt RAlt
//                     (Shift, Ctrl, Alt are the left ones) LWin RWin Menu
//                     Comma Minus. Names ignore case.
//                     A modifier or lock key named alone is tapped: pressed
//                     and released.
//   S-x  C-x  A-x     x pressed with Shift, Ctrl or Alt, as a terminal
//   C-A-x  ...        without lone modifier reports would tell it: the
//                     modifiers come with the key (sides unknown), no
//                     modifier key goes down by itself.
//   A-x,y,z           The modifiers go down (the left keys) before x, stay
//                     held over y and z, and come up after z, as a PC
//                     keyboard sends them: A-KP6,KP5 composes 'A'. Inside
//                     such a list the comma key is written Comma.
//   Name-down         The key goes down (and stays down: for a modifier,
//   Name-up           every following key carries it) / comes up.
//   Name-repeat       The held key repeats.
//
// Keys pressed while modifiers are held with -down carry them, left and right
// apart (sides_known); lock states are left to the BIOS (locks_known false).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pc/key_event.h"

namespace pc {

struct KeyScriptResult {
    std::vector<KeyEvent> events;
    std::string error;  // empty when the whole script was understood
};

// Parses the script; on an unknown word stops there and says which.
KeyScriptResult try_parse_key_script(std::string_view script);

// The events of a script that must be right (a test's own text): an
// unknown word throws std::invalid_argument naming it.
std::vector<KeyEvent> parse_key_script(std::string_view script);

}  // namespace pc
