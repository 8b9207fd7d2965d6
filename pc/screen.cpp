// screen.cpp - the cells, cursor and mode of the screen model. No I/O.
#include "pc/screen.h"

#include <algorithm>
#include <cassert>

namespace pc {

// Keeps the text screen in one array and counts real changes, so that setting what is already
// there leaves the version alone. Filling and scrolling clip their area, then write through put,
// which compares and counts cell by cell. Nothing here runs the output listener; that is left to
// whoever calls output_done after an edit.
Screen::Screen() = default;

const Cell& Screen::at(int column, int row) const {
    assert(on_screen(column, row));
    // Rows lie one after another: column 3 of row 2 is 1 * 80 + 2 = 82.
    return cells_[(row - 1) * columns + (column - 1)];
}

void Screen::put(int column, int row, Cell cell) {
    if (!on_screen(column, row)) return;
    Cell& target = cells_[(row - 1) * columns + (column - 1)];
    if (target == cell) return;  // an unchanged cell does not count as a change
    target = cell;
    ++version_;
}

void Screen::fill(const Rect& area, Cell cell) {
    const int left = std::max(area.left, 1), right = std::min(area.right, columns);
    const int top = std::max(area.top, 1), bottom = std::min(area.bottom, rows);
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column) put(column, row, cell);
}

void Screen::scroll(const Rect& area, int lines, std::uint8_t attribute) {
    const Rect r{std::max(area.left, 1), std::max(area.top, 1), std::min(area.right, columns),
                 std::min(area.bottom, rows)};
    // Clipping an area wholly off the screen leaves its edges crossed, such as left 90 and right
    // 80.
    if (r.left > r.right || r.top > r.bottom || lines == 0) return;
    const Cell blank{' ', attribute};
    const int height = r.height();
    if (lines >= height || -lines >= height) {
        fill(r, blank);
        return;
    }
    if (lines > 0) {
        for (int row = r.top; row <= r.bottom - lines; ++row)
            for (int column = r.left; column <= r.right; ++column) put(column, row, at(column, row + lines));
        fill(Rect{r.left, r.bottom - lines + 1, r.right, r.bottom}, blank);
    } else {
        const int down = -lines;
        // Bottom up, for the same reason.
        for (int row = r.bottom; row >= r.top + down; --row)
            for (int column = r.left; column <= r.right; ++column) put(column, row, at(column, row - down));
        fill(Rect{r.left, r.top, r.right, r.top + down - 1}, blank);
    }
}

void Screen::set_cursor(int column, int row) {
    if (!on_screen(column, row) || (column == cursor_column_ && row == cursor_row_)) return;
    cursor_column_ = column;
    cursor_row_ = row;
    ++version_;
}

void Screen::set_cursor_shape(CursorShape shape) {
    if (shape == cursor_shape_) return;
    cursor_shape_ = shape;
    ++version_;
}

// Cells and cursor stay as they are.
void Screen::set_video_mode(int mode) {
    if (mode == video_mode_) return;
    video_mode_ = mode;
    ++version_;
}

}  // namespace pc
