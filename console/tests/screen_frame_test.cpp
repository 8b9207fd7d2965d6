// Tests of the tools' screen frame through the headless machine: the title
// box, the footer band and their colours by video mode and frame colour,
// the file-name prompt and the closing reset.
#include "console/screen_frame.h"

#include "console/keys.h"
#include "pc/headless/headless.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace console;
using pc::make_attribute;

// With L = 47 the box runs from column 2 to 52 and the cleared window from 1 to 53; the numbers in
// the title box test follow from this length.
constexpr const char* rekey_title = "O R V A N E L      I N D E X      C H A N G E R";  // 47 characters

struct FrameTest : ::testing::Test {
    // These variables belong to the whole program and outlive a test, so each test starts from a
    // green frame, an empty name and colour mode.
    void SetUp() override {
        reset_keys();
        frame_background = pc::green;
        file_name[0] = 0;
        mono_display = 0;
    }
};

TEST_F(FrameTest, VideoModesThatCountAsMonochrome) {
    // Runs past 17 so that the colour modes between and after the listed ones, such as 16 and 18,
    // are checked too.
    for (int mode = 0; mode < 20; ++mode) {
        const bool mono = mode == 4 || mode == 5 || mode == 6 || mode == 7 || mode == 10 || mode == 15 || mode == 17;
        EXPECT_EQ(is_monochrome_mode(mode), mono) << mode;
    }
    pc::HeadlessMachine hm(pc::HeadlessOptions{7});
    EXPECT_EQ(test_video_mode(), 1);
    EXPECT_EQ(mono_display, 1);
    // The same machine goes back to a colour mode, so the 1 stored just before has to be replaced.
    hm.machine().video().set_mode(3);
    EXPECT_EQ(test_video_mode(), 0);
}

TEST_F(FrameTest, TitleBoxAndFooterOfAGreenFrameInColour) {
    pc::HeadlessMachine hm;
    // A lone Enter ends the file-name prompt at once, which lets open_screen return with the frame
    // drawn.
    hm.script().bios_words({0x1C0D});
    hm.run([] { open_screen(rekey_title, "\n\n\r  Intro.", nullptr); });
    // The 47 characters of the title and a blank on either side make 49; the two corners bring the
    // row to 51 columns.
    const std::string line(49, '\xC4');
    EXPECT_EQ(hm.bytes(2, 1, 51), "\xDA" + line + "\xBF");
    EXPECT_EQ(hm.text(2, 2, 51), std::string("│ ") + rekey_title + " │");
    EXPECT_EQ(hm.bytes(2, 3, 51), "\xC0" + line + "\xD9");
    const auto frame = make_attribute(pc::dark_grey, pc::green);
    // Columns 1 and 53 lie in the window but outside the box, so only their background is checked
    // here; the full attribute is checked on the box alone.
    EXPECT_EQ(hm.background_mismatch(pc::Rect{1, 1, 53, 3}, pc::green), "") << "a window of 53 columns";
    EXPECT_EQ(hm.attribute_mismatch(pc::Rect{2, 1, 52, 3}, frame), "") << "the box from column 2 to 52";
    EXPECT_EQ(hm.attribute(54, 1), make_attribute(pc::light_grey, pc::black));
    EXPECT_EQ(hm.attribute_mismatch(pc::Rect{1, 23, 80, 25}, frame), "");
    EXPECT_EQ(hm.row(4), std::string(80, ' '));
}

TEST_F(FrameTest, MonochromeFramesAreDarkGreyOnLightGreyWhateverTheColour) {
    // In colour, green would give dark grey text and blue light grey, so equal results for both
    // show that the monochrome rule comes first.
    for (int colour : {pc::green, pc::blue}) {
        frame_background = static_cast<std::int16_t>(colour);
        pc::HeadlessMachine hm(pc::HeadlessOptions{7});
        hm.script().bios_words({0x1C0D});
        // SetUp left mono_display at 0, so on the first pass the grey frame appears only because
        // open_screen tests the video mode itself. The one-letter title gives a window of 7
        // columns and a box from 2 to 6.
        hm.run([] { open_screen("T", "", nullptr); });
        EXPECT_EQ(hm.background_mismatch(pc::Rect{1, 1, 7, 3}, pc::light_grey), "");
        EXPECT_EQ(hm.attribute_mismatch(pc::Rect{2, 1, 6, 3}, make_attribute(pc::dark_grey, pc::light_grey)), "");
        EXPECT_EQ(hm.attribute_mismatch(pc::Rect{1, 23, 80, 25}, make_attribute(pc::dark_grey, pc::light_grey)), "");
    }
}

TEST_F(FrameTest, FooterOfABlueFrameIsLightGreyOnBlueAndStaysCurrent) {
    pc::HeadlessMachine hm;
    draw_footer(pc::blue);
    EXPECT_EQ(hm.attribute_mismatch(pc::Rect{1, 23, 80, 25}, make_attribute(pc::light_grey, pc::blue)), "");
    // Row 22 is the last one above the band and must keep its colours.
    EXPECT_EQ(hm.attribute(1, 22), make_attribute(pc::light_grey, pc::black));
    EXPECT_EQ(hm.machine().window().window(), (pc::Rect{1, 23, 80, 25}));
    EXPECT_EQ(frame_text_colour(pc::cyan), pc::dark_grey);
}

