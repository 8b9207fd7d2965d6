// terminal_text.cpp - the text screen's views.
#include "pc/testing/terminal_text.h"

#include <sstream>

namespace pc::testing {

// Splits a screen read back as text into rows of code points, so that one index is one character
// however many bytes it took, and turns them back to UTF-8 for the checks. An empty line keeps its
// place as an empty row, but a final line end adds none: "a\n\nb\n" gives three rows.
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
    // Positions outside the row, on either side, become blanks, so the result has `width`
    // characters: from column 3 of "abc", width 3 gives "c" and two blanks.
    for (int c = column; c < column + width; ++c)
        cut += c >= 1 && c - 1 < static_cast<int>(line.size()) ? line[c - 1] : U' ';
    return utf8(cut);
}

// Each row is searched by itself, so a text that runs on into the next row is not found.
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
