// terminal_text.cpp - UTF-8 both ways, and the text screen's views.
#include "pc/testing/terminal_text.h"

#include <sstream>

namespace pc::testing {

std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u32string code_points(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < text.size(); ++k)
            c = c << 6 | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
        out += c;
        i += static_cast<std::size_t>(length);
    }
    return out;
}

TextScreen TextScreen::from_lines(const std::string& text) {
    TextScreen screen;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) screen.rows.push_back(code_points(line));
    return screen;
}

std::string TextScreen::text(int column, int row, int width) const {
    const std::u32string line = row >= 1 && row <= static_cast<int>(rows.size()) ? rows[row - 1] : U"";
    std::u32string cut;
    for (int c = column; c < column + width; ++c)
        cut += c >= 1 && c - 1 < static_cast<int>(line.size()) ? line[c - 1] : U' ';
    return utf8(cut);
}

bool TextScreen::shows(const std::string& what) const {
    const std::u32string wanted = code_points(what);
    for (const auto& r : rows)
        if (r.find(wanted) != std::u32string::npos) return true;
    return false;
}

std::string TextScreen::dump() const {
    std::string out;
    for (const auto& r : rows) out += utf8(r) + "\n";
    return out;
}

}  // namespace pc::testing
