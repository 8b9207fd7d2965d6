// keys.h - the console kit's keyboard routines: one key at a time through
// the BIOS, with both codes of the last key kept for the caller, a one-key
// push-back, a yes/no answer, echo through the standard output stream, and
// a line editor with a maximum length.
//
// Callers decide on keys by `last_scan` (Esc is 1) and `last_char`, which
// get_key sets; the routines read the running machine's BIOS keyboard
// (INT 16h function 00h) and echo through its console device, so that echo
// appears at the hardware cursor where window output stopped. Texts and
// typed characters are code page 437 bytes.
#pragma once

#include <cstdint>

namespace console {

extern std::int16_t last_scan;     // scan code of the last key get_key delivered, 0-255
extern std::uint8_t last_char;     // its character code; 0 for an extended key
extern std::uint8_t pending_char;  // a pushed-back key: both 0 when there is none
extern std::uint8_t pending_scan;

// Scan codes the programs test.
constexpr std::int16_t scan_esc = 1;
constexpr std::int16_t scan_backspace = 0x0E;
constexpr std::int16_t scan_enter = 0x1C;
constexpr std::int16_t scan_y = 0x15;
constexpr std::int16_t scan_n = 0x31;
constexpr std::int16_t scan_left = 0x4B;
constexpr std::int16_t scan_right = 0x4D;

// Waits for the next key (a pushed-back one first); sets last_scan and
// last_char and returns the character code.
std::uint8_t get_key();
// Reads the next key with get_key and pushes it back; returns its character.
std::uint8_t peek_key();
// Edits a line of at most `max` characters in `buffer` (at least max + 1
// bytes) and returns its length; last_scan 1 tells Esc, last_char 13 Enter.
std::int16_t input_line(char* buffer, std::int16_t max);
// Waits for Y, N or Esc by scan code: 1 for Y, 0 for N or Esc. Echoes nothing.
std::int16_t yes_no();

void echo_char(char ch);  // the character, to standard output, flushed
void echo_separator();    // "/"
void echo_rubout();       // "\b \b"

// Forgets the last key and any pushed-back key (all four globals to 0), as
// at the start of a program.
void reset_keys();

}  // namespace console
