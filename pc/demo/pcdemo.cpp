// pcdemo.cpp - a demonstration of the PC layer: every code page 437 glyph,
// every PC colour, a running clock, a log of the keys typed as the BIOS
// reports them (scan code, character code, shift flags), and two pop-up
// boxes that save and restore the screen under them. F1 shows help; Esc
// asks whether to quit.
//
// It uses the layer as any DOS-style program would: text windows for all
// output, the BIOS keyboard polled while the clock runs, the DOS clock.
#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/terminal/terminal.h"

#include <string>

namespace {

using namespace pc;

constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void draw_title(TextWindow& w) {
    w.set_window(1, 1, 80, 1);
    w.set_colours(white, blue);
    w.clear();
    w.write(" Orvanel PC layer demonstration");
}

void draw_clock(Machine& m) {
    auto& w = m.window();
    const DosDate date = m.get_date();
    const DosTime time = m.get_time();
    w.set_window(62, 1, 80, 1);
    w.set_colours(yellow, blue);
    w.print("%s %2d  %2d:%02d:%02d", months[(date.month + 11) % 12], date.day, time.hour, time.minute, time.second);
}

// Straight into the screen's cells: window output would act on the
// control codes (bell, backspace, line feed, carriage return) instead.
void draw_glyphs(Machine& m) {
    auto& w = m.window();
    w.set_window(1, 3, 80, 12);
    w.set_colours(light_grey, black);
    w.write(" Code page 437:");
    for (int byte = 0; byte < 256; ++byte)
        m.screen().put(3 + 2 * (byte % 32), 4 + byte / 32,
                       Cell{static_cast<std::uint8_t>(byte), make_attribute(light_cyan, black)});
}

void draw_colours(TextWindow& w) {
    w.set_window(1, 12, 80, 21);
    w.set_colours(light_grey, black);
    w.write(" Colours (text 0-F on background 0-7):");
    for (int background = 0; background < 8; ++background) {
        w.move_to(3, 2 + background);
        for (int text = 0; text < 16; ++text) {
            w.set_colours(text, background);
            w.print(" %X%X ", text, background);
        }
    }
}

void draw_status(TextWindow& w) {
    w.set_window(1, 25, 80, 25);
    w.set_colours(black, cyan);
    w.clear();
    w.write(" F1 help   Esc quit   any other key: its codes below");
}

// The key log: two rows that scroll.
void log_key(Machine& m, std::uint16_t key, std::uint16_t flags) {
    auto& w = m.window();
    w.set_window(1, 23, 80, 24);
    w.set_colours(light_grey, black);
    const auto ch = static_cast<std::uint8_t>(key & 0xFF);
    w.print("\n\r Key: scan %02X char %02X glyph ", key >> 8, ch);
    w.set_colours(yellow, black);
    w.put(ch == 0 ? ' ' : static_cast<char>(ch));  // the glyph itself, not its action
    w.set_colours(light_grey, black);
    w.print("  flags %04X", flags);
}

// A box on a red ground, drawn into a window one row taller than itself.
SavedArea show_box(TextWindow& w, const Rect& box, const std::string& title, const std::string& line) {
    SavedArea under = w.save(box);
    w.set_window(box.left, box.top, box.right, box.bottom + (box.bottom < Screen::rows ? 1 : 0));
    w.set_colours(light_grey, red);
    const std::string across(static_cast<std::size_t>(box.width() - 2), '\xC4');
    w.write("\xDA" + across + "\xBF");
    const std::string blank(static_cast<std::size_t>(box.width() - 2), ' ');
    for (int row = box.top + 1; row < box.bottom; ++row) w.write("\xB3" + blank + "\xB3");
    w.write("\xC0" + across + "\xD9");
    w.move_to(3, 2);
    w.write(title);
    w.move_to(3, 3);
    w.write(line);
    return under;
}

// Waits for a key, keeping the clock running; returns it.
std::uint16_t wait_key(Machine& m) {
    while (!m.key_waiting(true)) draw_clock(m);
    return m.read_key(true);
}

void help(Machine& m) {
    auto& w = m.window();
    const SavedArea under = show_box(w, Rect{20, 8, 61, 12}, "This box saves what lies under it",
                                     cp437("and puts it back.  √  Esc closes"));
    while ((wait_key(m) >> 8) != 1) {
    }
    w.restore(under);
}

bool ask_quit(Machine& m) {
    auto& w = m.window();
    const SavedArea under = show_box(w, Rect{28, 9, 53, 12}, "Quit the demo?", "[Y/N]");
    m.beep();
    for (;;) {
        const auto scan = wait_key(m) >> 8;
        if (scan == 0x15 || scan == 0x31) {
            w.restore(under);
            return scan == 0x15;
        }
    }
}

int demo() {
    Machine& m = machine();
    m.video().hide_cursor();
    draw_title(m.window());
    draw_glyphs(m);
    draw_colours(m.window());
    draw_status(m.window());
    for (;;) {
        const std::uint16_t key = wait_key(m);
        log_key(m, key, m.shift_flags(true));
        if ((key >> 8) == 0x3B && (key & 0xFF) == 0) help(m);
        if ((key >> 8) == 0x01 && ask_quit(m)) break;
    }
    auto& w = m.window();
    w.set_window(1, 1, 80, 25);
    w.set_colours(light_grey, black);
    w.clear();
    m.video().show_cursor();
    return 0;
}

}  // namespace

int main() { return pc::run_in_terminal(demo); }
