// screen_layout.h - where everything on look's screen stands and in which
// colours, and the small drawing steps the other parts share.
//
// Positions are whole-screen (column, row) from 1. Every drawing step here
// leaves the whole screen as the output window, in light grey on blue (the
// colours of the key frame and the table), which is where the rest of look
// expects to find it. Texts are code page 437 bytes. Edits the screen
// through the machine's text window only.
#pragma once

#include "look/look_state.h"
#include "pc/screen.h"
#include "pc/text_window.h"

#include <string_view>

namespace look {

// Colours of the screen and of the key frame.
inline constexpr int screen_background = pc::cyan;
inline constexpr int hint_text = pc::dark_grey;
inline constexpr int frame_text = pc::light_grey;
inline constexpr int frame_background = pc::blue;

// The key frame, rows 3-15, columns 3-39, and its fields.
inline constexpr pc::Rect key_frame{3, 3, 39, 15};
inline constexpr pc::Rect key_name_field{25, 9, 38, 9};
inline constexpr int values_row = 14;
inline constexpr int values_column = 8;
inline constexpr pc::Rect value_fields{8, 14, 38, 14};
inline constexpr int modifier_top_row = 6;       // indicators: rows 6-9, row 9 the label
inline constexpr int modifier_label_row = 9;
inline constexpr int ctrl_column = 7;
inline constexpr int alt_column = 13;
inline constexpr int shift_column = 19;
inline constexpr int modifier_width = 5;
inline constexpr int lock_left = 26;              // lock indicators: columns 26-38
inline constexpr int lock_right = 38;
inline constexpr int num_lock_row = 6;
inline constexpr int caps_lock_row = 7;
inline constexpr int scroll_lock_row = 8;
inline constexpr pc::Rect break_field{13, 9, 38, 9};  // "Break" covers the ALT label and the name
inline constexpr int hidden_cursor_column = 32;
inline constexpr int hidden_cursor_row = 12;

// The date and clock box, rows 21-24, columns 3-12.
inline constexpr int clock_box_left = 3;
inline constexpr int clock_box_top = 21;
inline constexpr int clock_column = 4;
inline constexpr int clock_row = 23;

// Rows 2-4, columns 2-20: the hint line's start, and the question box.
inline constexpr pc::Rect top_left_corner{2, 2, 20, 4};

// The character table, and the text windows that cover it.
inline constexpr pc::Rect table_area{45, 2, 75, 24};

// The whole screen as the output window, light grey on blue.
void use_main_window(pc::TextWindow& w);

// `text` at (column, row) in the given colours, through the whole-screen
// window; the window is back to light grey on blue afterwards.
void write_at(pc::TextWindow& w, int column, int row, std::string_view text, int text_colour, int background);

// Blanks `area` in `background` (with `text_colour` for what is written
// there later without colours of its own).
void clear_area(pc::TextWindow& w, const pc::Rect& area, int background, int text_colour = frame_text);

// Start-up: the cyan screen with the hint line, then the rest.
void draw_background(pc::TextWindow& w);
void show_enhanced_keyboard_note(pc::TextWindow& w);
void draw_key_frame(pc::TextWindow& w);
void draw_clock_box(pc::TextWindow& w, const pc::DosDate& date);

// The key frame, the date and clock box (with the time in it) and the
// character table with its selected cell marked.
void draw_look_screen(LookState& look);

}  // namespace look
