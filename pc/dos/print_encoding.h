// print_encoding.h - what a print job looks like where it goes.
//
// Programs write to PRN as a PC printer takes it: code page 437 bytes, lines
// ended "\r\n", form feeds between sheets. A spooler's text filter, a
// command or a text file today reads UTF-8 with "\n" line ends, so by
// default the printer stream is converted on its way out: every byte
// becomes its glyph of code page 437 in UTF-8 (from pc/cp437.h, so box lines
// and accented letters read as on the screen), carriage returns are
// dropped (CR LF is LF; the "\n\n\r" after a screen is two line ends), line
// feeds, form feeds and tabs stay, and NUL bytes are dropped. The raw
// setting passes the bytes unchanged, for a real PC printer on a device or
// a spooler queue that takes them as they are.
//
// The setting is ORVANEL_PRINTER_ENCODING: "cp437" for the raw bytes,
// "utf-8" (the default; so is any other value) for the conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

inline constexpr const char* printer_encoding_variable = "ORVANEL_PRINTER_ENCODING";

enum class PrinterEncoding : std::uint8_t {
    utf8,   // UTF-8 text with LF line ends, form feeds kept
    cp437,  // the bytes as the program wrote them
};

// The encoding a setting names (nullptr or "" for unset); case does not matter.
PrinterEncoding printer_encoding_from_setting(const char* setting);

// `bytes` as the printer's encoding has them. Stateless: a job converted in
// pieces gives the same bytes as converted whole.
std::string printer_bytes(std::string_view bytes, PrinterEncoding encoding);

}  // namespace pc
