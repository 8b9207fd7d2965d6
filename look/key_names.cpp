// key_names.cpp - the 167 key names, by scan code as the BIOS reports it:
// the keys of the main block and keypad (1-83), then the codes a BIOS makes
// for Shift, Ctrl and Alt with function keys, cursor keys and the top row
// (84-140), then the separate keypad's codes of the enhanced keyboard
// (141-166).
#include "look/key_names.h"

#include <cstdio>
#include <iterator>

namespace look {
namespace {

// The arrow glyphs of code page 437.
constexpr const char* up = "\x18";
constexpr const char* down = "\x19";
constexpr const char* right = "\x1A";
constexpr const char* left = "\x1B";

}  // namespace

const char* const key_name_table[] = {
    // 0: a character composed with Alt and keypad digits, named by its code.
    "%d",
    // 1-13
    "Esc", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=",
    // 14-15
    "Backspace", "Tab",
    // 16-27
    "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]",
    // 28-29
    "Enter", "Ctrl",
    // 30-41
    "A", "S", "D", "F", "G", "H", "J", "K", "L", ";", "'", "`",
    // 42-43
    "Shift", "#",
    // 44-53
    "Z", "X", "C", "V", "B", "N", "M", ",", ".", "/",
    // 54-58
    "Shift", "*", "Alt", "Space", "Caps Lock",
    // 59-68
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
    // 69-70
    "Num Lock", "Scrl Lock",
    // 71-83: the numeric keypad
    "Home", up, "PgUp", "-", left, "5", right, "+", "End", down, "PgDn", "Ins", "Del",
    // 84-93: Shift with a function key
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
    // 94-103: Ctrl with a function key
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
    // 104-113: Alt with a function key
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
    // 114-119: Ctrl with Print Screen and the keypad's cursor keys
    "PrtScr", left, right, "End", "PgDn", "Home",
    // 120-131: Alt with the top row
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=",
    // 132: Ctrl with PgUp
    "PgUp",
    // 133-140: F11 and F12, plain, with Shift, Ctrl and Alt
    "F11", "F12", "F11", "F12", "F11", "F12", "F11", "F12",
    // 141-150: Ctrl with keypad keys and Tab
    up, "-", "5", "+", down, "Ins", "Del", "Tab", "/", "*",
    // 151-166: Alt with the separate keypad's keys
    "Home", up, "PgUp", "", left, "", right, "", "End", down, "PgDn", "Ins", "Del", "/", "Tab", "Enter",
};
static_assert(std::size(key_name_table) == key_name_count);

std::string key_name(std::uint8_t scan, std::uint8_t ch) {
    if (scan >= key_name_count) return {};
    // Every entry is a constant of this file; only entry 0 holds a
    // conversion, and it takes the character code.
    char name[16];
    const int length = std::snprintf(name, sizeof name, key_name_table[scan], static_cast<int>(ch));
    if (length <= 0) return {};
    return std::string(name, static_cast<std::size_t>(length) < sizeof name ? static_cast<std::size_t>(length) : sizeof name - 1);
}

}  // namespace look
