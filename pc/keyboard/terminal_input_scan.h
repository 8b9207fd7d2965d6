// terminal_input_scan.h - cutting terminal input into its pieces: escape
// sequences (CSI and SS3) into marker, parameter fields and final byte, and
// UTF-8 characters into code points.
//
// Internal to the terminal decoder. Pure functions of a byte string; they
// say what a piece is and how long it is, never what key it stands for
// (that is terminal_sequences.h).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace pc::terminal {

inline constexpr int absent_value = -1;

// One CSI or SS3 sequence, cut into its parts:
// ESC [ <marker> field;field:sub;... <final>.
struct Sequence {
    bool ss3 = false;
    char marker = 0;  // '?', '>', '<' or '=' before the parameters
    std::vector<std::vector<int>> fields;
    char final_byte = 0;

    int value(std::size_t field, std::size_t sub = 0, int fallback = absent_value) const {
        if (field >= fields.size() || sub >= fields[field].size() || fields[field][sub] == absent_value)
            return fallback;
        return fields[field][sub];
    }
};

enum class Scan { complete, incomplete, broken };

// Reads a CSI (s[pos] is ESC, s[pos+1] '[') or SS3 (s[pos+1] 'O') sequence
// into `out`, its length in bytes into `length` when complete.
Scan scan_sequence(std::string_view s, std::size_t pos, Sequence& out, std::size_t& length);

// Length of the UTF-8 character starting with `lead`, 0 for a byte that
// cannot start one.
std::size_t utf8_length(unsigned char lead);

// The code point of the `length`-byte character at s[pos] (U+FFFD when its
// continuation bytes are wrong).
char32_t utf8_decode(std::string_view s, std::size_t pos, std::size_t length);

}  // namespace pc::terminal
