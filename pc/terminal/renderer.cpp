// renderer.cpp - the frame of bytes for the terminal: a full paint, or the
// changed cells. Cells are visited row by row; a run of changed cells is
// sent after one cursor move, and short stretches of unchanged cells
// between two changes are sent again rather than jumped over, which costs
// fewer bytes than a cursor move.
#include "pc/terminal/renderer.h"

#include "pc/cp437.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace pc {
namespace {

// Unchanged cells worth re-sending instead of a cursor move.
constexpr int bridge_limit = 4;

void append_move(std::string& out, int column, int row) {
    char text[24];
    std::snprintf(text, sizeof text, "\x1b[%d;%dH", row, column);
    out += text;
}

}  // namespace

void Renderer::set_terminal_size(int columns, int rows) {
    if (columns == terminal_columns_ && rows == terminal_rows_) return;
    terminal_columns_ = columns;
    terminal_rows_ = rows;
    invalidate();
    too_small_shown_ = false;
}

void Renderer::append_attribute(std::string& out, std::uint8_t attribute) const {
    const int text = text_colour_of(attribute), back = background_of(attribute);
    out += "\x1b[0";
    if (options_.colours != ColourMode::none) {
        out += sgr_colours(options_.colours, text, back);
    } else {
        const bool reverse = perceived_brightness(back) > perceived_brightness(text);
        if (reverse) out += ";7";
        if (!reverse && text >= 9) out += ";1";
    }
    out += (attribute & blink) ? ";5m" : "m";
}

namespace {

// `text` broken into lines of at most `width` columns at its blanks (a word
// longer than a line is cut where the line ends).
std::vector<std::string> wrapped(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    const auto limit = static_cast<std::size_t>(width);
    while (at < text.size()) {
        const std::size_t blank = text.find(' ', at);
        std::string word = text.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
        at = blank == std::string::npos ? text.size() : blank + 1;
        while (!word.empty()) {
            const std::size_t room = line.empty() ? limit : limit - std::min(limit, line.size() + 1);
            if (word.size() <= room) {
                line += (line.empty() ? "" : " ") + word;
                word.clear();
            } else if (line.empty()) {
                lines.push_back(word.substr(0, limit));
                word.erase(0, limit);
            } else {
                lines.push_back(std::move(line));
                line.clear();
            }
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace

std::string Renderer::too_small_message() const {
    const std::string need = std::to_string(Screen::columns) + " x " + std::to_string(Screen::rows);
    const std::string have = std::to_string(terminal_columns_) + " x " + std::to_string(terminal_rows_);
    // The whole sentence where it fits (it does down to 20 x 5), shorter
    // forms on a terminal smaller still.
    const std::string forms[] = {
        "This program needs a terminal of at least " + need + "; this one is " + have + ". Please make it larger.",
        "Needs at least " + need + "; this is " + have + ".",
        "Needs " + need + ".",
    };
    std::vector<std::string> lines;
    for (const std::string& form : forms) {
        lines = wrapped(form, std::max(terminal_columns_, 1));
        if (static_cast<int>(lines.size()) <= terminal_rows_) break;
    }
    std::string out = std::string(sequences::reset_attributes) + sequences::hide_cursor + sequences::clear_screen;
    for (int row = 1; row <= static_cast<int>(lines.size()) && row <= terminal_rows_; ++row) {
        append_move(out, 1, row);
        out += lines[static_cast<std::size_t>(row - 1)];
    }
    return out;
}

void Renderer::append_cursor(std::string& out, const Screen& screen) const {
    append_move(out, screen.cursor_column(), screen.cursor_row());
    switch (screen.cursor_shape()) {
        case CursorShape::hidden:
            out += sequences::hide_cursor;
            break;
        case CursorShape::normal:
            out += "\x1b[3 q";  // blinking underline, the PC's usual cursor
            out += sequences::show_cursor;
            break;
        case CursorShape::solid:
            out += "\x1b[1 q";  // blinking block
            out += sequences::show_cursor;
            break;
    }
}

std::string Renderer::frame(const Screen& screen) {
    std::string out;
    if (!terminal_large_enough()) {
        if (!too_small_shown_) out = too_small_message();
        too_small_shown_ = true;
        invalidate();
        return out;
    }
    const bool full = !known_;
    if (full) {
        out += sequences::reset_attributes;
        out += sequences::clear_screen;
    }
    // The attribute the terminal draws with next; unknown (-1) at the start
    // of a frame so that every frame begins with an explicit one.
    int current_attribute = -1;
    for (int row = 1; row <= Screen::rows; ++row) {
        int at_column = 0;  // where the terminal's cursor stands on this row, 0 = unknown
        for (int column = 1; column <= Screen::columns; ++column) {
            const Cell& want = screen.at(column, row);
            Cell& have = drawn_[(row - 1) * Screen::columns + (column - 1)];
            if (!full && have == want) continue;
            if (at_column != column) {
                const int gap = column - at_column;
                bool bridged = false;
                if (at_column > 0 && gap <= bridge_limit) {
                    // Re-send the unchanged cells between if they share the current colours.
                    bridged = true;
                    for (int c = at_column; c < column; ++c)
                        if (screen.at(c, row).attribute != current_attribute) bridged = false;
                    if (bridged)
                        for (int c = at_column; c < column; ++c) out += cp437_glyph_utf8(screen.at(c, row).ch);
                }
                if (!bridged) append_move(out, column, row);
            }
            if (want.attribute != current_attribute) {
                append_attribute(out, want.attribute);
                current_attribute = want.attribute;
            }
            const bool invisible = options_.colours == ColourMode::none && text_colour_of(want.attribute) == background_of(want.attribute);
            out += invisible ? std::string_view(" ") : cp437_glyph_utf8(want.ch);
            have = want;
            at_column = column + 1;
        }
    }
    const bool cells_sent = !out.empty();
    const DrawnCursor cursor{screen.cursor_column(), screen.cursor_row(), screen.cursor_shape()};
    const bool was_visible = drawn_cursor_ && drawn_cursor_->shape != CursorShape::hidden;
    const bool visible = cursor.shape != CursorShape::hidden;
    // A visible cursor stays out of sight while cells are drawn, then goes to
    // its place; a hidden one only needs saying once.
    if (cells_sent && was_visible) out.insert(0, sequences::hide_cursor);
    if (!drawn_cursor_ || (visible && (cells_sent || !(*drawn_cursor_ == cursor))) || (!visible && was_visible)) {
        append_cursor(out, screen);
    }
    drawn_cursor_ = cursor;
    known_ = true;
    too_small_shown_ = false;
    return out;
}

}  // namespace pc
