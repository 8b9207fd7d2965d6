// x_picture.cpp - XGetImage of a window, turned into 0xRRGGBB pixels.
#include "pc/testing/x_picture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>

namespace pc::testing {
namespace {

// The shift that brings a channel's mask down to its low bits, and its width.
void mask_shape(unsigned long mask, int& shift, int& bits) {
    shift = 0;
    bits = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
}

std::uint32_t channel(unsigned long pixel, unsigned long mask) {
    int shift = 0, bits = 0;
    mask_shape(mask, shift, bits);
    if (bits == 0) return 0;
    const unsigned long value = (pixel & mask) >> shift;
    return static_cast<std::uint32_t>(value * 255 / ((1UL << bits) - 1));
}

// Xlib's default handler ends the process on an error (a window that has
// gone): the picture is then just not there.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::optional<Picture> window_picture(const std::string& display, unsigned long window) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return std::nullopt;
    XSetErrorHandler(ignore_x_error);
    std::optional<Picture> picture;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x, window, &attributes) != 0 && attributes.map_state == IsViewable) {
        if (XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(attributes.width),
                                      static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)) {
            Picture p;
            p.width = attributes.width;
            p.height = attributes.height;
            p.pixels.reserve(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
            for (int y = 0; y < p.height; ++y)
                for (int xx = 0; xx < p.width; ++xx) {
                    const unsigned long pixel = XGetPixel(image, xx, y);
                    p.pixels.push_back(channel(pixel, image->red_mask) << 16 | channel(pixel, image->green_mask) << 8 |
                                       channel(pixel, image->blue_mask));
                }
            XDestroyImage(image);
            picture = std::move(p);
        }
    }
    XCloseDisplay(x);
    return picture;
}

int channel_distance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
        worst = std::max(worst, std::abs(d));
    }
    return worst;
}

}  // namespace pc::testing
