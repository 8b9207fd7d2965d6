// video.h - the BIOS video service (INT 10h) as far as the programs use it:
// the current video mode, setting a mode, the cursor's shape and position.
//
// Every mode shows the same 80 x 25 text screen here; the mode matters to
// programs that choose a monochrome colour scheme by it. The mode a program
// starts in is a setting of the machine (ORVANEL_VIDEO_MODE, default 3).
// Edits only the screen model.
#pragma once

#include "pc/screen.h"

#include <optional>
#include <string_view>

namespace pc {

class Video {
public:
    explicit Video(Screen& screen) : screen_(screen) {}

    // INT 10h function 0Fh: the current mode (AL) and columns (AH, always 80).
    int mode() const { return screen_.video_mode(); }
    int columns() const { return Screen::columns; }

    // INT 10h function 00h: sets the mode and clears the screen (light grey
    // on black, cursor at the top left), as a mode change does on a PC.
    void set_mode(int mode);

    // INT 10h function 01h, by the shapes a text program chooses between.
    void set_cursor_shape(CursorShape shape);
    CursorShape cursor_shape() const { return screen_.cursor_shape(); }
    void hide_cursor() { set_cursor_shape(CursorShape::hidden); }
    void show_cursor() { set_cursor_shape(CursorShape::normal); }

    // INT 10h functions 02h and 03h, whole-screen coordinates from 1.
    void set_cursor_position(int column, int row);
    int cursor_column() const { return screen_.cursor_column(); }
    int cursor_row() const { return screen_.cursor_row(); }

private:
    Screen& screen_;
};

// The video mode a setting names: a decimal number 0-255; nothing or anything
// else gives std::nullopt.
std::optional<int> parse_video_mode(std::string_view setting);

// The mode the machine starts in: ORVANEL_VIDEO_MODE when it holds a valid
// mode, otherwise 3 (80 x 25 colour text).
int video_mode_from_environment();

constexpr int default_video_mode = 3;

}  // namespace pc
