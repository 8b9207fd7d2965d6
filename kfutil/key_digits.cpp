// key_digits.cpp - digit mapping and key assembly for the structure checker.
//
// The four mappings, in order of the digits they give:
//   ALPHABETIC    end 1, other bytes 2, space 3, A-Z 4-29 (case folded)
//   NUMERIC       end 1, other bytes 2, 0-9 3-12
//   ALPHANUMERIC  end 1, other bytes 2, space 3, 0-9 4-13, A-Z 14-39 (case folded)
//   ASCII         end 1, bytes 1-31 and 128-255 2, bytes 32-127 3-98
// Letters are the 52 letters A-Z and a-z only; bytes above 127 are never
// letters or digits.
#include "key_digits.h"

namespace kfcheck {

namespace {

bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_decimal(uint8_t c) { return c >= '0' && c <= '9'; }
uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

constexpr int end_digit = 1;
constexpr int other_digit = 2;

}  // namespace

int key_digit(int key_type, uint8_t c) {
    if (c == 0) return end_digit;
    switch (key_type) {
    case 0:  // ALPHABETIC
        if (c == ' ') return 3;
        if (is_letter(c)) return upper(c) - 'A' + 4;
        return other_digit;
    case 1:  // NUMERIC
        if (is_decimal(c)) return c - '0' + 3;
        return other_digit;
    case 2:  // ALPHANUMERIC
        if (c == ' ') return 3;
        if (is_decimal(c)) return c - '0' + 4;
        if (is_letter(c)) return upper(c) - 'A' + 14;
        return other_digit;
    case 3:  // ASCII
        if (c >= 32 && c <= 127) return c - 32 + 3;
        return other_digit;
    default:
        return other_digit;
    }
}

std::vector<uint8_t> assemble_key(const KeyDefinition& key, std::span<const uint8_t> data) {
    std::vector<uint8_t> assembled(static_cast<size_t>(key.key_length()), 0);
    size_t pos = 0;
    for (const KeyPart& part : key.parts) {
        const size_t length = static_cast<size_t>(part.length);
        size_t copied = 0;
        while (copied < length) {
            const size_t at = static_cast<size_t>(part.start) + copied;
            const uint8_t c = at < data.size() ? data[at] : 0;
            if (c == 0) break;
            assembled[pos + copied] = c;
            ++copied;
        }
        // A short part keeps one 0 byte behind it, which sorts it before
        // every longer part that begins with it.
        pos += copied == length ? length : copied + 1;
    }
    return assembled;
}

std::vector<uint8_t> key_digits(int key_type, std::span<const uint8_t> assembled) {
    std::vector<uint8_t> digits(assembled.size());
    for (size_t i = 0; i < assembled.size(); ++i) digits[i] = static_cast<uint8_t>(key_digit(key_type, assembled[i]));
    return digits;
}

}  // namespace kfcheck
