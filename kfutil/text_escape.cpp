// text_escape.cpp - readable forms of raw bytes.
#include "text_escape.h"

#include <algorithm>
#include <cstdio>

namespace kfcheck {

namespace {

// Renders raw bytes as text for messages and listings, and reads the escaped form back.
// escaped_text and hex_bytes stop at max_bytes and let more_marker count what was left off.
// unescaped_text reverses only an uncut escape, because it would take the marker's characters as
// data.
std::string more_marker(size_t shown, size_t total) {
    return shown < total ? "... (" + std::to_string(total - shown) + " more bytes)" : "";
}

}  // namespace

std::string escaped_text(std::span<const uint8_t> bytes, size_t max_bytes) {
    std::string text;
    const size_t shown = std::min(bytes.size(), max_bytes);
    for (size_t i = 0; i < shown; ++i) {
        const uint8_t c = bytes[i];
        // Doubling keeps the escape reversible: the four data characters \x41 come out as \\x41,
        // which does not read back as the single byte 0x41.
        if (c == '\\') {
            text += "\\\\";
        } else if (c >= 32 && c < 127) {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text + more_marker(shown, bytes.size());
}

std::optional<std::string> unescaped_text(std::string_view text) {
    const auto hex_digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            bytes += '\\';
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && hex_digit(text[i + 2]) >= 0 &&
                   hex_digit(text[i + 3]) >= 0) {
            bytes += static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
            // With the loop's own step this passes all four characters; \x4A gives 4 * 16 + 10 =
            // 74.
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

std::string hex_bytes(std::span<const uint8_t> bytes, size_t max_bytes) {
    std::string text;
    const size_t shown = std::min(bytes.size(), max_bytes);
    for (size_t i = 0; i < shown; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        if (i > 0) text += ' ';
        text += hex;
    }
    // Five bytes cut at two give "0a ff ... (3 more bytes)".
    const std::string more = more_marker(shown, bytes.size());
    return more.empty() ? text : text + " " + more;
}

// The result is a view into the caller's bytes, empty when they are all zero.
std::span<const uint8_t> without_trailing_zeros(std::span<const uint8_t> bytes) {
    size_t n = bytes.size();
    while (n > 0 && bytes[n - 1] == 0) --n;
    return bytes.first(n);
}

// Empty or all-zero input counts as printable; a zero before a later nonzero byte does not.
bool is_printable_text(std::span<const uint8_t> bytes) {
    for (uint8_t c : without_trailing_zeros(bytes)) {
        if (c < 32 || c >= 127) return false;
    }
    return true;
}

}  // namespace kfcheck
