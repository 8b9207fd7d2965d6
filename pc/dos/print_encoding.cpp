// print_encoding.cpp - the printer stream as code page 437 bytes or as UTF-8
// text.
#include "pc/dos/print_encoding.h"

#include <strings.h>

#include "pc/cp437.h"

namespace pc {

PrinterEncoding printer_encoding_from_setting(const char* setting) {
    if (setting != nullptr && strcasecmp(setting, "cp437") == 0) return PrinterEncoding::cp437;
    return PrinterEncoding::utf8;
}

std::string printer_bytes(std::string_view bytes, PrinterEncoding encoding) {
    if (encoding == PrinterEncoding::cp437) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        switch (c) {
            case '\r':
            case '\0': break;  // a text file's lines end in LF alone; NUL prints nothing
            case '\n':
            case '\f':
            case '\t': text += c; break;
            default: text += cp437_glyph_utf8(static_cast<std::uint8_t>(c)); break;
        }
    }
    return text;
}

}  // namespace pc
