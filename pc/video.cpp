// video.cpp - the BIOS video service over the screen model, and the video
// mode setting of the environment.
#include "pc/video.h"

#include <charconv>
#include <cstdlib>

namespace pc {

// Passes mode and cursor requests on to the shared Screen, ending each with output_done(), and
// reads the starting mode from the environment. Video keeps no state of its own.
void Video::set_mode(int mode) {
    screen_.set_video_mode(mode);
    screen_.fill(Screen::whole, Cell{});
    screen_.set_cursor(1, 1);
    screen_.set_cursor_shape(CursorShape::normal);
    screen_.output_done();
}

void Video::set_cursor_shape(CursorShape shape) {
    screen_.set_cursor_shape(shape);
    screen_.output_done();
}

void Video::set_cursor_position(int column, int row) {
    screen_.set_cursor(column, row);
    screen_.output_done();
}

std::optional<int> parse_video_mode(std::string_view setting) {
    int mode = 0;
    const char* end = setting.data() + setting.size();
    const auto [ptr, error] = std::from_chars(setting.data(), end, mode);
    // from_chars() accepts a minus sign and stops at the first non-digit, so "-1" needs the range
    // test and "7x" the end test. Too many digits for an int give an error.
    if (setting.empty() || error != std::errc() || ptr != end || mode < 0 || mode > 255) return std::nullopt;
    return mode;
}

int video_mode_from_environment() {
    const char* setting = std::getenv("ORVANEL_VIDEO_MODE");
    if (setting == nullptr) return default_video_mode;
    return parse_video_mode(setting).value_or(default_video_mode);
}

}  // namespace pc
