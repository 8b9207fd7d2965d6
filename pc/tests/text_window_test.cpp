// Tests of window output on the screen model: wrapping, scrolling and the
// teletype controls inside a window, colours, clearing, cursor positions,
// saved rectangles; and of the console device that writes at the hardware
// cursor.
#include "pc/console_device.h"
#include "pc/cp437.h"
#include "pc/text_window.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pc::Cell;
using pc::Rect;
using pc::Screen;
using pc::TextWindow;

std::string row_text(const Screen& s, int row, int left = 1, int right = 80) {
    std::string out;
    for (int c = left; c <= right; ++c) out += static_cast<char>(s.at(c, row).ch);
    return out;
}

struct WindowTest : ::testing::Test {
    Screen screen;
    int bells = 0;
    TextWindow w{screen, [this] { ++bells; }};
};

TEST_F(WindowTest, TextWrapsAtTheRightEdgeAndScrollsInsideTheWindow) {
    // A window of 5 columns, 2 rows, with a frame of X around it that must stay.
    screen.fill(Screen::whole, Cell{'X', 0x07});
    ASSERT_TRUE(w.set_window(10, 5, 14, 6));
    w.clear();
    w.write("abcdefgh");
    EXPECT_EQ(row_text(screen, 5, 9, 15), "XabcdeX");
    EXPECT_EQ(row_text(screen, 6, 10, 14), "fgh  ");
    w.write("ij");  // fills the last row: the cursor moves on at once, so the window scrolls
    EXPECT_EQ(row_text(screen, 5, 10, 14), "fghij");
    EXPECT_EQ(row_text(screen, 6, 10, 14), "     ");
    EXPECT_EQ(w.column(), 1);
    EXPECT_EQ(w.row(), 2);
    EXPECT_EQ(row_text(screen, 4, 9, 15), "XXXXXXX") << "nothing outside the window moves";
    EXPECT_EQ(row_text(screen, 7, 9, 15), "XXXXXXX");
    EXPECT_EQ(screen.at(9, 5).ch, 'X');
    EXPECT_EQ(screen.at(15, 6).ch, 'X');
}

// Prose breaks at blanks: a word that would cross the edge starts the next
// row, the blank before it unwritten; a word that fills a row exactly stays
// on it; one longer than a row breaks at the edge.
TEST_F(WindowTest, WrappedTextBreaksAtBlanks) {
    ASSERT_TRUE(w.set_window(1, 1, 10, 8));
    w.clear();
    w.write_wrapped("key argument missing, tenletters wordlonger_than_a_row end");
    EXPECT_EQ(row_text(screen, 1, 1, 10), "key       ");
    EXPECT_EQ(row_text(screen, 2, 1, 10), "argument  ");
    EXPECT_EQ(row_text(screen, 3, 1, 10), "missing,  ");
    EXPECT_EQ(row_text(screen, 4, 1, 10), "tenletters");
    EXPECT_EQ(row_text(screen, 5, 1, 10), "wordlonger");
    EXPECT_EQ(row_text(screen, 6, 1, 10), "_than_a_ro");
    EXPECT_EQ(row_text(screen, 7, 1, 10), "w end     ");
    w.clear();
    w.write("ab ");  // output already on the row counts
    w.write_wrapped("cdefghij kl\r\n  m");
    EXPECT_EQ(row_text(screen, 1, 1, 10), "ab        ");
    EXPECT_EQ(row_text(screen, 2, 1, 10), "cdefghij  ");
    EXPECT_EQ(row_text(screen, 3, 1, 10), "kl        ");
    EXPECT_EQ(row_text(screen, 4, 1, 10), "  m       ") << "blanks after a line end are kept";
}

TEST_F(WindowTest, ControlCharactersActAsOnATeletype) {
    w.set_window(1, 1, 20, 5);
    w.clear();
    w.write("abc\ndef");  // line feed: next row, same column
    EXPECT_EQ(row_text(screen, 1, 1, 6), "abc   ");
    EXPECT_EQ(row_text(screen, 2, 1, 6), "   def");
    w.write("\rX");  // carriage return: column 1
    EXPECT_EQ(row_text(screen, 2, 1, 6), "X  def");
    w.write("\b\b\bY");  // backspace stops at column 1
    EXPECT_EQ(row_text(screen, 2, 1, 6), "Y  def");
    w.write("\a");
    EXPECT_EQ(bells, 1);
    EXPECT_EQ(row_text(screen, 2, 1, 6), "Y  def") << "the bell draws nothing";
    EXPECT_EQ(w.column(), 2);
    w.write("\n\n\r  next");  // the messages' own way to start: two rows down, column 1
    EXPECT_EQ(row_text(screen, 4, 1, 6), "  next");
}

