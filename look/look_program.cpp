// look_program.cpp - start-up, the main loop and the end of look.
//
// Start-up takes over Print Screen and Ctrl-Break, chooses the keyboard
// functions by testing for an enhanced keyboard, and draws the screen; the
// loop then waits for each key (polling, so that the clock and indicators
// run), shows it with the modifiers held, and hands it to the table. Esc
// asks whether the user is done. The interrupt vectors found at start are
// back in place however the run ends.
#include "look/look_program.h"

#include "look/char_table.h"
#include "look/indicators.h"
#include "look/interrupts.h"
#include "look/key_display.h"
#include "look/screen_layout.h"
#include "pc/cp437.h"
#include "pc/keyboard/bios_keyboard.h"

namespace look {
namespace {

constexpr std::uint16_t probe_key = 0xFFFF;
constexpr int probe_reads = 16;

std::uint8_t upper_case(std::uint8_t ch) { return ch >= 'a' && ch <= 'z' ? static_cast<std::uint8_t>(ch - 'a' + 'A') : ch; }

void start_up(LookState& look) {
    pc::Machine& m = look.machine;
    m.video().hide_cursor();
    draw_background(look.window);

    if (detect_enhanced_keyboard(m)) {
        look.key_function_base = enhanced_functions;
        show_enhanced_keyboard_note(look.window);
    } else {
        look.key_function_base = standard_functions;
        look.table.right_alt_hint = false;
    }

    look.date = m.get_date();
    draw_look_screen(look);
    look.corner_copy = look.window.save(top_left_corner);
}

void end_screen(LookState& look) {
    look.machine.video().show_cursor();
    look.window.set_window(pc::Screen::whole);
    look.window.set_colours(pc::light_grey, pc::black);
    look.window.clear();
}

}  // namespace

bool detect_enhanced_keyboard(pc::Machine& m) {
    pc::Int16Call store;
    store.ax = pc::int16::store_key << 8;
    store.cx = probe_key;
    m.int16(store);
    // A BIOS without function 10h leaves AX as it was (1000h), so the
    // probe cannot come back; one without 05h never stored it.
    pc::Int16Call read;
    read.ax = pc::int16::read_enhanced_key << 8;
    for (int i = 0; i < probe_reads; ++i)
        if (m.int16(read).ax == probe_key) return true;
    return false;
}

bool ask_all_done(LookState& look) {
    pc::TextWindow& w = look.window;
    clear_area(w, top_left_corner, pc::red);
    write_at(w, top_left_corner.left, top_left_corner.top, pc::cp437("┌─────────────────┐"), pc::light_grey, pc::red);
    write_at(w, top_left_corner.left, top_left_corner.top + 1, pc::cp437("│ All done? [Y/N] │"), pc::light_grey, pc::red);
    write_at(w, top_left_corner.left, top_left_corner.top + 2, pc::cp437("└─────────────────┘"), pc::light_grey, pc::red);

    pc::ConsoleDevice& console = look.machine.console();
    std::uint8_t answer = 0;
    do {
        answer = upper_case(console.read_char());
        // An extended key comes as 0 and then its scan code: that second
        // byte is no letter typed (Alt+2 gives 79h, "y"), so it is skipped.
        if (answer == 0) console.read_char();
    } while (answer != 'Y' && answer != 'N');

    w.restore(look.corner_copy);
    use_main_window(w);
    return answer == 'Y';
}

int run_look() {
    pc::Machine& m = pc::machine();
    const DosKeyHandlers handlers(m.vectors());
    LookState look(m);
    start_up(look);

    for (;;) {
        look.live_modifiers = false;
        while (poll_keyboard(look)) {
        }
        show_modifiers(look);
        if (look.last_composed)
            write_at(look.window, alt_column, modifier_label_row, " ALT ", pc::light_grey, pc::green);
        clear_area(look.window, key_name_field, frame_background);
        show_key(look);
        if (look.last_scan == LookState::esc_scan && ask_all_done(look)) break;
    }

    end_screen(look);
    return 0;
}

}  // namespace look
