// screen_frame.h - the screen layout the tools share: a boxed title in the
// top left corner, a footer band over rows 23-25 and a work area between;
// the colour scheme chosen by the video mode; the file-name prompt; and the
// reset of the screen when a tool ends.
//
// Draws through the running machine's text windows; reads keys through the
// console kit's keyboard routines (keys.h). Texts are code page 437 bytes.
#pragma once

#include <cstdint>

namespace console {

extern std::int16_t mono_display;      // 1 when the video mode counts as monochrome
extern std::int16_t frame_background;  // the program's frame colour (rekey green, viewers blue)
constexpr int file_name_size = 60;
extern char file_name[file_name_size];  // the keyed file's name, NUL-terminated, at most 59 characters

// BIOS video modes 4, 5, 6, 7, 10, 15 and 17 count as monochrome; every
// other mode, the text modes 0-3 included, as colour.
bool is_monochrome_mode(int mode);
// The video-mode test: asks the BIOS for the current mode, sets mono_display
// from it and returns it.
std::int16_t test_video_mode();

// The frame colours for a frame colour, under the current mono_display:
// background light grey (7) on monochrome, else the frame colour; text dark
// grey (8) on monochrome or for a green (2) or cyan (3) frame, else light grey.
int frame_background_colour(int frame_colour);
int frame_text_colour(int frame_colour);

// The boxed title in the top left corner: columns 1 to L + 6 of rows 1-3
// (L the title's length; at most to column 80) cleared in `background`, and
// in `text_colour` a single-line box from column 2 to L + 5 with the title
// in its middle row. Leaves that window current; callers set their own.
void draw_title_box(const char* title, int text_colour, int background);

// Draws the frame with the title box, writes the introduction, and takes the
// file name into file_name: from `name` when given (after a key; Esc quits),
// else typed at a prompt. Returns with the work area (rows 5-19) cleared as
// the current window and the cursor hidden; last_scan 1 means Esc.
//
// A name is never cut, since a cut name could open another file. A `name`
// longer than 59 characters is shown and waited on like any other, but it
// is not taken: file_name is left empty (all 60 bytes 0) and the result is
// false, for the caller to refuse the name with a message of its own. The
// result is true in every other case (a name given that fits, or one typed
// at the prompt, empty or not, whether the user ended with Enter or Esc).
bool open_screen(const char* title, const char* introduction, const char* name);
// Makes rows 23-25 over the full width the current window, in the frame
// colours for `frame_colour`, and clears it.
void draw_footer(int frame_colour);
// The whole screen as the current window, normal cursor, light grey on
// black, cleared: the screen as a command line expects it.
void close_screen();

}  // namespace console
