// page_screen.h - the viewer's screen: the title box (rows 1-3), the page
// area (rows 5-24), the two-digit prompt (row 2, columns 65-80), the status
// line (row 25) and the pop-up boxes centred about row 12. Row 4 is never
// written.
//
// Draws through the running machine's text windows. Every routine that
// writes outside the page area ends by making the page area the output
// window again, so page output always lands there. Texts are code page 437.
#pragma once

#include "pc/text_window.h"
#include "viewer/viewer.h"

#include <initializer_list>
#include <string>

namespace viewer {

// Makes rows 5-24 the output window, light grey on black.
void page_window();
// page_window, then blanks the page area.
void clear_page_area();
// Writes a stored screen text into the page area at the cursor, up to its
// NUL but never past `end`, a "%%" pair as one "%".
void write_screen_text(const char* text, const char* end);

// Clears row 25 in the frame colours, writes `message` from column 1 (at
// most 79 characters, so that the row never scrolls), then page_window.
void status_line(const Viewer& v, const char* message);

// Draws the title box in the frame colours and hides the cursor.
void title_box(const Viewer& v);

// Waits for any key with the unechoed console read. A key without a
// character comes as two bytes (0, then its scan code); both are taken, so
// that the second cannot answer the next wait.
void wait_for_any_key();

// A pop-up box: the screen under it is saved when it is shown and put back
// when it is removed (at the latest when the box goes out of scope). Each
// line is one row of the box, borders included; all lines have the box's
// width. Red with light grey text, or light grey with dark grey text on a
// monochrome display. A box that reports a fault rings the bell.
class PopupBox {
public:
    enum class Bell : bool { no, yes };
    PopupBox(int left, int top, std::initializer_list<std::string> lines, Bell bell = Bell::no);
    ~PopupBox() { remove(); }
    PopupBox(const PopupBox&) = delete;
    PopupBox& operator=(const PopupBox&) = delete;

    // Puts the screen back and makes the page area the output window.
    void remove();

private:
    pc::SavedArea under_;
    bool shown_ = false;
};

// The single-line border rows of a box `width` columns wide: "┌──┐", "└──┘".
std::string box_top(int width);
std::string box_bottom(int width);

}  // namespace viewer
