// look's colours as kitty shows them: kitty says it has 24-bit colour
// (COLORTERM=truecolor), so the screen must come in the PC palette's own
// RGB values, not in kitty's 16-colour palette (where the PC brown would be
// kitty's yellow). A picture of kitty's window is read from its X server
// and blank cells of known colours are compared with the palette. Skips
// where kitty cannot run.
#include "pc/palette.h"
#include "pc/screen.h"
#include "pc/testing/kitty_terminal.h"
#include "pc/testing/x_picture.h"

#include <gtest/gtest.h>

namespace {

using pc::testing::KittyTerminal;

TEST(LookColoursInKitty, BlankCellsShowThePcPalette) {
    pc::testing::KittySettings settings;
    settings.program = {LOOK_PATH};
    settings.ready_text = "Enter a keyboard combination";
    settings.changing_rows = {23};  // the clock
    KittyTerminal kitty(settings);
    if (!kitty.cannot_run().empty()) GTEST_SKIP() << "kitty cannot run here: " << kitty.cannot_run();
    ASSERT_EQ(kitty.problem(), "");
    kitty.settled_screen([](const pc::testing::TextScreen& s) { return s.text(15, 24, 17) == "Enhanced keyboard"; });

    const auto picture = pc::testing::window_picture(kitty.display(), kitty.visible_window());
    ASSERT_TRUE(picture.has_value()) << "no picture of kitty's window";
    ASSERT_GE(picture->width, 80);
    ASSERT_GE(picture->height, 25);
    const double cell_width = picture->width / 80.0, cell_height = picture->height / 25.0;
    struct Blank {
        int column, row;
        pc::Colour background;
    };
    // Cells look leaves blank: the band at the top, inside the key frame,
    // inside the clock's box.
    const Blank blanks[] = {{1, 1, pc::cyan}, {10, 6, pc::blue}, {30, 10, pc::blue}, {4, 22, pc::brown}};
    for (const Blank& b : blanks) {
        const int x = static_cast<int>((b.column - 0.5) * cell_width), y = static_cast<int>((b.row - 0.5) * cell_height);
        const std::uint32_t got = picture->at(x, y), want = pc::colour_rgb[b.background];
        EXPECT_LE(pc::testing::channel_distance(got, want), 2)
            << "cell (" << b.column << "," << b.row << ") is #" << std::hex << got << ", the PC's #" << want;
    }
}

}  // namespace
