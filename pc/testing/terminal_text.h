// terminal_text.h - what a terminal shows, as text: its characters
// (Unicode code points) to UTF-8 and back, and a screen read back as rows
// of characters (kitty gives its screen so).
#pragma once

#include <string>
#include <vector>

namespace pc::testing {

// Code points as UTF-8. (Inline, as the headless terminal emulator in
// vterm_screen.h uses it and is header-only.)
inline std::string utf8(const std::u32string& text) {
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

// UTF-8 as code points (a malformed sequence gives what its bits say).
inline std::u32string code_points(const std::string& text) {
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

// A screen as rows of characters, 1-based as the PC screen counts.
struct TextScreen {
    std::vector<std::u32string> rows;

    // Rows from text, one a line.
    static TextScreen from_lines(const std::string& text);

    // `width` characters from (column, row) as UTF-8; blanks past a row's end.
    std::string text(int column, int row, int width) const;
    // Whether any row holds `what` (UTF-8).
    bool shows(const std::string& what) const;
    // All rows, one a line: for failure messages.
    std::string dump() const;

    friend bool operator==(const TextScreen&, const TextScreen&) = default;
};

}  // namespace pc::testing
