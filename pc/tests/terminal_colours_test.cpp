// Tests of the colour modes: which one each environment chooses, and that
// the renderer's bytes in each mode show the PC palette as closely as the
// terminal can (read back through libvterm).
#include "pc/terminal/terminal_colours.h"

#include "pc/palette.h"
#include "pc/terminal/renderer.h"
#include "pc/testing/vterm_screen.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using pc::ColourMode;
using pc::testing::TerminalCell;

TEST(ColourMode, ChosenFromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        ColourMode mode;
    };
    const Case cases[] = {
        {{}, ColourMode::ansi16},
        {{{"TERM", "xterm"}}, ColourMode::ansi16},
        {{{"TERM", "xterm-256color"}}, ColourMode::cube256},
        {{{"TERM", "tmux-256color"}, {"COLORTERM", "truecolor"}}, ColourMode::truecolor},
        {{{"TERM", "xterm"}, {"COLORTERM", "24bit"}}, ColourMode::truecolor},
        {{{"TERM", "xterm-256color"}, {"COLORTERM", "yes"}}, ColourMode::cube256},
        {{{"COLORTERM", "truecolor"}, {"NO_COLOR", "1"}}, ColourMode::none},
        {{{"TERM", "xterm-256color"}, {"NO_COLOR", ""}}, ColourMode::cube256},  // empty: not set
        {{{"COLORTERM", "truecolor"}, {"ORVANEL_COLOURS", "16"}}, ColourMode::ansi16},
        {{{"NO_COLOR", "1"}, {"ORVANEL_COLOURS", "256"}}, ColourMode::cube256},
        {{{"ORVANEL_COLOURS", "24bit"}}, ColourMode::truecolor},
        {{{"TERM", "xterm"}, {"XTERM_VERSION", "XTerm(379)"}}, ColourMode::truecolor},
        {{{"TERM", "screen"}, {"XTERM_VERSION", "XTerm(379)"}}, ColourMode::ansi16},
        {{{"TERM", "tmux-256color"}, {"XTERM_VERSION", "XTerm(379)"}}, ColourMode::cube256},
    };
    for (const Case& c : cases) {
        const auto lookup = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(pc::colour_mode_from(lookup), c.mode) << ::testing::PrintToString(c.env);
    }
}

TEST(ColourMode, EachModesBytesForThePcBlueAndGrey) {
    // Light grey text on blue: the PC's 0xAAAAAA on 0x0000AA.
    EXPECT_EQ(pc::sgr_colours(ColourMode::truecolor, pc::light_grey, pc::blue), ";38;2;170;170;170;48;2;0;0;170");
    EXPECT_EQ(pc::sgr_colours(ColourMode::cube256, pc::light_grey, pc::blue), ";38;5;248;48;5;19");
    EXPECT_EQ(pc::sgr_colours(ColourMode::ansi16, pc::light_grey, pc::blue), ";37;44");
    EXPECT_EQ(pc::sgr_colours(ColourMode::ansi16, pc::yellow, pc::brown), ";93;43");
    // Brown is the PC's own, not the terminal's yellow: the cube's 0xAF5F00.
    EXPECT_EQ(pc::cube_colour(pc::brown), 130);
    EXPECT_EQ(pc::cube_colour(pc::black), 16);
    EXPECT_EQ(pc::cube_colour(pc::white), 231);
}

// The cube's RGB, as terminals define it, for checking what libvterm read.
std::uint32_t cube_rgb(int index) {
    constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
        const auto grey = static_cast<std::uint32_t>(8 + 10 * (index - 232));
        return grey << 16 | grey << 8 | grey;
    }
    const int i = index - 16;
    return static_cast<std::uint32_t>(levels[i / 36] << 16 | levels[i / 6 % 6] << 8 | levels[i % 6]);
}

int channel_distance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
        worst = std::max(worst, d < 0 ? -d : d);
    }
    return worst;
}

TEST(ColourMode, EveryPcColourReachesTheTerminal) {
    pc::Screen screen;
    for (int colour = 0; colour < 16; ++colour)
        screen.put(colour + 1, 1, pc::Cell{'X', pc::make_attribute(colour, colour & 7)});
    for (ColourMode mode : {ColourMode::truecolor, ColourMode::cube256}) {
        pc::testing::VtermScreen term(25, 80);
        pc::Renderer renderer(pc::RenderOptions{mode});
        term.feed(renderer.frame(screen));
        for (int colour = 0; colour < 16; ++colour) {
            const TerminalCell cell = term.cell(colour + 1, 1);
            const std::uint32_t want = pc::colour_rgb[static_cast<std::size_t>(colour)];
            if (mode == ColourMode::truecolor) {
                EXPECT_EQ(cell.fg, TerminalCell::rgb | static_cast<int>(want)) << "colour " << colour;
                EXPECT_EQ(cell.bg, TerminalCell::rgb | static_cast<int>(pc::colour_rgb[static_cast<std::size_t>(colour & 7)]));
            } else {
                // The cube is 40 levels apart at most near the PC's 0x55
                // and 0xAA: every colour within 10 of each channel.
                ASSERT_GE(cell.fg, 16) << "colour " << colour;
                EXPECT_LE(channel_distance(cube_rgb(cell.fg), want), 10) << "colour " << colour << " as " << cell.fg;
            }
        }
    }
}

}  // namespace
