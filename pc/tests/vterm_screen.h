// vterm_screen.h - a headless terminal emulator for tests: bytes a renderer
// sends go in, every cell's character and colours come back out.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace pc::testing {

// Feeds a renderer's bytes to libvterm and hands back the resulting screen. feed() drives the
// emulator; cell() and the cursor position ask it afresh at every call. Cursor visibility, cursor
// shape and the alternate-screen flag are instead copies, kept up to date by on_termprop() while
// libvterm handles input.
struct TerminalCell {
    char32_t ch = 0;
    int fg = -1, bg = -1;  // indexed colour, or -1 for the terminal's default
    bool reverse = false, bold = false, blink = false;
};

class VtermScreen {
public:
    VtermScreen(int rows, int columns) : rows_(rows), columns_(columns) {
        vt_ = vterm_new(rows, columns);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        // Static because libvterm keeps the pointer to this table rather than a copy.
        static const VTermScreenCallbacks callbacks = {
            nullptr, nullptr, nullptr, &VtermScreen::on_termprop, nullptr, nullptr, nullptr, nullptr,
        };
        // Registered before the reset, so properties announced by the reset already reach
        // on_termprop(). The pointer to this object stays with libvterm, which is why copying is
        // deleted.
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        // Without an alternate buffer libvterm refuses the switch before calling back, and
        // alternate_ would stay false.
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~VtermScreen() { vterm_free(vt_); }
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    void resize(int rows, int columns) {
        rows_ = rows;
        columns_ = columns;
        vterm_set_size(vt_, rows, columns);
    }

    // 1-based, as the PC screen counts.
    TerminalCell cell(int column, int row) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
        TerminalCell out;
        // A cell never written holds 0 and reads as a space. Combining marks after the first code
        // point are dropped.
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
    int cursor_column() const { return cursor().col + 1; }
    int cursor_row() const { return cursor().row + 1; }
    bool cursor_visible() const { return cursor_visible_; }
    int cursor_shape() const { return cursor_shape_; }
    bool alternate_screen() const { return alternate_; }

private:
    static int colour(const VTermColor& c, bool foreground) {
        // Tested first: a default colour also carries an RGB or indexed type, so the later tests
        // would misreport it.
        if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
        if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
        return -2;  // an RGB colour: never sent by our renderer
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
        // Nonzero accepts the change; on 0 libvterm would not store the new value itself.
        return 1;
    }

    int rows_, columns_;
    VTerm* vt_;
    VTermScreen* screen_;
    bool cursor_visible_ = true;
    int cursor_shape_ = 0;
    bool alternate_ = false;
};

}  // namespace pc::testing
