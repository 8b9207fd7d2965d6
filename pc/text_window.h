// text_window.h - text windows over the screen model, as DOS text programs
// know them.
//
// One current window (a rectangle, 1-based, inclusive), one current attribute
// (text and background colour), the cursor kept in the screen's hardware
// cursor so that the console device (standard output) writes where window
// output stopped, and formatted output that wraps at the window's right edge
// and scrolls inside it. Control characters in output: line feed moves down a
// row in the same column, carriage return goes to column 1, backspace moves
// one column back but not past column 1, bell rings and draws nothing. Writing
// the last column of a row moves the cursor to the next row at once, so a
// full last row scrolls the window.
//
// Texts are code page 437 bytes (pc::cp437() turns a UTF-8 literal into them).
// Edits only the screen model; the bell goes to the listener given.
#pragma once

#include "pc/screen.h"

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace pc {

// A rectangle of cells taken from the screen, to be put back later.
struct SavedArea {
    Rect area{0, 0, -1, -1};  // where it came from; empty when nothing was saved
    std::vector<Cell> cells;  // row by row
    bool empty() const { return cells.empty(); }
};

class TextWindow {
public:
    explicit TextWindow(Screen& screen, std::function<void()> bell = {});

    // Makes the rectangle the current window and puts the cursor at its top
    // left. A rectangle that is not wholly on the screen, or is empty, is
    // refused (false) and changes nothing.
    bool set_window(int left, int top, int right, int bottom);
    bool set_window(const Rect& r) { return set_window(r.left, r.top, r.right, r.bottom); }
    const Rect& window() const { return window_; }

    // Colours of the output that follows and of clearing. A background of 8-15
    // is taken modulo 8 (8 is black); text colours may carry `blink`.
    void set_text_colour(int colour);
    void set_background(int colour);
    void set_colours(int text, int background) { set_text_colour(text); set_background(background); }
    void set_attribute(std::uint8_t attribute) { attribute_ = attribute; }
    std::uint8_t attribute() const { return attribute_; }

    // Blanks the window in the current attribute and puts the cursor at its top left.
    void clear();
    // Blanks from the cursor to the window's right edge; the cursor stays.
    void clear_to_line_end();

    // The cursor relative to the window (1, 1 = its top left). A position
    // outside the window is ignored. When the hardware cursor stands outside
    // the window (moved there by someone else), column() and row() report the
    // window's top left, where the next output starts.
    void move_to(int column, int row);
    int column() const;
    int row() const;

    // Output at the cursor in the current attribute, with the control
    // characters above. print() is printf-style; its result is the text written.
    void write(std::string_view text);
    void put(char ch);
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vprint(const char* format, std::va_list args);
    // Prose, as write() but broken at blanks: a word that would cross the
    // window's right edge starts the next row, and the blank before it is
    // not written. A word longer than a row breaks at the edge as in write().
    void write_wrapped(std::string_view text);

    // Screen rectangles in whole-screen coordinates, whatever the window.
    // save() of a rectangle not on the screen gives an empty SavedArea.
    SavedArea save(const Rect& area) const;
    SavedArea save(int left, int top, int right, int bottom) const { return save(Rect{left, top, right, bottom}); }
    void restore(const SavedArea& saved);                 // back where it came from
    void restore_at(int left, int top, const SavedArea& saved);  // clipped to the screen

private:
    void write_byte(std::uint8_t byte);
    void bring_cursor_into_window();

    Screen& screen_;
    std::function<void()> bell_;
    Rect window_ = Screen::whole;
    std::uint8_t attribute_ = make_attribute(light_grey, black);
};

}  // namespace pc
