// text_window.cpp - window output: wrapping, scrolling and the teletype
// controls inside the current window, colours, clearing, saved rectangles.
//
// Invariant: after every operation the hardware cursor stands inside the
// current window (output that passes the right edge has already moved to
// the next row, and output below the bottom has already scrolled).
#include "pc/text_window.h"

#include "pc/format.h"


namespace pc {

// The screen is held by reference, so it must outlive this object. The bell may be left empty;
// write_byte() tests it before calling.
TextWindow::TextWindow(Screen& screen, std::function<void()> bell)
    : screen_(screen), bell_(std::move(bell)) {}

bool TextWindow::set_window(int left, int top, int right, int bottom) {
    const Rect r{left, top, right, bottom};
    if (!Screen::on_screen(r)) return false;
    window_ = r;
    screen_.set_cursor(r.left, r.top);
    screen_.output_done();
    return true;
}

void TextWindow::set_text_colour(int colour) {
    // Background bits 4-6 are kept; colour and blink bit are both replaced, so a colour without
    // blink ends blinking. Colour 0x8E over attribute 0x2F gives 0xAE.
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | (colour & 0x8F));
}

void TextWindow::set_background(int colour) {
    // Colour 10 over attribute 0x07 becomes 2 and gives 0x27; an earlier blink bit survives.
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((colour & 0x07) << 4));
}

void TextWindow::clear() {
    screen_.fill(window_, Cell{' ', attribute_});
    screen_.set_cursor(window_.left, window_.top);
    screen_.output_done();
}

void TextWindow::clear_to_line_end() {
    // Without this, a cursor left outside the window would make the fill start there and blank
    // cells that are not the window's.
    bring_cursor_into_window();
    const int row = screen_.cursor_row();
    screen_.fill(Rect{screen_.cursor_column(), row, window_.right, row}, Cell{' ', attribute_});
    screen_.output_done();
}

void TextWindow::move_to(int column, int row) {
    // Both systems count from 1, hence the -1: with the window's left at 11, column 4 is screen
    // column 14.
    const int x = window_.left + column - 1, y = window_.top + row - 1;
    if (column < 1 || row < 1 || !window_.contains(x, y)) return;
    screen_.set_cursor(x, y);
    screen_.output_done();
}

int TextWindow::column() const {
    if (!window_.contains(screen_.cursor_column(), screen_.cursor_row())) return 1;
    return screen_.cursor_column() - window_.left + 1;
}

int TextWindow::row() const {
    if (!window_.contains(screen_.cursor_column(), screen_.cursor_row())) return 1;
    return screen_.cursor_row() - window_.top + 1;
}

void TextWindow::bring_cursor_into_window() {
    if (!window_.contains(screen_.cursor_column(), screen_.cursor_row()))
        screen_.set_cursor(window_.left, window_.top);
}

// Expects the cursor inside the window, which callers ensure first, and leaves output_done() to
// them, once per text.
void TextWindow::write_byte(std::uint8_t byte) {
    int x = screen_.cursor_column(), y = screen_.cursor_row();
    switch (byte) {
        case '\a':
            if (bell_) bell_();
            return;
        case '\b':
            if (x > window_.left) --x;
            break;
        case '\n':
            ++y;
            break;
        case '\r':
            x = window_.left;
            break;
        default:
            screen_.put(x, y, Cell{byte, attribute_});
            ++x;
            break;
    }
    // This comes before the bottom test because a wrap can itself push y below the window. In
    // columns 10-14, a byte put at 14 makes x 15, which becomes 10 one row down.
    if (x > window_.right) {
        x = window_.left;
        ++y;
    }
    if (y > window_.bottom) {
        // One byte lowers y by one row at most, so scrolling a single row is enough.
        screen_.scroll(window_, 1, attribute_);
        y = window_.bottom;
    }
    screen_.set_cursor(x, y);
}

void TextWindow::write(std::string_view text) {
    bring_cursor_into_window();
    for (char c : text) write_byte(static_cast<std::uint8_t>(c));
    screen_.output_done();
}

void TextWindow::write_wrapped(std::string_view text) {
    bring_cursor_into_window();
    const int width = window_.right - window_.left + 1;
    // The unsigned cast keeps code page 437 bytes above 0x7F as word bytes; where char is signed
    // they would compare below a blank.
    const auto is_word_byte = [&](std::size_t at) { return at < text.size() && static_cast<std::uint8_t>(text[at]) > ' '; };
    const auto word_end = [&](std::size_t at) {
        while (is_word_byte(at)) ++at;
        return at;
    };
    for (std::size_t i = 0; i < text.size();) {
        if (is_word_byte(i)) {
            const std::size_t end = word_end(i);
            // column() - 1 is the number of cells already used. With width 10, "ab " followed by
            // "cdefghij" needs 3 + 8 = 11, so the word moves down. At column 1 a break would gain
            // nothing, and write_byte() splits an overlong word.
            if (column() > 1 && column() - 1 + static_cast<int>(end - i) > width) {
                write_byte('\r');
                write_byte('\n');
            }
            for (; i < end; ++i) write_byte(static_cast<std::uint8_t>(text[i]));
            continue;
        }
        if (text[i] == ' ') {
            std::size_t next = i;
            while (next < text.size() && text[next] == ' ') ++next;
            // A word that filled its row ended it: the blanks after it go with the break.
            if (column() == 1 && i > 0 && is_word_byte(i - 1)) {
                // Blanks after a line end do not get here, since the byte before them is a control
                // character, so indents survive.
                i = next;
                continue;
            }
            // Zero when the text ends or a control character follows the blanks; they are then
            // written as they stand.
            const int words_length = static_cast<int>(word_end(next) - next);
            // The blanks and the word after them do not fit: the row ends here.
            if (words_length > 0 && column() > 1 && column() - 1 + static_cast<int>(next - i) + words_length > width) {
                write_byte('\r');
                write_byte('\n');
                // Skips the blanks so that the word starts at column 1. For "key argument" in
                // width 10: 3 + 1 + 8 = 12, too long.
                i = next;
                continue;
            }
        }
        write_byte(static_cast<std::uint8_t>(text[i]));
        ++i;
    }
    screen_.output_done();
}

void TextWindow::put(char ch) { write(std::string_view(&ch, 1)); }

void TextWindow::print(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
}

void TextWindow::vprint(const char* format, std::va_list args) { write(vformat(format, args)); }

SavedArea TextWindow::save(const Rect& area) const {
    SavedArea saved;
    // Refused before the size is computed, so an empty rectangle never reaches reserve().
    if (!Screen::on_screen(area)) return saved;
    saved.area = area;
    saved.cells.reserve(static_cast<std::size_t>(area.width() * area.height()));
    for (int row = area.top; row <= area.bottom; ++row)
        for (int column = area.left; column <= area.right; ++column) saved.cells.push_back(screen_.at(column, row));
    return saved;
}

void TextWindow::restore(const SavedArea& saved) { restore_at(saved.area.left, saved.area.top, saved); }

void TextWindow::restore_at(int left, int top, const SavedArea& saved) {
    if (saved.empty()) return;
    const int width = saved.area.width();
    // Cells are indexed in the row order save() stored them: in an area 32 wide, r = 1, c = 2 is
    // cell 34. Clipping rests on put() ignoring positions off the screen. Cursor and attribute
    // stay as they are.
    for (int r = 0; r < saved.area.height(); ++r)
        for (int c = 0; c < width; ++c)
            screen_.put(left + c, top + r, saved.cells[static_cast<std::size_t>(r * width + c)]);
    screen_.output_done();
}

}  // namespace pc
