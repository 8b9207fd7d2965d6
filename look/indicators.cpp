// indicators.cpp - the polling pass and what it keeps up to date: the clock,
// the Num, Caps and Scroll Lock indicators, the CTRL, ALT and SHIFT
// indicators with their sides, and the reports of Print Screen and
// Ctrl-Break, which a program never receives as keys.
//
// Reads the keyboard through the machine's BIOS keyboard service with the
// functions chosen at start-up, the time through its DOS clock, and the two
// interrupt flags; draws in the key frame and the clock box.
#include "look/indicators.h"

#include "look/interrupts.h"
#include "look/popup.h"
#include "look/screen_layout.h"
#include "pc/cp437.h"
#include "pc/keyboard/bios_keyboard.h"

#include <cstdio>

namespace look {
namespace {

// The four low shift flag bits: both Shifts, Ctrl and Alt.
constexpr std::uint8_t modifier_bits = pc::shift_flag::right_shift | pc::shift_flag::left_shift |
                                       pc::shift_flag::ctrl | pc::shift_flag::alt;

// INT 16h functions, counted from key_function_base.
constexpr std::uint8_t keyboard_read_key = 0;
constexpr std::uint8_t keyboard_key_waiting = 1;
constexpr std::uint8_t keyboard_shift_flags = 2;

pc::Int16Call keyboard_function(const LookState& look, std::uint8_t function) {
    pc::Int16Call regs;
    regs.ax = static_cast<std::uint16_t>((look.key_function_base + function) << 8);
    return regs;
}

// Through the machine: each call takes the input that has arrived first.
pc::Int16Reply call_keyboard(LookState& look, std::uint8_t function) {
    return look.machine.int16(keyboard_function(look, function));
}

void take_shift_flags(LookState& look, std::uint16_t flags) {
    look.shift_flags = static_cast<std::uint8_t>(flags & 0xFF);
    look.extended_shift = static_cast<std::uint8_t>(flags >> 8);
}

// Draws one lock indicator when its state changed since it was last drawn.
void update_lock(LookState& look, bool on, bool& drawn, int row, int colour, const char* label) {
    if (on == drawn) return;
    drawn = on;
    clear_area(look.window, pc::Rect{lock_left, row, lock_right, row}, on ? colour : frame_background, pc::white);
    if (on) write_at(look.window, lock_left, row, label, pc::white, colour);
}

// The value fields of the key frame blank again, with the frame's two
// separators; `to_end` blanks the glyph column as well.
void blank_value_fields(LookState& look, bool to_end) {
    write_at(look.window, values_column, values_row, pc::cp437(to_end ? "       │           │      " : "       │           │"),
             frame_text, frame_background);
}

// A key that never reaches a program (Print Screen, Ctrl-Break): its name
// at the start of `name_area` and the value fields blank. The explanation
// follows in a text window.
void report_dos_key(LookState& look, const pc::Rect& name_area, const char* name) {
    clear_area(look.window, name_area, frame_background);
    write_at(look.window, name_area.left, name_area.top, name, frame_text, frame_background);
    blank_value_fields(look, true);
}

}  // namespace

const char* const dos_key_text =
    "\n\r There is little point in\n\r trying to find the scan code\n\r of this key combination,\n\r since, unless you hijack the\n\r DOS interrupt, you will never\n\r see the effect of the keys in\n\r your program.\n\n\r I suggest you get yourself a\n\r good book on DOS interrupts!\n\n\r Press <Esc> to continue.....";

void show_clock(LookState& look) {
    const pc::DosTime now = look.machine.get_time();
    char time[16];
    std::snprintf(time, sizeof time, "%2d:%02d:%02d", now.hour, now.minute, now.second);
    write_at(look.window, clock_column, clock_row, time, pc::black, pc::brown);
}

void show_modifier(LookState& look, int column, bool pressed, int side, int text_colour, int colour,
                   const char* label) {
    pc::TextWindow& w = look.window;
    // Rows 6-10: one row more than is written, so that the label, written
    // last into row 9, does not scroll the window.
    w.set_window(column, modifier_top_row, column + modifier_width - 1, modifier_label_row + 1);
    w.set_colours(frame_text, frame_background);
    w.clear();
    if (pressed) {
        w.set_colours(text_colour, colour);
        switch (side) {
            case 1:
                w.move_to(1, 3);
                w.write("RIGHT");
                break;
            case 2:
                w.move_to(1, 3);
                w.write("LEFT ");
                break;
            case 3:
                w.write("RIGHT  &  LEFT ");  // one side to a row
                break;
            default:
                w.move_to(1, 4);
                break;
        }
        w.write(label);
    }
    use_main_window(w);
}

void show_modifiers(LookState& look) {
    using namespace pc::extended_shift_flag;
    const std::uint8_t flags = look.shift_flags;
    const std::uint8_t sides = look.extended_shift;

    int side = 0;
    if (look.enhanced()) side = 2 * ((sides & left_ctrl) != 0) + ((sides & right_ctrl) != 0);
    show_modifier(look, ctrl_column, (flags & pc::shift_flag::ctrl) != 0, side, pc::yellow, pc::red, "CTRL ");

    bool alt_pressed = (flags & pc::shift_flag::alt) != 0;
    if (look.enhanced()) {
        alt_pressed = (sides & (left_alt | right_alt)) != 0;
        side = 2 * ((sides & left_alt) != 0) + ((sides & right_alt) != 0);
    }
    show_modifier(look, alt_column, alt_pressed, side, pc::light_grey, pc::green, " ALT ");

    side = flags & (pc::shift_flag::right_shift | pc::shift_flag::left_shift);  // 1 right, 2 left, 3 both
    show_modifier(look, shift_column, side != 0, side, pc::light_grey, pc::magenta, "SHIFT");

    look.live_modifiers = true;
}

bool poll_keyboard(LookState& look) {
    show_clock(look);

    take_shift_flags(look, call_keyboard(look, keyboard_shift_flags).ax);
    const std::uint8_t modifiers = look.shift_flags & modifier_bits;
    const bool alt_now = (look.shift_flags & pc::shift_flag::alt) != 0;
    if (alt_now) look.alt_seen = true;

    update_lock(look, (look.shift_flags & pc::shift_flag::num_lock) != 0, look.num_lock_drawn, num_lock_row, pc::red,
                "  NUM LOCK ");
    update_lock(look, (look.shift_flags & pc::shift_flag::caps_lock) != 0, look.caps_lock_drawn, caps_lock_row,
                pc::green, " CAPS LOCK ");
    update_lock(look, (look.shift_flags & pc::shift_flag::scroll_lock) != 0, look.scroll_lock_drawn,
                scroll_lock_row, pc::green, " SCRL LOCK ");
    use_main_window(look.window);

    if (look.live_modifiers) {
        show_modifiers(look);
    } else if (modifiers != 0 && modifiers != look.last_modifiers) {
        // A modifier went down after the key on show: that key's name and
        // values no longer describe what is held, so they go.
        clear_area(look.window, key_name_field, frame_background);
        clear_area(look.window, value_fields, frame_background);
        blank_value_fields(look, false);
        show_modifiers(look);
    }
    look.last_modifiers = modifiers;

    look.machine.video().set_cursor_position(hidden_cursor_column, hidden_cursor_row);

    const bool key_read = !call_keyboard(look, keyboard_key_waiting).zero_flag;
    // Alt pressed and let go with nothing composed.
    if (!key_read && !alt_now) look.alt_seen = false;
    if (key_read) {
        const std::uint16_t key = call_keyboard(look, keyboard_read_key).ax;
        look.last_char = pc::char_of(key);
        look.last_scan = pc::scan_of(key);
        look.last_composed = look.last_scan == 0 && look.alt_seen;
        look.alt_seen = alt_now;
        // The enhanced functions give the separate keypad's Enter and / the
        // scan code E0h; they are named by the keys they repeat.
        if (look.enhanced() && look.last_scan == 0xE0) {
            if (look.last_char == 0x0D) look.last_scan = 0x1C;
            else if (look.last_char == 0x2F) look.last_scan = 0x35;
        }
        // The key may have come in with the input taken by the last two
        // calls, after the shift flags above were read: the modifiers shown
        // with it are those of the moment it was read, asked of the BIOS
        // directly so that no later input is taken first.
        take_shift_flags(look, look.machine.keyboard().call(keyboard_function(look, keyboard_shift_flags)).ax);
        look.last_modifiers = look.shift_flags & modifier_bits;
    }

    if (take_flag(print_screen_flag)) {
        report_dos_key(look, key_name_field, "Print Screen");
        show_popup(look, dos_key_text);
        return true;
    }
    if (take_flag(break_flag)) {
        report_dos_key(look, break_field, "Break");
        // DOS echoes its Ctrl-C mark at the cursor; put back what it may
        // have written over.
        look.window.restore(look.corner_copy);
        show_popup(look, dos_key_text);
        return true;
    }
    return !key_read;
}

}  // namespace look
