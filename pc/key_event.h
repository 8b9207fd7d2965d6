// key_event.h - one keyboard event as a PC keyboard would have seen it.
//
// This is the meeting point of the two halves of our keyboard: the terminal
// input decoder turns bytes from a terminal into KeyEvents, and the BIOS
// keyboard service turns KeyEvents into what a PC BIOS would have delivered
// (scan code and character code pairs in the type-ahead buffer, shift flags).
// Scripted keys in the test backend are KeyEvents too. Pure data: no I/O.
//
// Named keys (pc::keys::a, pc::keys::left_shift, ...) are in
// pc/keyboard/pc_keys.h; the script notation that writes KeyEvents down
// for tests is in pc/keyboard/key_script.h.
#pragma once

#include <cstdint>

namespace pc {

// A physical key of a PC keyboard, named by its scan code set 1 make code and
// whether the keyboard sends it behind the 0xE0 prefix (the grey cursor keys,
// right Ctrl and Alt, keypad Enter and /, and so on). make == 0: no physical
// key is known (a character the terminal sent that no US key types).
// Two keys that a PC keyboard sends as longer sequences are named by the
// last make code of the sequence: Pause (E1 1D 45) is {0x45, true} and
// Print Screen (E0 2A E0 37) is {0x37, true}; Ctrl+Pause, which the keyboard
// sends as E0 46, is the Break key {0x46, true}.
struct PcKey {
    std::uint8_t make = 0;
    bool extended = false;
    friend bool operator==(const PcKey&, const PcKey&) = default;
};

// press: the key went down; repeat: it is held and the keyboard repeats it
// (a BIOS treats a repeat like another press); release: it came up.
enum class KeyAction : std::uint8_t { press, repeat, release };

// Modifier and lock state once the event has happened, as far as the source
// knows it: a left Shift press carries shift and left_shift, its release
// carries neither. A source that tracks the modifier keys gives every event
// the whole state it knows.
//
// `sides_known`: the source reports modifier keys by themselves (presses
// and releases of Shift, Ctrl and Alt, left and right apart), and the
// left_/right_ bits say which are held. Otherwise only the side-less bits
// are set, and they say which modifiers came with this one key.
// `locks_known`: the lock bits are the terminal's real lock states;
// otherwise they are unknown (all false) and the receiver keeps its own.
struct KeyMods {
    bool shift = false, ctrl = false, alt = false;
    bool sides_known = false;
    bool left_shift = false, right_shift = false;
    bool left_ctrl = false, right_ctrl = false;
    bool left_alt = false, right_alt = false;
    bool locks_known = false;
    bool caps_lock = false, num_lock = false, scroll_lock = false;
    friend bool operator==(const KeyMods&, const KeyMods&) = default;
};

struct KeyEvent {
    PcKey key;                          // which key went down, repeated or came up
    KeyAction action = KeyAction::press;
    KeyMods mods;                       // state once the event has happened
    // The code page 437 byte the terminal says the key typed, 0 if it said
    // none. A BIOS on a US keyboard derives the character from the key and
    // the shift state itself; it takes this byte instead when the key typed
    // text without Ctrl or Alt (another layout, a character no US key has).
    std::uint8_t text = 0;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

}  // namespace pc
