// Tests of the viewer's screen and start-up: the title box, the colours
// chosen by the video mode, the introduction of examples, where the page
// file is found, and the failure to open it.
#include "viewer/tests/viewer_harness.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace viewer_test {
namespace {

namespace fs = std::filesystem;

class ScreenTest : public ViewerTest {};

// Page 0 with one screen and no options, for tests that look at what surrounds the page and not at
// the page itself.
const std::vector<FixturePage> one_page{{0, {}, {" The first page"}}};

TEST_F(ScreenTest, ManualTitleBoxSitsInColumnsOneToFiftyFive) {
    write_page_file("manualp", one_page);
    script().then([&] {
        // The title has 49 characters and a blank on each side, so the rule is 51 long. Two
        // corners and an outer blank at each end make 55 columns. 0xC4 is the horizontal line in
        // code page 437.
        const std::string rule(49 + 2, '\xC4');
        EXPECT_EQ(hm().text_mismatch(1, 1, {" ┌" + pc::cp437_to_utf8(rule) + "┐ ",
                                            " │ O R V A N E L      T O O L B O X      M A N U A L │ ",
                                            " └" + pc::cp437_to_utf8(rule) + "┘ "}),
                  "");
        const std::uint8_t frame = pc::make_attribute(pc::light_grey, pc::blue);
        // The background is checked over all 55 columns, but the full attribute only over columns
        // 2-54: the text colour of the outer blanks cannot be seen and is left open.
        EXPECT_EQ(hm().background_mismatch(pc::Rect{1, 1, 55, 3}, pc::blue), "");
        EXPECT_EQ(hm().attribute_mismatch(pc::Rect{2, 1, 54, 3}, frame), "");
        // The first column to the right of the window, which must have kept the colours of the
        // page area.
        EXPECT_EQ(hm().attribute(56, 1), pc::make_attribute(pc::light_grey, pc::black));
        EXPECT_EQ(hm().attribute_mismatch(pc::Rect{1, 25, 80, 25}, frame), "");
        EXPECT_EQ(hm().attribute(1, 5), pc::make_attribute(pc::light_grey, pc::black));
        EXPECT_EQ(trimmed(hm().row(4)), "") << "row 4 is never written";
        EXPECT_EQ(hm().cursor_shape(), pc::CursorShape::hidden);
    });
    EXPECT_TRUE(run_manual().script_used_up());
}

// One start of a program in one video mode, with the colours its title box and status line must
// have. `name` becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
struct ColourCase {
    const char* name;
    int mode;
    bool manual;
    int frame_text, frame_background;
};

class ColourTest : public ViewerTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourTest, FrameColoursFollowTheDisplayInManualOnly) {
    const ColourCase& c = GetParam();
    // Makes a new machine, so it has to come before the first use of script().
    use_video_mode(c.mode);
    write_page_file(c.manual ? "manualp" : "examples", one_page);
    // examples waits for a key at its introduction. The key takes it to the first page, where both
    // programs can be checked alike.
    if (!c.manual) script().bios_words({key_space});
    script().then([&] {
        const std::uint8_t frame = pc::make_attribute(c.frame_text, c.frame_background);
        EXPECT_EQ(hm().attribute(3, 2), frame) << "title box";
        EXPECT_EQ(hm().background(1, 1), c.frame_background) << "title window";
        EXPECT_EQ(hm().attribute(40, 25), frame) << "status line";
        // The page area is the same in every case: only the frame follows the display.
        EXPECT_EQ(hm().attribute(1, 6), pc::make_attribute(pc::light_grey, pc::black)) << "page area";
    });
    EXPECT_TRUE(run(c.manual ? viewer::manual_config : viewer::examples_config).script_used_up());
}

