// bios_key_table.h - what a US-keyboard PC BIOS stores for each key.
//
// The keyboard interrupt of a PC BIOS turns a key press into a key word
// (scan code << 8 | character code) by looking the key up in one of four
// columns: plain, Shift, Ctrl or Alt (Alt wins over Ctrl, Ctrl over Shift;
// Caps Lock turns Shift around for letters, Num Lock for the keypad
// digits). This file holds those columns for every key of a US 101-key
// keyboard as the enhanced BIOS fills them, and the two ways the INT 16h
// functions hand a stored word out:
//   - the enhanced functions (10h, 11h) give every word; a word whose
//     character is 0F0h (our mark for "only an enhanced BIOS has this key",
//     such as Alt+Backspace) comes out with character 0;
//   - the standard functions (00h, 01h) give what an old BIOS gave: the
//     grey keys' character 0E0h becomes 0, keypad Enter and / lose their
//     0E0h scan code, and enhanced-only words (marked, or with a scan code
//     above 84h: F11, F12, Ctrl+Up, Alt+Home, ...) are not given at all.
// The same table, read backwards, says which US key types each printable
// ASCII character. Constant tables and pure functions only.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/key_event.h"

namespace pc {

struct BiosShiftState {
    bool shift = false, ctrl = false, alt = false;
    bool caps_lock = false, num_lock = false;
};

// Character code that marks a stored word as enhanced-only.
inline constexpr std::uint8_t enhanced_only_mark = 0xF0;
// Character code of the grey keys (and scan code of keypad Enter and /).
inline constexpr std::uint8_t grey_key_code = 0xE0;

// The word the keyboard interrupt stores for a press of `key` in `state`,
// or nothing for keys that store no word in that state (modifiers, locks,
// Alt with a keypad digit, keys with no code such as Ctrl+1).
std::optional<std::uint16_t> bios_key_word(PcKey key, const BiosShiftState& state);

// A stored word as INT 16h 10h/11h give it.
std::uint16_t enhanced_function_word(std::uint16_t stored);
// A stored word as INT 16h 00h/01h give it, or nothing when they skip it.
std::optional<std::uint16_t> standard_function_word(std::uint16_t stored);

// The keypad keys that Alt-number composition reads, and their digit.
bool is_keypad_digit_key(PcKey key);
int keypad_digit(PcKey key);  // -1 for other keys

// The US key that types a printable ASCII character (0x20-0x7E), and
// whether it needs Shift; main-block keys only (the digits are the top row).
struct UsKeystroke {
    PcKey key;
    bool shift = false;
};
std::optional<UsKeystroke> us_keystroke_for(char32_t character);

}  // namespace pc
