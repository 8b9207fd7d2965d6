// screen.h - the PC text screen as a model: 80 x 25 cells, a cursor, a mode.
//
// Each cell holds a code page 437 byte and a PC attribute byte (bits 0-3 text
// colour 0-15, bits 4-6 background 0-7, bit 7 blink). Programs change the
// model only through the editing layers (text windows, the console device,
// the video service); a backend shows it. The model does no I/O: it counts
// its changes in `version()` so that a renderer can tell when to look again,
// and tells one listener when an editing operation has finished.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace pc {

// The 16 PC colours by number. Backgrounds take 0-7.
enum Colour : std::uint8_t {
    black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6, light_grey = 7,
    dark_grey = 8, light_blue = 9, light_green = 10, light_cyan = 11, light_red = 12,
    light_magenta = 13, yellow = 14, white = 15,
};
constexpr std::uint8_t blink = 0x80;  // attribute bit: text blinks

constexpr std::uint8_t make_attribute(int text, int background) {
    return static_cast<std::uint8_t>((text & 0x8F) | ((background & 0x07) << 4));
}
constexpr int text_colour_of(std::uint8_t attribute) { return attribute & 0x0F; }
constexpr int background_of(std::uint8_t attribute) { return (attribute >> 4) & 0x07; }

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attribute = make_attribute(light_grey, black);
    friend bool operator==(const Cell&, const Cell&) = default;
};

// A rectangle of the screen, 1-based and inclusive on both ends.
struct Rect {
    int left = 1, top = 1, right = 80, bottom = 25;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    bool contains(int column, int row) const {
        return column >= left && column <= right && row >= top && row <= bottom;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

enum class CursorShape : std::uint8_t { hidden, normal, solid };

class Screen {
public:
    static constexpr int columns = 80;
    static constexpr int rows = 25;
    static constexpr Rect whole{1, 1, columns, rows};

    Screen();  // blank, light grey on black, cursor (1,1) normal, video mode 3

    // Cells by 1-based (column, row). `at` requires a position on the screen;
    // `put` ignores one that is off it.
    const Cell& at(int column, int row) const;
    void put(int column, int row, Cell cell);
    static bool on_screen(int column, int row) { return whole.contains(column, row); }
    static bool on_screen(const Rect& r) {
        return r.left <= r.right && r.top <= r.bottom && on_screen(r.left, r.top) && on_screen(r.right, r.bottom);
    }

    // Fills `area` (clipped to the screen) with `cell`.
    void fill(const Rect& area, Cell cell);
    // Moves the rows of `area` up by `lines` (down when negative); the rows
    // that open up are blanks in `attribute`. |lines| >= height blanks it all.
    void scroll(const Rect& area, int lines, std::uint8_t attribute);

    // The hardware cursor, in whole-screen coordinates.
    int cursor_column() const { return cursor_column_; }
    int cursor_row() const { return cursor_row_; }
    void set_cursor(int column, int row);  // ignores a position off the screen
    CursorShape cursor_shape() const { return cursor_shape_; }
    void set_cursor_shape(CursorShape shape);

    int video_mode() const { return video_mode_; }
    void set_video_mode(int mode);

    // Grows by one with every change of cells, cursor or mode.
    std::uint64_t version() const { return version_; }

    // Called by the editing layers at the end of each operation that may have
    // changed the screen; runs the listener (the machine's refresh), if any.
    void output_done() const {
        if (listener_) listener_();
    }
    void set_output_listener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    std::array<Cell, columns * rows> cells_{};
    int cursor_column_ = 1, cursor_row_ = 1;
    CursorShape cursor_shape_ = CursorShape::normal;
    int video_mode_ = 3;
    std::uint64_t version_ = 0;
    std::function<void()> listener_;
};

}  // namespace pc
