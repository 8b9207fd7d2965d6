// Tests of the terminal renderer: its bytes go through a real terminal
// emulator (libvterm) and every cell must come back as the model holds it.
#include "pc/terminal/renderer.h"

#include "pc/cp437.h"
#include "pc/testing/vterm_screen.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using pc::Cell;
using pc::Renderer;
using pc::Screen;
using pc::testing::VtermScreen;

// PC colour numbers as the terminal's indexed colours (PC blue 1 is ANSI 4).
int indexed(int pc_colour) { return pc::ansi_colour(pc_colour) + (pc_colour >= 8 ? 8 : 0); }

// "" when the emulator shows every cell of the model, glyph and colours.
std::string mismatch(const Screen& screen, const VtermScreen& term) {
    // Cells are counted from 1, and the first one that differs ends the search. An emulator larger
    // than the model does no harm, as columns past 80 and rows past 25 are not looked at here.
    for (int row = 1; row <= Screen::rows; ++row)
        for (int column = 1; column <= Screen::columns; ++column) {
            const Cell& want = screen.at(column, row);
            const auto got = term.cell(column, row);
            // Attribute 0x1E, yellow on blue, holds text colour 14 and background 1, which become
            // 3 + 8 = 11 and 4. A terminal default reads as -1 and so would not match.
            const int fg = indexed(pc::text_colour_of(want.attribute));
            const int bg = indexed(pc::background_of(want.attribute));
            // The masked blink bit goes through bool() because its raw value is a bit mask, not
            // the 1 that a true flag compares equal to.
            if (got.ch != pc::cp437_to_unicode(want.ch) || got.fg != fg || got.bg != bg ||
                got.blink != bool(want.attribute & pc::blink))
                return "cell (" + std::to_string(column) + "," + std::to_string(row) + ") byte " +
                       std::to_string(want.ch) + " attribute " + std::to_string(want.attribute) + ": terminal has U+" +
                       std::to_string(static_cast<unsigned>(got.ch)) + " fg " + std::to_string(got.fg) + " bg " +
                       std::to_string(got.bg);
        }
    // Callers compare the result with "", so a failing test prints the cell that went wrong.
    return "";
}

// Every byte and every attribute somewhere on the screen.
Screen every_glyph_and_colour() {
    Screen screen;
    // 7 shares no factor with 256, so any 256 cells in a row hold every byte and every attribute
    // once, and the 2000 cells repeat that more than seven times. Cell i = 300 lands at column 61,
    // row 4, with byte 44 and attribute 2100 % 256 = 52.
    for (int i = 0; i < Screen::columns * Screen::rows; ++i)
        screen.put(i % Screen::columns + 1, i / Screen::columns + 1,
                   Cell{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>((i * 7) % 256)});
    return screen;
}

TEST(Renderer, FirstFrameShowsEveryGlyphInItsColours) {
    const Screen screen = every_glyph_and_colour();
    VtermScreen term(25, 80);
    Renderer renderer;
    term.feed(renderer.frame(screen));
    EXPECT_EQ(mismatch(screen, term), "");
}

// The terminal's default background need not be black, so an explicit 0 must arrive and not the -1
// of a default. The two opposite corners stand for the whole screen.
TEST(Renderer, BlackBackgroundIsSentAsBlackNotAsTheDefault) {
    Screen screen;  // all light grey on black
    VtermScreen term(25, 80);
    Renderer renderer;
    term.feed(renderer.frame(screen));
    EXPECT_EQ(term.cell(1, 1).bg, 0);
    EXPECT_EQ(term.cell(80, 25).bg, 0);
    EXPECT_EQ(term.cell(40, 12).fg, 7);
}

