// x_picture.h - the pixels of a window on an X server, for tests that
// compare what a terminal shows with the colours it was meant to show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pc::testing {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// The window `window` (an X window id) of `display` (":5"), as it is on
// the screen; nothing when the server or the window cannot be read.
std::optional<Picture> window_picture(const std::string& display, unsigned long window);

// The largest difference of one channel between two colours.
int channel_distance(std::uint32_t a, std::uint32_t b);

}  // namespace pc::testing
