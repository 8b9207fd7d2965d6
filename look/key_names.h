// key_names.h - the name look shows for each BIOS scan code.
//
// key_name_table holds one format per scan code 0-166, written with the
// character code as its argument: scan code 0 is a character composed with
// Alt on the numeric keypad and is named by that character's code, every
// other entry names the key itself. Names are code page 437 bytes (the
// arrow keys are named by the arrow glyphs 18h-1Bh). Pure data.
#pragma once

#include <cstdint>
#include <string>

namespace look {

inline constexpr int key_name_count = 167;

extern const char* const key_name_table[];  // key_name_count entries

// The name of a key as the key-name field shows it; empty for a scan code
// that has no entry (167 and above) or an empty entry.
std::string key_name(std::uint8_t scan, std::uint8_t ch);

}  // namespace look
