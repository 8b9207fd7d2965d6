// key_event.h - one keyboard event as a PC keyboard would have seen it.
//
// This is the meeting point of the two halves of our keyboard: the terminal
// input decoder turns bytes from a terminal into KeyEvents, and the BIOS
// keyboard service turns KeyEvents into what a PC BIOS would have delivered
// (scan code and character code pairs in the type-ahead buffer, shift flags).
// Scripted keys in the test backend are KeyEvents too. Pure data: no I/O.
#pragma once

#include <cstdint>

namespace pc {

// A physical key of a PC keyboard, named by its scan code set 1 make code and
// whether the keyboard sends it behind the 0xE0 prefix (the grey cursor keys,
// right Ctrl and Alt, keypad Enter and /, and so on). make == 0: no physical
// key is known (a character the terminal sent that no US key types).
struct PcKey {
    std::uint8_t make = 0;
    bool extended = false;
    friend bool operator==(const PcKey&, const PcKey&) = default;
};

enum class KeyAction : std::uint8_t { press, repeat, release };

// Modifier and lock state that came with the event, as far as the terminal
// told it. `sides_known` says whether left_/right_ bits are meaningful (they
// are when the terminal reports modifier keys by themselves); otherwise only
// the side-less bits are set. `locks_known` says whether the lock bits are.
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
    KeyMods mods;                       // state while the event happened
    std::uint8_t text = 0;              // code page 437 byte the key typed, 0 if none known
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

}  // namespace pc