TEST(Renderer, LaterFramesSendOnlyWhatChanged) {
    Screen screen = every_glyph_and_colour();
    VtermScreen term(25, 80);
    Renderer renderer;
    term.feed(renderer.frame(screen));
    // The renderer compares with the frame it returned last, so each returned string must reach
    // the terminal before the next one makes sense.
    EXPECT_EQ(renderer.frame(screen), "") << "nothing changed, nothing sent";

    // This cell held byte 151 before (i = 919), so both its glyph and its colours really change.
    screen.put(40, 12, Cell{'X', pc::make_attribute(pc::yellow, pc::red)});
    const std::string one_cell = renderer.frame(screen);
    // A full repaint would need at least one byte for each of the 2000 cells, so this bound leaves
    // room only for a cursor move, the colours and the glyph.
    EXPECT_LT(one_cell.size(), 48u);
    term.feed(one_cell);
    EXPECT_EQ(mismatch(screen, term), "");
}

TEST(Renderer, RandomEditsKeepTheTerminalInStepWithTheModel) {
    // The fixed seed repeats the same edits on each run, so a failing frame number can be looked
    // into again.
    std::mt19937 random(20240601);
    Screen screen;
    VtermScreen term(25, 80);
    Renderer renderer;
    for (int frame = 0; frame < 200; ++frame) {
        // Zero edits is a wanted case: the frame then has at most a cursor move to send.
        const int edits = std::uniform_int_distribution<int>(0, 40)(random);
        for (int e = 0; e < edits; ++e) {
            // Runs of cells in one attribute, as text output makes them.
            const int row = std::uniform_int_distribution<int>(1, 25)(random);
            const int column = std::uniform_int_distribution<int>(1, 80)(random);
            const int length = std::uniform_int_distribution<int>(1, 12)(random);
            const auto attribute = static_cast<std::uint8_t>(random() % 256);
            // A run stops at the right edge instead of wrapping: column 75 with length 12 fills
            // only columns 75 to 80.
            for (int c = column; c < column + length && c <= 80; ++c)
                screen.put(c, row, Cell{static_cast<std::uint8_t>(random() % 256), attribute});
        }
        screen.set_cursor(static_cast<int>(random() % 80) + 1, static_cast<int>(random() % 25) + 1);
        term.feed(renderer.frame(screen));
        // Each frame builds on what the terminal already shows, so the test stops at the first
        // difference; later ones would only follow from it.
        ASSERT_EQ(mismatch(screen, term), "") << "frame " << frame;
        ASSERT_EQ(term.cursor_column(), screen.cursor_column());
        ASSERT_EQ(term.cursor_row(), screen.cursor_row());
    }
}