// manual keeps light grey on blue in modes 2 and 3 and turns dark grey on light grey in 4, 6 and
// 7. examples stays blue even in mode 7, because its frame_follows_display is false.
INSTANTIATE_TEST_SUITE_P(
    Modes, ColourTest,
    ::testing::Values(ColourCase{"ManualColour", 3, true, pc::light_grey, pc::blue},
                      ColourCase{"ManualBlackAndWhiteText", 2, true, pc::light_grey, pc::blue},
                      ColourCase{"ManualMonochrome", 7, true, pc::dark_grey, pc::light_grey},
                      ColourCase{"ManualGraphics4", 4, true, pc::dark_grey, pc::light_grey},
                      ColourCase{"ManualGraphics6", 6, true, pc::dark_grey, pc::light_grey},
                      ColourCase{"ExamplesColour", 3, false, pc::light_grey, pc::blue},
                      ColourCase{"ExamplesMonochrome", 7, false, pc::light_grey, pc::blue}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, ExamplesShowsItsIntroductionOverTheFooterBandThenItsFirstPage) {
    write_page_file("examples", one_page);
    script()
        .then([&] {
            // The box takes 40 columns: a title of 34 characters, two inner blanks, two frame
            // lines and two outer blanks. The 41st column is read to see that nothing follows it.
            EXPECT_EQ(hm().text(1, 2, 41), " │ O R V A N E L      E X A M P L E S │  ");
            EXPECT_EQ(hm().background_mismatch(pc::Rect{1, 1, 40, 3}, pc::blue), "");
            EXPECT_EQ(page_row(1), " This program has been designed to display some useful examples of Pascal");
            EXPECT_EQ(page_row(4), " They have all been written with Borland's Turbo Pascal in mind.");
            EXPECT_EQ(page_row(13), " Press any key when you are ready to continue.");
            const std::uint8_t band = pc::make_attribute(pc::light_grey, pc::blue);
            // During the introduction the band covers rows 23-25. Row 23 must be back to light
            // grey on black once the first page is shown.
            EXPECT_EQ(hm().attribute_mismatch(pc::Rect{1, 23, 80, 25}, band), "");
        })
        .bios_words({key_space})
        .then([&] {
            EXPECT_EQ(page_row(1), " The first page");
            // The introduction had text in this row and the first page has none, so a blank here
            // shows that the old text was cleared.
            EXPECT_EQ(page_row(13), "");
            EXPECT_EQ(hm().attribute(1, 23), pc::make_attribute(pc::light_grey, pc::black));
        });
    EXPECT_TRUE(run_examples().script_used_up());
}

TEST_F(ScreenTest, ManualWithoutItsPageFileSaysSoAndEnds) {
    script()
        .then([&] {
            // The message begins with "\n\n\r", which puts it in the third row of the page area.
            EXPECT_EQ(page_row(3), "CAN'T OPEN MANUAL");
            EXPECT_EQ(status(), " Press any key to exit");
        })
        .bios_words({key_space});
    // The key ends the program, so the run must end by the viewer's return and not by the end of
    // the script. Before returning, the viewer clears the screen and gives the cursor back.
    EXPECT_TRUE(run_manual().returned());
    EXPECT_EQ(hm().screen_text().find_first_not_of(" \n"), std::string::npos);
    EXPECT_EQ(hm().cursor_shape(), pc::CursorShape::normal);
}

TEST_F(ScreenTest, ExamplesShowsItsIntroductionEvenWithoutItsPageFile) {
    // The file is missed only after the introduction, so this run needs two keys: one to go on and
    // one to leave the message.
    script()
        .then([&] { EXPECT_EQ(page_row(13), " Press any key when you are ready to continue."); })
        .bios_words({key_space})
        .then([&] {
            EXPECT_EQ(page_row(3), "CAN'T OPEN EXAMPLES");
            EXPECT_EQ(status(), " Press any key to exit");
        })
        .bios_words({key_space});
    EXPECT_TRUE(run_examples().returned());
}

// The page file is taken from the current directory first, then from beside
// the program, then from share/orvanel under the prefix the program is in.
TEST_F(ScreenTest, PageFileIsFoundInTheCurrentDirectoryThenBesideTheProgramThenInTheDataDirectory) {
    // The program path is bin/manual in the scratch directory, so the prefix is the scratch
    // directory itself and the data directory is share/orvanel in it.
    fs::create_directories("bin");
    fs::create_directories("share/orvanel");
    // Runs manual once on the same machine, checks its first row and leaves with <Esc>.
    const auto shows = [&](const char* expected) {
        script().then([&, expected] { EXPECT_EQ(page_row(1), expected); }).bios_words({key_esc});
        EXPECT_TRUE(run_manual().returned());
        EXPECT_TRUE(script().used_up());
    };
    {
        // The places are filled from the last one searched to the first. The earlier files stay
        // where they are, so each run shows that the new place wins over those behind it.
        const ScopedCurrentDirectory in("share/orvanel");
        write_page_file("manualp", {{0, {}, {" Data directory"}}});
    }
    shows(" Data directory");
    {
        const ScopedCurrentDirectory in("bin");
        write_page_file("manualp", {{0, {}, {" Beside the program"}}});
    }
    shows(" Beside the program");
    write_page_file("manualp", {{0, {}, {" Current directory"}}});
    shows(" Current directory");
}

TEST_F(ScreenTest, APageFileDeepInTheTreeIsOpenedThoughItsPathIsLongerThanTheEngineKeeps) {
    const fs::path deep = fs::path("a-directory-with-a-long-name") / "and-another-one-inside-it" / "bin";
    fs::create_directories(deep);
    {
        const ScopedCurrentDirectory in(deep);
        write_page_file("manualp", {{0, {}, {" Far away"}}});
    }
    const std::string program = (scratch_.path() / deep / "manual").string();
    // Guards the condition the test depends on. The part of the path below the scratch directory
    // already has 65 characters, so it holds wherever the temporary directory is.
    ASSERT_GT(program.size(), 59u);
    script().then([&] { EXPECT_EQ(page_row(1), " Far away"); }).bios_words({key_esc});
    // Calls run_viewer directly, since run_manual would pass the usual program path. The current
    // directory has no page file, so it must be found beside the program.
    EXPECT_TRUE(hm().run([&] { return viewer::run_viewer(viewer::manual_config, program); }).returned());
}

TEST_F(ScreenTest, ADoubledPercentSignShowsAsOne) {
    // Pairs are replaced from left to right and a single sign is kept: "100%%" gives "100%", "50%"
    // stays and "%%%%" gives "%%".
    write_page_file("manualp", {{0, {}, {" 100%% sure, 50% so, %%%%"}}});
    script().then([&] { EXPECT_EQ(page_row(1), " 100% sure, 50% so, %%"); });
    EXPECT_TRUE(run_manual().script_used_up());
}

TEST_F(ScreenTest, ScreenTextActsAsOnATeletypeAndWrapsAtColumnEighty) {
    // Line ends, a backspace, a bell; a line of 85 characters goes on in the
    // next row.
    write_page_file("manualp", {{0, {}, {"ab\bc\r\n\adef\r\n" + std::string(80, '-') + "tail"}}});
    script().then([&] {
        // The backspace steps back onto the b and the c overwrites it.
        EXPECT_EQ(page_row(1), "ac");
        // The bell before "def" beeps but takes no column.
        EXPECT_EQ(page_row(2), "def");
        EXPECT_EQ(page_row(3), std::string(80, '-'));
        // No line end follows the 80 dashes: the full row alone moves "tail" to the next one.
        EXPECT_EQ(page_row(4), "tail");
        EXPECT_EQ(hm().beeps(), 1);
    });
    EXPECT_TRUE(run_manual().script_used_up());
}

}  // namespace
}  // namespace viewer_test
