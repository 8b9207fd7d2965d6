// terminal_input_scan.cpp - the CSI/SS3 scanner and the UTF-8 reader.
#include "pc/keyboard/terminal_input_scan.h"

namespace pc::terminal {
namespace {

constexpr std::size_t longest_sequence = 64;  // anything longer is noise, not a key

bool is_marker(char c) { return c == '?' || c == '>' || c == '<' || c == '='; }

}  // namespace

Scan scan_sequence(std::string_view s, std::size_t pos, Sequence& out, std::size_t& length) {
    out = Sequence{};
    out.ss3 = s[pos + 1] == 'O';
    std::size_t i = pos + 2;
    std::vector<int> field{absent_value};
    if (!out.ss3 && i < s.size() && is_marker(s[i])) out.marker = s[i++];
    auto finish = [&](char final_byte) {
        out.fields.push_back(field);
        out.final_byte = final_byte;
        length = i + 1 - pos;
        return Scan::complete;
    };
    for (; i < s.size(); ++i) {
        if (i - pos > longest_sequence) return Scan::broken;
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            int& v = field.back();
            v = (v == absent_value ? 0 : v) * 10 + (c - '0');
            if (v > 0xFFFFF) v = 0xFFFFF;
        } else if (c == ':' && !out.ss3) {
            field.push_back(absent_value);
        } else if (c == ';' && !out.ss3) {
            out.fields.push_back(field);
            field = {absent_value};
        } else if (c == '$' && !out.ss3 && out.marker == 0 && out.fields.empty() && field.size() == 1 &&
                   field[0] != absent_value) {
            // rxvt's Shift with an editing or function key, CSI number $: a
            // final there, though '$' is an intermediate byte elsewhere (no
            // answer we ask for has a lone number before it).
            return finish(c);
        } else if (c >= 0x20 && c <= 0x2F && !out.ss3) {
            // intermediate bytes: no key of ours has them, but they belong to the sequence
        } else if (c >= 0x40 && c <= 0x7E) {
            return finish(c);
        } else {
            return Scan::broken;
        }
    }
    return Scan::incomplete;
}

std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

char32_t utf8_decode(std::string_view s, std::size_t pos, std::size_t length) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    if (length == 1) return byte(0);
    char32_t c = byte(0) & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0xFFFD;
        c = c << 6 | (byte(i) & 0x3F);
    }
    return c;
}

}  // namespace pc::terminal