TEST(Renderer, CursorFollowsTheModelsPlaceAndShape) {
    Screen screen;
    VtermScreen term(25, 80);
    Renderer renderer;
    screen.set_cursor(10, 5);
    term.feed(renderer.frame(screen));
    EXPECT_EQ(term.cursor_column(), 10);
    EXPECT_EQ(term.cursor_row(), 5);
    EXPECT_TRUE(term.cursor_visible());
    // No shape has been set yet, so this is the one a new Screen starts with.
    EXPECT_EQ(term.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);

    // No cell changes here, so the frame has to carry a change of the cursor alone.
    screen.set_cursor_shape(pc::CursorShape::hidden);
    term.feed(renderer.frame(screen));
    EXPECT_FALSE(term.cursor_visible());

    screen.set_cursor_shape(pc::CursorShape::solid);
    // Drawing at column 1, row 1 moves the terminal's own cursor there, so the column check below
    // proves that the frame puts it back at 10.
    screen.put(1, 1, Cell{'a', 0x07});
    term.feed(renderer.frame(screen));
    EXPECT_TRUE(term.cursor_visible());
    EXPECT_EQ(term.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
    EXPECT_EQ(term.cursor_column(), 10);
}

TEST(Renderer, SmallTerminalGetsAMessageUntilItGrows) {
    Screen screen = every_glyph_and_colour();
    VtermScreen term(20, 60);
    Renderer renderer;
    // Mind the order: set_terminal_size takes columns first, while VtermScreen and its resize take
    // rows first.
    renderer.set_terminal_size(60, 20);
    term.feed(renderer.frame(screen));
    const std::u32string first = term.row_text(1);
    EXPECT_NE(first.find(U"at least 80 x 25"), std::u32string::npos);
    EXPECT_EQ(renderer.frame(screen), "") << "the message is sent once";

    // Emulator and renderer must both know the new size before the next frame. The model itself
    // has not changed, yet all of it must be sent, since only the message was shown so far.
    term.resize(30, 100);
    renderer.set_terminal_size(100, 30);
    term.feed(renderer.frame(screen));
    EXPECT_EQ(mismatch(screen, term), "");
    EXPECT_EQ(term.cell(81, 1).ch, U' ') << "the message is gone beside the screen";
}

TEST(Renderer, TheSmallTerminalMessageWrapsToFitWholeWords) {
    const Screen screen = every_glyph_and_colour();
    // The pairs are columns, then rows. At 20 x 5 the 93 characters just fit, broken into rows of
    // 20, 20, 20, 19 and 10; 79 x 24 is one short both ways.
    for (const auto& [columns, rows] : {std::pair{20, 5}, std::pair{33, 7}, std::pair{79, 24}}) {
        SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
        VtermScreen term(rows, columns);
        Renderer renderer;
        renderer.set_terminal_size(columns, rows);
        term.feed(renderer.frame(screen));
        std::string joined;
        for (int row = 1; row <= rows; ++row) {
            std::string line = term.row_utf8(row);
            // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
            // line is erased and the row is skipped below.
            line.erase(line.find_last_not_of(' ') + 1);
            if (line.empty()) continue;
            EXPECT_NE(line.front(), ' ') << "row " << row << " starts a word at its first column";
            // One space stands for each line break, so a word cut across two rows would come back
            // with a space inside it and fail the comparison.
            joined += (joined.empty() ? "" : " ") + line;
        }
        EXPECT_EQ(joined, "This program needs a terminal of at least 80 x 25; this one is " + std::to_string(columns) +
                              " x " + std::to_string(rows) + ". Please make it larger.");
    }
}

TEST(Renderer, ATinyTerminalGetsTheShortestMessageThatFits) {
    VtermScreen term(2, 12);
    Renderer renderer;
    renderer.set_terminal_size(12, 2);
    term.feed(renderer.frame(Screen{}));
    // "Needs 80 x 25." has 14 characters and the row 12, so "25." moves down. row_utf8 keeps the
    // trailing blanks, hence the padding.
    EXPECT_EQ(term.row_utf8(1), "Needs 80 x  ");
    EXPECT_EQ(term.row_utf8(2), "25.         ");
}

TEST(Renderer, WithoutColoursBrightBackgroundsShowReversed) {
    Screen screen;
    screen.put(1, 1, Cell{'F', pc::make_attribute(pc::dark_grey, pc::light_grey)});  // monochrome frame
    screen.put(2, 1, Cell{'W', pc::make_attribute(pc::white, pc::red)});
    screen.put(3, 1, Cell{'n', pc::make_attribute(pc::light_grey, pc::blue)});
    // Reversed or in default colours this letter would become readable, so a space must be sent in
    // its place.
    screen.put(4, 1, Cell{'h', pc::make_attribute(pc::black, pc::black)});  // hidden text
    VtermScreen term(25, 80);
    Renderer renderer(pc::RenderOptions{pc::ColourMode::none});
    term.feed(renderer.frame(screen));
    const auto frame = term.cell(1, 1), bright = term.cell(2, 1), plain = term.cell(3, 1), hidden = term.cell(4, 1);
    EXPECT_TRUE(frame.reverse);
    EXPECT_FALSE(bright.reverse);
    EXPECT_TRUE(bright.bold);
    EXPECT_FALSE(plain.reverse || plain.bold);
    EXPECT_EQ(hidden.ch, U' ');
    // Without colours both stay at the terminal's defaults, read as -1; only reverse and bold tell
    // the cells apart.
    for (const auto& c : {frame, bright, plain}) {
        EXPECT_EQ(c.fg, -1);
        EXPECT_EQ(c.bg, -1);
    }
}

}  // namespace