TEST_F(WindowTest, LineFeedOnTheLastRowScrollsInTheCurrentColours) {
    w.set_window(1, 1, 10, 2);
    w.set_colours(pc::yellow, pc::blue);
    w.clear();
    w.write("top\n\rbottom");
    w.set_background(pc::red);
    w.write("\n");
    EXPECT_EQ(row_text(screen, 1, 1, 10), "bottom    ");
    EXPECT_EQ(row_text(screen, 2, 1, 10), "          ");
    EXPECT_EQ(screen.at(1, 2).attribute, pc::make_attribute(pc::yellow, pc::red));
    EXPECT_EQ(screen.at(1, 1).attribute, pc::make_attribute(pc::yellow, pc::blue));
}

TEST_F(WindowTest, ColoursClearingAndPositions) {
    w.set_text_colour(pc::white);
    w.set_background(8 + pc::green);  // backgrounds go modulo 8
    EXPECT_EQ(w.attribute(), pc::make_attribute(pc::white, pc::green));
    w.set_text_colour(pc::yellow | pc::blink);
    EXPECT_EQ(w.attribute(), 0x80 | pc::make_attribute(pc::yellow, pc::green));

    EXPECT_FALSE(w.set_window(5, 5, 4, 6)) << "empty";
    EXPECT_FALSE(w.set_window(70, 1, 81, 2)) << "off the screen";
    EXPECT_EQ(w.window(), Screen::whole);

    ASSERT_TRUE(w.set_window(11, 21, 20, 23));
    EXPECT_EQ(screen.cursor_column(), 11);
    EXPECT_EQ(screen.cursor_row(), 21);
    w.set_colours(pc::light_grey, pc::cyan);
    w.clear();
    for (int r = 21; r <= 23; ++r)
        for (int c = 11; c <= 20; ++c) ASSERT_EQ(screen.at(c, r), (Cell{' ', pc::make_attribute(7, 3)}));
    EXPECT_EQ(screen.at(10, 21).attribute, 0x07);

    w.move_to(4, 2);
    EXPECT_EQ(screen.cursor_column(), 14);
    EXPECT_EQ(screen.cursor_row(), 22);
    w.move_to(11, 1);  // outside the window: ignored
    EXPECT_EQ(w.column(), 4);
    EXPECT_EQ(w.row(), 2);

    w.write("abcdefg");
    w.move_to(6, 2);
    w.clear_to_line_end();
    EXPECT_EQ(row_text(screen, 22, 14, 20), "ab     ");
    EXPECT_EQ(w.column(), 6);
}

TEST_F(WindowTest, OutputStartsInsideTheWindowWhenTheCursorWasMovedOut) {
    w.set_window(30, 10, 40, 12);
    screen.set_cursor(1, 1);  // as a teletype or the video service may leave it
    w.write("in");
    EXPECT_EQ(row_text(screen, 10, 30, 31), "in");
    EXPECT_EQ(screen.at(1, 1).ch, ' ');
}

TEST_F(WindowTest, PrintFormatsLikePrintf) {
    w.print("%3d|%-4s|%c%%", 7, "ab", 'z');
    EXPECT_EQ(row_text(screen, 1, 1, 12), "  7|ab  |z% ");
    const std::string long_text(700, 'q');  // longer than any small buffer
    w.set_window(1, 2, 80, 25);
    w.print("%s!", long_text.c_str());
    EXPECT_EQ(screen.at(60, 10).ch, 'q');   // 700 = 8 full rows and 60 columns
    EXPECT_EQ(screen.at(61, 10).ch, '!');
}

TEST_F(WindowTest, SavedRectanglesComeBackWhereTheyWereOrElsewhere) {
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) screen.put(c, r, Cell{static_cast<std::uint8_t>('A' + (c + r) % 26), static_cast<std::uint8_t>(r)});
    const Screen before = screen;
    const pc::SavedArea saved = w.save(Rect{28, 12, 59, 15});
    ASSERT_FALSE(saved.empty());
    w.set_window(28, 12, 59, 16);  // a box drawn into a window one row taller
    w.set_colours(pc::light_grey, pc::red);
    w.clear();
    w.write(pc::cp437("┌──────────────────────────────┐"));
    w.restore(saved);
    for (int r = 1; r <= 15; ++r)
        for (int c = 1; c <= 80; ++c) ASSERT_EQ(screen.at(c, r), before.at(c, r)) << c << "," << r;

    w.restore_at(78, 24, saved);  // clipped at the screen's edges
    EXPECT_EQ(screen.at(78, 24), before.at(28, 12));
    EXPECT_EQ(screen.at(80, 25), before.at(30, 13));

    EXPECT_TRUE(w.save(Rect{0, 1, 5, 5}).empty());
    EXPECT_TRUE(w.save(Rect{5, 5, 4, 5}).empty());
    w.restore(pc::SavedArea{});  // nothing saved, nothing changes
}

