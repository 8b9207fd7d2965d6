// text_escape.h - showing record bytes and keys as readable text.
//
// Used by the checker's messages and by kfutil's listings. Pure functions.
#ifndef ORVANEL_KFUTIL_TEXT_ESCAPE_H
#define ORVANEL_KFUTIL_TEXT_ESCAPE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kfcheck {

// The bytes with printable ASCII kept, a backslash doubled and every other
// byte as \xNN; at most max_bytes bytes shown, then "..." and how many more.
std::string escaped_text(std::span<const uint8_t> bytes, size_t max_bytes = SIZE_MAX);

// The bytes escaped_text stands for: "\\" a backslash, "\xNN" (two hex
// digits) the byte NN, any other byte itself. None when a backslash starts
// anything else.
std::optional<std::string> unescaped_text(std::string_view text);

// The bytes as two-digit hex numbers separated by spaces.
std::string hex_bytes(std::span<const uint8_t> bytes, size_t max_bytes = SIZE_MAX);

// True when every byte is printable ASCII, ignoring trailing zero bytes
// (a short keyed record is stored filled with zeros).
bool is_printable_text(std::span<const uint8_t> bytes);

// The bytes without their trailing zero bytes.
std::span<const uint8_t> without_trailing_zeros(std::span<const uint8_t> bytes);

}  // namespace kfcheck

#endif
