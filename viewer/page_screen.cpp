// page_screen.cpp - the areas of the viewer's screen and its pop-up boxes.
#include "viewer/page_screen.h"

#include "console/screen_frame.h"
#include "pc/machine.h"

#include <cstring>

namespace viewer {

namespace {

constexpr pc::Rect page_area{1, 5, 80, 24};
constexpr pc::Rect status_row{1, 25, 80, 25};
// One less than the row's 80 columns: filling the last column would scroll the one-row window and
// lose the message.
constexpr int longest_status_message = 79;

constexpr char horizontal = '\xC4';  // ─

int popup_text_colour() { return console::mono_display ? pc::dark_grey : pc::light_grey; }
int popup_background() { return console::mono_display ? pc::light_grey : pc::red; }

}  // namespace

// Text goes to whichever window was set last, so the status line, the title box and a removed
// pop-up each end by calling this.
void page_window() {
    auto& w = pc::machine().window();
    w.set_window(page_area);
    w.set_colours(pc::light_grey, pc::black);
}

void clear_page_area() {
    page_window();
    pc::machine().window().clear();
}

void write_screen_text(const char* text, const char* end) {
    // Without this test a negative difference would turn into a huge size_t below.
    if (end <= text) return;
    // The search stops at `end`; when no NUL turns up, the text runs up to `end`.
    const char* nul = static_cast<const char*>(std::memchr(text, 0, static_cast<std::size_t>(end - text)));
    const std::string_view stored(text, static_cast<std::size_t>((nul ? nul : end) - text));
    pc::machine().window().write(expand_percent_pairs(stored));
}

void status_line(const Viewer& v, const char* message) {
    auto& w = pc::machine().window();
    w.set_window(status_row);
    w.set_colours(v.frame_text, v.frame_background);
    w.clear();
    w.write(std::string_view(message, strnlen(message, longest_status_message)));
    page_window();
}

void title_box(const Viewer& v) {
    console::draw_title_box(v.config.title, v.frame_text, v.frame_background);
    page_window();
    pc::machine().video().hide_cursor();
}

void wait_for_any_key() {
    auto& console = pc::machine().console();
    // An extended key arrives as a 0 followed by a second code; both are taken here, or the second
    // would pass for the next key press.
    if (console.read_char() == 0) console.read_char();
}

// `width` counts both corners and must be at least 2: 13 gives 11 line characters between them.
std::string box_top(int width) { return "\xDA" + std::string(static_cast<std::size_t>(width - 2), horizontal) + "\xBF"; }

std::string box_bottom(int width) {
    return "\xC0" + std::string(static_cast<std::size_t>(width - 2), horizontal) + "\xD9";
}

PopupBox::PopupBox(int left, int top, std::initializer_list<std::string> lines, Bell bell) {
    auto& w = pc::machine().window();
    int width = 0;
    // One byte fills one screen cell, so the byte count is the width. Four lines of 13 bytes at
    // 35, 12 cover columns 35 to 47 and rows 12 to 15.
    for (const std::string& line : lines) width = std::max(width, static_cast<int>(line.size()));
    const int right = left + width - 1;
    const int bottom = top + static_cast<int>(lines.size()) - 1;
    // Saved before anything is drawn, since remove() puts this copy back.
    under_ = w.save(left, top, right, bottom);
    shown_ = true;
    // One row taller than the box, so that writing the last column of its
    // last row does not scroll it.
    w.set_window(left, top, right, bottom + 1);
    w.set_colours(popup_text_colour(), popup_background());
    int row = 1;
    for (const std::string& line : lines) {
        w.move_to(1, row++);
        w.write(line);
    }
    if (bell == Bell::yes) w.put('\a');
}

void PopupBox::remove() {
    // A second call does nothing, so the old copy cannot overwrite what was drawn since.
    if (!shown_) return;
    pc::machine().window().restore(under_);
    shown_ = false;
    page_window();
}

}  // namespace viewer