// ---- The console device: standard output at the hardware cursor ----

struct ConsoleTest : ::testing::Test {
    Screen screen;
    int bells = 0;
    pc::ConsoleDevice con{screen, {[this] { ++bells; }, {}, {}, {}}};
};

TEST_F(ConsoleTest, WritesWhereWindowOutputStoppedInTheColoursThere) {
    TextWindow w(screen);
    w.set_window(1, 5, 80, 19);
    w.set_colours(pc::light_grey, pc::blue);
    w.clear();
    w.write("Enter file name : ");
    con.write("ab");
    EXPECT_EQ(row_text(screen, 5, 1, 20), "Enter file name : ab");
    EXPECT_EQ(screen.at(19, 5).attribute, pc::make_attribute(pc::light_grey, pc::blue));
    con.write("\b \b");  // rub out
    EXPECT_EQ(row_text(screen, 5, 19, 20), "a ");
    EXPECT_EQ(screen.cursor_column(), 20);
    w.write("x");  // window output goes on from where the echo left the cursor
    EXPECT_EQ(row_text(screen, 5, 19, 20), "ax");
}

TEST_F(ConsoleTest, WrapsAtColumn80ScrollsTheWholeScreenAndEndsLinesCrLf) {
    screen.put(1, 1, Cell{'T', 0x07});
    screen.set_cursor(79, 25);
    con.write("xyz");
    EXPECT_EQ(screen.at(1, 1).ch, ' ') << "the top row scrolled away";
    EXPECT_EQ(row_text(screen, 24, 79, 80), "xy");
    EXPECT_EQ(screen.at(1, 25).ch, 'z');
    con.write("\n1");
    EXPECT_EQ(row_text(screen, 25, 1, 2), "1 ");
    con.write("\a\b\b\b");
    EXPECT_EQ(bells, 1);
    EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(ConsoleInput, ExtendedKeysComeAsZeroThenTheScanCode) {
    Screen screen;
    std::vector<std::uint16_t> keys = {0x1E61, 0x4800};
    pc::ConsoleDevice con(screen, {{}, {}, [&] {
                                       auto k = keys.front();
                                       keys.erase(keys.begin());
                                       return k;
                                   },
                                   [&] { return !keys.empty(); }});
    EXPECT_EQ(con.read_char(), 'a');
    EXPECT_EQ(con.read_char(), 0);
    EXPECT_TRUE(con.char_waiting()) << "the scan code is still to come";
    EXPECT_EQ(con.read_char(), 0x48);
    EXPECT_FALSE(con.char_waiting());
}

// ---- The model itself ----

TEST(ScreenModel, ScrollsUpAndDownInsideARectangle) {
    Screen s;
    for (int r = 1; r <= 5; ++r) s.put(1, r, Cell{static_cast<std::uint8_t>('0' + r), 0x07});
    s.scroll(Rect{1, 2, 1, 4}, 1, 0x17);
    EXPECT_EQ(row_text(s, 1, 1, 1) + row_text(s, 2, 1, 1) + row_text(s, 3, 1, 1) + row_text(s, 4, 1, 1) + row_text(s, 5, 1, 1), "134 5");
    EXPECT_EQ(s.at(1, 4).attribute, 0x17);
    s.scroll(Rect{1, 2, 1, 4}, -2, 0x07);
    EXPECT_EQ(row_text(s, 2, 1, 1) + row_text(s, 3, 1, 1) + row_text(s, 4, 1, 1), "  3");
    s.scroll(Rect{1, 1, 1, 5}, 9, 0x07);
    EXPECT_EQ(row_text(s, 5, 1, 1), " ");
}

TEST(ScreenModel, VersionCountsRealChangesOnly) {
    Screen s;
    const auto v = s.version();
    s.put(1, 1, Cell{});  // the same as before
    s.set_cursor(1, 1);
    s.put(0, 1, Cell{'x', 7});  // off the screen
    EXPECT_EQ(s.version(), v);
    s.put(1, 1, Cell{'x', 7});
    EXPECT_GT(s.version(), v);
}

}  // namespace
