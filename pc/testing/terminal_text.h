// terminal_text.h - what a terminal shows, as text: its characters
// (Unicode code points) to UTF-8 and back, and a screen read back as rows
// of characters (kitty gives its screen so).
#pragma once

#include <string>
#include <vector>

namespace pc::testing {

// Code points as UTF-8.
std::string utf8(const std::u32string& text);
// UTF-8 as code points (a malformed sequence gives what its bits say).
std::u32string code_points(const std::string& text);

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
