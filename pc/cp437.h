// cp437.h - code page 437, the character set of the PC screen and keyboard.
//
// Every byte the screen model holds and every character a key types is a
// code page 437 byte. This table turns such a byte into the Unicode glyph a
// PC screen shows for it (including the pictures of the control codes 1-31
// and 127, and a blank for 0) and turns Unicode text back into bytes.
// Pure functions over constant tables: no state, no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The glyph a PC screen shows for `byte`, as a Unicode code point.
// 0 shows as a space; 1-31 and 127 as their pictures (U+263A, ..., U+2302).
char32_t cp437_to_unicode(std::uint8_t byte) noexcept;

// The same glyph as its UTF-8 bytes (one to three), for renderers.
std::string_view cp437_glyph_utf8(std::uint8_t byte) noexcept;

// The code page 437 byte for a Unicode character typed or written, or -1 when
// the code page has none. The C0 controls U+0000-U+001F and U+007F stand for
// themselves (a typed Tab is 9), and so do the pictures of the controls
// (U+263A is 1): both directions agree on every glyph the table shows. A few
// look-alikes that other character sets use for the same glyph are accepted
// too (U+03B2 beta for 0xE1, U+03BC micro for 0xE6, U+2205 for 0xED, ...).
int unicode_to_cp437(char32_t code_point) noexcept;

// Text in UTF-8 (for example a string literal in a program's source) as code
// page 437 bytes. A character the code page lacks, or a malformed UTF-8
// sequence, becomes `replacement`.
std::string cp437_from_utf8(std::string_view utf8, char replacement = '?');

// Code page 437 bytes as UTF-8 text, each byte shown as its glyph
// (cp437_glyph_utf8): what a reader of the screen sees.
std::string cp437_to_utf8(std::string_view bytes);

// Short name used by programs for their literal texts: cp437("┌─┐").
inline std::string cp437(std::string_view utf8) { return cp437_from_utf8(utf8); }

}  // namespace pc
