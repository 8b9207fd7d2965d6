// screen_layout.cpp - drawing the fixed parts of look's screen: the cyan
// background with its hint line, the key frame, the date and clock box.
#include "look/screen_layout.h"

#include "look/char_table.h"
#include "look/indicators.h"
#include "pc/cp437.h"

#include <cstdio>

namespace look {
namespace {

// Paints the fixed picture in layers through one shared text window, whose output area and colours
// are state that the drawing steps change and then put back. The background has to come first,
// because its clear wipes the whole screen; draw_look_screen then lays the key frame, the clock
// box and the character table on top. Box lines are kept as readable text and turned into code
// page 437 bytes just before they are written.
constexpr const char* month_abbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The key frame, row by row from row 3; rows 6-10 are the indicator rows.
constexpr const char* key_frame_rows[] = {
    "╔═══════════════════════════════════╗",
    "║ Enter a keyboard combination      ║",
    "╟───────────────────────────────────╢",
    "║                                   ║",
    "║                                   ║",
    "║                                   ║",
    "║                                   ║",
    "║                                   ║",
    "╟───────────┬───────────┬───────────╢",
    "║ scancode  │   ascii   │  screen   ║",
    "╟───────────┼───────────┼───────────╢",
    "║           │           │           ║",
    "╚═══════════╧═══════════╧═══════════╝",
};

}  // namespace

void use_main_window(pc::TextWindow& w) {
    w.set_window(pc::Screen::whole);
    w.set_colours(frame_text, frame_background);
}

void write_at(pc::TextWindow& w, int column, int row, std::string_view text, int text_colour, int background) {
    w.set_window(pc::Screen::whole);
    w.set_colours(text_colour, background);
    w.move_to(column, row);
    w.write(text);
    // The window is already the whole screen here, so only the colours need putting back.
    w.set_colours(frame_text, frame_background);
}

void clear_area(pc::TextWindow& w, const pc::Rect& area, int background, int text_colour) {
    // Narrowing the window first keeps the clear from touching anything outside the area.
    w.set_window(area);
    w.set_colours(text_colour, background);
    w.clear();
    use_main_window(w);
}

void draw_background(pc::TextWindow& w) {
    w.set_window(pc::Screen::whole);
    w.set_background(screen_background);
    w.clear();
    write_at(w, 3, 2, "<F1> : help  -  <Esc> : quit", hint_text, screen_background);
}

void show_enhanced_keyboard_note(pc::TextWindow& w) {
    write_at(w, 15, 24, "Enhanced keyboard", hint_text, screen_background);
}

void draw_key_frame(pc::TextWindow& w) {
    // Thirteen strings fill rows 3-15, so the values line, at index 11, lands on row 14.
    int row = key_frame.top;
    for (const char* line : key_frame_rows) write_at(w, key_frame.left, row++, pc::cp437(line), frame_text, frame_background);
}

void draw_clock_box(pc::TextWindow& w, const pc::DosDate& date) {
    // A month outside 1-12 is shown as January, which keeps the index below within 0-11.
    const int month = date.month >= 1 && date.month <= 12 ? date.month : 1;
    char line[32];
    // B3h is already the code page 437 bar, so this line needs no conversion. The %2d pads a
    // one-digit day, which keeps the line ten columns wide like the rest of the box.
    std::snprintf(line, sizeof line, "\xB3 %s %2d \xB3", month_abbreviations[month - 1], date.day);
    write_at(w, clock_box_left, clock_box_top, pc::cp437("┌────────┐"), pc::black, pc::brown);
    write_at(w, clock_box_left, clock_box_top + 1, line, pc::black, pc::brown);
    write_at(w, clock_box_left, clock_box_top + 2, pc::cp437("│        │"), pc::black, pc::brown);
    write_at(w, clock_box_left, clock_box_top + 3, pc::cp437("└────────┘"), pc::black, pc::brown);
}

void draw_look_screen(LookState& look) {
    draw_key_frame(look.window);
    draw_clock_box(look.window, look.date);
    // The time goes in after the box, whose third line would otherwise blank it on row 23.
    show_clock(look);
    draw_char_table(look);
}

}  // namespace look
