// terminal_colours.cpp - the colour mode from the environment, and the SGR
// codes of each mode.
#include "pc/terminal/terminal_colours.h"

#include "pc/palette.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace pc {
namespace {

// Swaps bits 0 and 2 of the colour number, because the PC counts blue as 1 and red as 4 while ANSI
// has them the other way round: PC 3 (binary 011) becomes ANSI 6 (110). The table holds the dark
// half only, so a bright colour must lose its 8 before the lookup.
constexpr int ansi_of[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int red_of(std::uint32_t rgb) { return static_cast<int>(rgb >> 16 & 0xFF); }
constexpr int green_of(std::uint32_t rgb) { return static_cast<int>(rgb >> 8 & 0xFF); }
constexpr int blue_of(std::uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

// The levels of xterm's 256-colour cube (indices 16-231) and grey ramp
// (232-255), as terminals define them.
constexpr std::array<int, 6> cube_levels{0, 95, 135, 175, 215, 255};
// Takes 16-255 only; a lower index would make i negative and read outside cube_levels. Index 110
// gives i = 94, so the steps are 2, 3 and 4 and the colour is 135, 175, 215.
constexpr std::uint32_t palette_256_rgb(int index) {
    if (index < 232) {
        const int i = index - 16;
        return static_cast<std::uint32_t>(cube_levels[static_cast<std::size_t>(i / 36)] << 16 |
                                          cube_levels[static_cast<std::size_t>(i / 6 % 6)] << 8 |
                                          cube_levels[static_cast<std::size_t>(i % 6)]);
    }
    const auto grey = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
}

// The squared distance is enough, since results are only compared with each other; at most 3 * 255
// * 255 = 195075, it fits an int.
constexpr int distance(std::uint32_t a, std::uint32_t b) {
    const int r = red_of(a) - red_of(b), g = green_of(a) - green_of(b), u = blue_of(a) - blue_of(b);
    return r * r + g * g + u * u;
}

// Worked out at compile time, so cube_colour is a plain table read at run time.
constexpr std::array<int, 16> nearest_cube_colours = [] {
    std::array<int, 16> out{};
    for (std::size_t c = 0; c < 16; ++c) {
        int best = 16;
        // Index 16 is the starting best, and the strict comparison keeps the lower index when two
        // are equally near.
        for (int i = 17; i < 256; ++i)
            if (distance(palette_256_rgb(i), colour_rgb[c]) < distance(palette_256_rgb(best), colour_rgb[c])) best = i;
        out[c] = best;
    }
    return out;
}();

// The null test must come first: a string_view cannot be built from a null pointer.
bool is(const char* value, std::string_view want) { return value != nullptr && std::string_view(value) == want; }

}  // namespace

ColourMode colour_mode_from(const std::function<const char*(const char*)>& lookup) {
    const char* forced = lookup("ORVANEL_COLOURS");
    if (is(forced, "16")) return ColourMode::ansi16;
    if (is(forced, "256")) return ColourMode::cube256;
    if (is(forced, "24bit") || is(forced, "truecolor")) return ColourMode::truecolor;
    // An ORVANEL_COLOURS value not matched above is ignored and the search goes on here; a matched
    // one wins even over NO_COLOR.
    const char* no_color = lookup("NO_COLOR");
    if (no_color != nullptr && no_color[0] != '\0') return ColourMode::none;
    const char* colorterm = lookup("COLORTERM");
    if (is(colorterm, "truecolor") || is(colorterm, "24bit")) return ColourMode::truecolor;
    const char* term = lookup("TERM");
    const std::string_view term_name = term != nullptr ? term : "";
    // xterm takes COLORTERM out of its children's environment, but says
    // who it is in XTERM_VERSION (the TERM tells that the program runs in
    // xterm itself, not in a multiplexer inside it).
    if (lookup("XTERM_VERSION") != nullptr && term_name.starts_with("xterm")) return ColourMode::truecolor;
    if (term_name.find("256col") != std::string_view::npos) return ColourMode::cube256;
    return ColourMode::ansi16;
}

int ansi_colour(int pc_colour) { return ansi_of[pc_colour & 7]; }

int cube_colour(int pc_colour) { return nearest_cube_colours[static_cast<std::size_t>(pc_colour & 15)]; }

// ColourMode::none has no case of its own and would get the 16-colour codes, so the caller has to
// deal with that mode first.
std::string sgr_colours(ColourMode mode, int text, int background) {
    // The longest result, truecolor with three digits everywhere, takes 34 characters and the
    // terminator.
    char sgr[48];
    switch (mode) {
        case ColourMode::truecolor: {
            const std::uint32_t t = colour_rgb[static_cast<std::size_t>(text & 15)];
            const std::uint32_t b = colour_rgb[static_cast<std::size_t>(background & 15)];
            std::snprintf(sgr, sizeof sgr, ";38;2;%d;%d;%d;48;2;%d;%d;%d", red_of(t), green_of(t), blue_of(t), red_of(b),
                          green_of(b), blue_of(b));
            break;
        }
        case ColourMode::cube256:
            std::snprintf(sgr, sizeof sgr, ";38;5;%d;48;5;%d", cube_colour(text), cube_colour(background));
            break;
        // Backgrounds stay within 40-47, so a bright one is shown as its dark half: text 12 on
        // background 9 gives ";91;44".
        default: {
            // Bright text as 90-97: terminals that make bold bright would
            // also change the font.
            const int fg = text < 8 ? 30 + ansi_of[text] : 90 + ansi_of[text - 8];
            std::snprintf(sgr, sizeof sgr, ";%d;%d", fg, 40 + ansi_of[background & 7]);
            break;
        }
    }
    return sgr;
}

// The weights add up to 1000 and the 500 rounds to nearest, so full white comes out as exactly
// 255.
int perceived_brightness(int pc_colour) {
    const std::uint32_t rgb = colour_rgb[static_cast<std::size_t>(pc_colour & 15)];
    return (red_of(rgb) * 299 + green_of(rgb) * 587 + blue_of(rgb) * 114 + 500) / 1000;
}

}  // namespace pc
