// renderer.h - turns the screen model into the bytes that show it on a
// terminal: UTF-8 glyphs of code page 437 and explicit colours for every
// cell (a black background is sent as black, never as the terminal's
// default), sending only the cells that changed since the last frame.
// The colours are the PC's own where the terminal can show them
// (terminal_colours.h).
//
// Pure: it keeps its own picture of what the terminal shows and returns
// byte strings; the caller writes them. The model is drawn from the
// terminal's top left corner; a terminal smaller than 80 x 25 gets a plain
// message instead until it is large enough.
#pragma once

#include "pc/screen.h"
#include "pc/terminal/terminal_colours.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace pc {

struct RenderOptions {
    // How colours are named (terminal_colours.h). none (NO_COLOR): cells
    // whose background is brighter than their text are shown in reverse
    // video, bright text in bold, and text in its own background's colour
    // as blanks.
    ColourMode colours = ColourMode::ansi16;
};

class Renderer {
public:
    explicit Renderer(RenderOptions options = {}) : options_(options) {}

    // The terminal's size in columns and rows; a change forces a full redraw.
    void set_terminal_size(int columns, int rows);
    bool terminal_large_enough() const {
        return terminal_columns_ >= Screen::columns && terminal_rows_ >= Screen::rows;
    }

    // The bytes that bring the terminal from what it shows to `screen`:
    // everything on the first frame and after invalidate(), otherwise the
    // changed cells, then the cursor's place and visibility.
    std::string frame(const Screen& screen);

    // The terminal's contents are unknown (another program drew on it).
    void invalidate() {
        known_ = false;
        drawn_cursor_.reset();
    }

private:
    std::string too_small_message() const;
    void append_attribute(std::string& out, std::uint8_t attribute) const;
    void append_cursor(std::string& out, const Screen& screen) const;

    RenderOptions options_;
    int terminal_columns_ = Screen::columns, terminal_rows_ = Screen::rows;
    bool known_ = false;        // drawn_ is what the terminal shows
    bool too_small_shown_ = false;
    std::array<Cell, Screen::columns * Screen::rows> drawn_{};
    struct DrawnCursor {
        int column, row;
        CursorShape shape;
        friend bool operator==(const DrawnCursor&, const DrawnCursor&) = default;
    };
    std::optional<DrawnCursor> drawn_cursor_;
};

// Escape sequences shared by the renderer and the terminal session.
namespace sequences {
inline constexpr const char* reset_attributes = "\x1b[0m";
inline constexpr const char* hide_cursor = "\x1b[?25l";
inline constexpr const char* show_cursor = "\x1b[?25h";
inline constexpr const char* default_cursor_shape = "\x1b[0 q";
inline constexpr const char* enter_alternate_screen = "\x1b[?1049h";
inline constexpr const char* leave_alternate_screen = "\x1b[?1049l";
inline constexpr const char* autowrap_off = "\x1b[?7l";
inline constexpr const char* autowrap_on = "\x1b[?7h";
inline constexpr const char* clear_screen = "\x1b[2J";
}  // namespace sequences

}  // namespace pc