TEST_F(FrameTest, NameFromTheCommandLineAsksForAKeyEscQuits) {
    // Esc and space both make open_screen return with the name taken; a caller learns that the
    // user wants to quit from last_scan alone, 1 against 0x39.
    for (std::uint16_t key : {std::uint16_t{0x011B}, std::uint16_t{0x3920}}) {
        pc::HeadlessMachine hm;
        // Queued ahead of the key, this step sees the screen while open_screen is still waiting.
        // After the key the work area is cleared and these texts are gone.
        hm.script().then([&] {
            EXPECT_EQ(hm.text(1, 7, 19), "  File : ACCOUNTS  ");
            EXPECT_EQ(hm.text(1, 9, 39), "  Press a key to continue. Esc to quit.");
        });
        hm.script().bios_words({key});
        const auto outcome = hm.run([] { open_screen("T", "", "ACCOUNTS"); });
        EXPECT_TRUE(outcome.returned());
        EXPECT_EQ(last_scan, key >> 8);
        EXPECT_STREQ(file_name, "ACCOUNTS");
        EXPECT_EQ(hm.row(7), std::string(80, ' ')) << "the work area is cleared";
        EXPECT_EQ(hm.cursor_shape(), pc::CursorShape::hidden);
    }
}

TEST_F(FrameTest, ANameFromTheCommandLineIsTakenWholeOrNotAtAll) {
    struct Case {
        std::size_t length;
        bool taken;
    };
    // 59 characters and the NUL just fill the 60 bytes, 60 characters are one too many, and 300
    // would run far past the end.
    for (const Case c : {Case{59, true}, Case{60, false}, Case{300, false}}) {
        // An old name is put in first, so that an empty file_name afterwards shows that the
        // refusal cleared it.
        std::strcpy(file_name, "OLD NAME");
        pc::HeadlessMachine hm;
        hm.script().bios_words({0x1C0D});
        const std::string name(c.length, 'n');
        // Starts as the opposite of the expected answer, so a run that never sets it fails the
        // test.
        bool result = !c.taken;
        hm.run([&] { result = open_screen("T", "", name.c_str()); });
        EXPECT_EQ(result, c.taken) << c.length;
        EXPECT_EQ(std::string(file_name), c.taken ? name : "") << "never cut: " << c.length;
        if (!c.taken) {
            // Compares all 60 bytes; the comparison above stops at the first NUL and would miss
            // remains of the old name behind it.
            EXPECT_EQ(std::string(file_name, file_name_size), std::string(file_name_size, '\0'));
        }
        EXPECT_EQ(last_scan, 0x1C) << "the key was waited for as with any name";
    }
}

TEST_F(FrameTest, PromptTakesTheTypedNameWithTheCursorShown) {
    pc::HeadlessMachine hm;
    hm.script().then([&] {
        EXPECT_EQ(hm.text(1, 7, 74), "  You can provide a command line parameter of the name of the Orvanel file");
        EXPECT_EQ(hm.text(1, 10, 34), "  Enter file name (Esc to quit) : ");
        // The prompt is 34 characters long, so typing starts in column 35.
        EXPECT_EQ(hm.cursor_column(), 35);
        EXPECT_EQ(hm.cursor_row(), 10);
        EXPECT_EQ(hm.cursor_shape(), pc::CursorShape::normal);
    });
    hm.script().bios_words({0x1E61, 0x3062, 0x1C0D});
    hm.run([] { open_screen("T", "", nullptr); });
    EXPECT_STREQ(file_name, "ab");
    EXPECT_EQ(last_scan, 0x1C);
    EXPECT_EQ(hm.cursor_shape(), pc::CursorShape::hidden);
}

TEST_F(FrameTest, EmptyNameAndEscAtThePrompt) {
    {
        pc::HeadlessMachine hm;
        hm.script().bios_words({0x1C0D});
        hm.run([] { open_screen("T", "", nullptr); });
        EXPECT_STREQ(file_name, "");
        EXPECT_EQ(last_scan, 28);
    }
    {
        pc::HeadlessMachine hm;
        // Esc does not empty the name, so a caller has to look at last_scan, not at file_name, to
        // see that the user quit.
        hm.script().bios_words({0x1E61, 0x011B});
        hm.run([] { open_screen("T", "", nullptr); });
        EXPECT_STREQ(file_name, "a") << "what was typed before Esc stays";
        EXPECT_EQ(last_scan, 1);
    }
}

TEST_F(FrameTest, CloseScreenLeavesAClearScreenForTheCommandLine) {
    pc::HeadlessMachine hm;
    auto& w = hm.machine().window();
    // Window, colours, text and cursor are all moved away from what close_screen should leave, so
    // that each check below has something to undo.
    w.set_window(10, 10, 20, 12);
    w.set_colours(pc::yellow, pc::red);
    w.write("text");
    hm.machine().video().hide_cursor();
    close_screen();
    EXPECT_EQ(hm.attribute_mismatch(pc::Screen::whole, make_attribute(pc::light_grey, pc::black)), "");
    EXPECT_EQ(hm.row(10), std::string(80, ' '));
    EXPECT_EQ(hm.cursor_shape(), pc::CursorShape::normal);
    EXPECT_EQ(hm.machine().window().window(), pc::Screen::whole);
}

}  // namespace
