// vterm_screen.h - a headless terminal emulator for tests: bytes a renderer
// sends go in, every cell's character and colours come back out. The
// tmux pane (tmux_pane.h) gives its captures as one of these.
#pragma once

#include "pc/testing/terminal_text.h"

#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace pc::testing {

// Runs terminal output through libvterm in memory and lets callers read back cells, rows, cursor
// and modes. Bytes go in through feed(), which updates libvterm's own grid; cell() translates one
// grid position into a plain TerminalCell, and the row, text and comparison methods are all built
// on cell(). Cursor visibility, cursor shape and the alternate screen arrive by callback instead
// and are kept in members. Since libvterm holds the object's address for that callback, each move
// has to register it again.
struct TerminalCell {
    char32_t ch = 0;
    // Indexed colour, -1 for the terminal's default, or rgb | 0xRRGGBB.
    int fg = -1, bg = -1;
    // Bit 24 lies above any 0xRRGGBB value, so a direct colour cannot be mistaken for a palette
    // index or for -1: pure red reads 0x1FF0000, palette red reads 1.
    static constexpr int rgb = 1 << 24;
    bool reverse = false, bold = false, blink = false;
    friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

class VtermScreen {
public:
    VtermScreen(int rows, int columns) : rows_(rows), columns_(columns) {
        vt_ = vterm_new(rows, columns);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        // Registered before the reset below, so that the properties the reset reports already
        // reach on_termprop. Without the alternate screen enabled, libvterm would refuse a
        // program's switch to it.
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~VtermScreen() {
        if (vt_ != nullptr) vterm_free(vt_);
    }
    // libvterm calls back with the screen's own address: a moved screen
    // tells it the new one.
    VtermScreen(VtermScreen&& other) noexcept
        : rows_(other.rows_),
          columns_(other.columns_),
          vt_(std::exchange(other.vt_, nullptr)),
          screen_(std::exchange(other.screen_, nullptr)),
          cursor_visible_(other.cursor_visible_),
          cursor_shape_(other.cursor_shape_),
          alternate_(other.alternate_) {
        if (screen_ != nullptr) vterm_screen_set_callbacks(screen_, &callbacks, this);
    }
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;
    VtermScreen& operator=(VtermScreen&& other) noexcept {
        // Without this check a self-assignment would free the terminal and then go on using it.
        if (this == &other) return *this;
        if (vt_ != nullptr) vterm_free(vt_);
        rows_ = other.rows_;
        columns_ = other.columns_;
        vt_ = std::exchange(other.vt_, nullptr);
        screen_ = std::exchange(other.screen_, nullptr);
        cursor_visible_ = other.cursor_visible_;
        cursor_shape_ = other.cursor_shape_;
        alternate_ = other.alternate_;
        if (screen_ != nullptr) vterm_screen_set_callbacks(screen_, &callbacks, this);
        return *this;
    }

    int rows() const { return rows_; }
    int columns() const { return columns_; }

    // The parser keeps its state between calls, so an escape sequence may be split across two
    // feeds.
    void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    // Rows come first here, as in the constructor, whereas cell() takes the column first.
    void resize(int rows, int columns) {
        rows_ = rows;
        columns_ = columns;
        vterm_set_size(vt_, rows, columns);
    }

    // 1-based, as the PC screen counts.
    TerminalCell cell(int column, int row) const {
        // Zeroed first, so a position outside the grid, which libvterm does not fill in, reads as
        // a space.
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
        TerminalCell out;
        // A never-written cell holds 0 and becomes a space, which keeps columns aligned in row
        // text. Combining marks after the first code point are dropped.
        out.ch = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
        out.fg = colour(c.fg, true);
        out.bg = colour(c.bg, false);
        out.reverse = c.attrs.reverse;
        out.bold = c.attrs.bold;
        out.blink = c.attrs.blink;
        return out;
    }
    std::u32string row_text(int row) const {
        std::u32string s;
        for (int c = 1; c <= columns_; ++c) s += cell(c, row).ch;
        return s;
    }
    std::string row_utf8(int row) const { return utf8(row_text(row)); }
    // Every row as UTF-8, one a line: for searching and failure messages.
    std::string text() const {
        std::string out;
        for (int r = 1; r <= rows_; ++r) out += row_utf8(r) + "\n";
        return out;
    }
    // The same with each row's trailing blanks cut: for a text that spans
    // rows ("Name: t\n  TAYLOR").
    std::string trimmed_text() const {
        std::string out;
        for (int r = 1; r <= rows_; ++r) {
            std::string row = row_utf8(r);
            // On an all-blank row the search gives npos, and adding 1 wraps to 0, so the whole row
            // is erased.
            row.erase(row.find_last_not_of(' ') + 1);
            out += row + "\n";
        }
        return out;
    }
    // The same cells, cursor and screen as `other` shows.
    bool same_picture(const VtermScreen& other) const {
        // Equal sizes are settled first, so the cell loop stays inside both grids. The cursor's
        // shape is not compared.
        if (rows_ != other.rows_ || columns_ != other.columns_ || cursor_row() != other.cursor_row() ||
            cursor_column() != other.cursor_column() || cursor_visible_ != other.cursor_visible_ ||
            alternate_ != other.alternate_)
            return false;
        for (int r = 1; r <= rows_; ++r)
            for (int c = 1; c <= columns_; ++c)
                if (!(cell(c, r) == other.cell(c, r))) return false;
        return true;
    }
    int cursor_column() const { return cursor().col + 1; }
    int cursor_row() const { return cursor().row + 1; }
    bool cursor_visible() const { return cursor_visible_; }
    int cursor_shape() const { return cursor_shape_; }
    bool alternate_screen() const { return alternate_; }

private:
    static int colour(const VTermColor& c, bool foreground) {
        // The default mark is a flag beside the colour's indexed or RGB form, so it must be tested
        // before either.
        if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
        if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
        return TerminalCell::rgb | c.rgb.red << 16 | c.rgb.green << 8 | c.rgb.blue;
    }
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }
    static int on_termprop(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<VtermScreen*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean;
        if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape_ = value->number;
        if (prop == VTERM_PROP_ALTSCREEN) self->alternate_ = value->boolean;
        return 1;
    }
    // libvterm keeps the pointer to this table, so it has to outlive every screen; the object
    // itself travels separately as the user pointer.
    static constexpr VTermScreenCallbacks callbacks = {
        nullptr, nullptr, nullptr, &VtermScreen::on_termprop, nullptr, nullptr, nullptr, nullptr,
    };

    int rows_, columns_;
    VTerm* vt_;
    // Belongs to vt_ and is freed with it, never on its own.
    VTermScreen* screen_;
    bool cursor_visible_ = true;
    int cursor_shape_ = 0;
    bool alternate_ = false;
};

}  // namespace pc::testing
