// look in kitty, which speaks the kitty keyboard protocol: Shift, Ctrl and
// Alt pressed alone light their indicators with the side, releasing them
// clears them, and the lock indicators follow the keyboard. kitty runs on a
// private X server, xdotool types the keys, and the screen is read back
// after each step. Skips where kitty cannot run.
#include "real_terminal.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using look::testing::code_points;
using look::testing::output_of;
using look::testing::utf8;

// One screen as kitty shows it, rows of glyphs.
struct Screen {
    std::vector<std::u32string> rows;

    // `width` glyphs from (column, row), 1-based; blanks past a row's end.
    std::string text(int column, int row, int width) const {
        std::u32string cut;
        const std::u32string line = row >= 1 && row <= static_cast<int>(rows.size()) ? rows[row - 1] : U"";
        for (int c = column; c < column + width; ++c)
            cut += c - 1 < static_cast<int>(line.size()) ? line[c - 1] : U' ';
        return utf8(cut);
    }
    // The five columns of an indicator (CTRL 7, ALT 13, SHIFT 19), rows 6-9.
    std::vector<std::string> indicator(int column) const {
        std::vector<std::string> out;
        for (int row = 6; row <= 9; ++row) out.push_back(text(column, row, 5));
        return out;
    }
    std::string dump() const {
        std::string out;
        for (const auto& r : rows) out += utf8(r) + "\n";
        return out;
    }

};

struct KittyRun {
    int status = -1;
    std::string output;
    std::vector<Screen> screens;
};

KittyRun run_in_kitty(const std::vector<std::string>& actions) {
    std::string command = std::string("'") + KITTY_SCRIPT_PATH + "' '" + LOOK_PATH + "'";
    for (const auto& a : actions) command += " '" + a + "'";
    KittyRun run;
    run.output = output_of(command, &run.status);

    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "--- screen") run.screens.emplace_back();
        else if (!run.screens.empty()) run.screens.back().rows.push_back(code_points(line));
    }
    return run;
}

const std::vector<std::string> blank(4, "     ");

TEST(LookInKitty, ModifiersAloneAreLiveWithTheirSidesAndLocksFollow) {
    const KittyRun run = run_in_kitty({
        "screen",                                    // 0: start
        "keydown 50", "screen", "keyup 50", "screen",  // 1, 2: left Shift
        "keydown 62", "screen", "keyup 62", "screen",  // 3, 4: right Shift
        "keydown 37", "keydown 105", "screen",        // 5: both Ctrls
        "keyup 37", "screen", "keyup 105", "screen",  // 6, 7
        "keydown 64", "screen", "keyup 64",           // 8: left Alt
        "keydown 108", "screen", "keyup 108",         // 9: right Alt
        "key a", "screen",                            // 10
        "keydown 62", "key a", "keyup 62", "screen",  // 11: right Shift with a, Shift up after
        "key 77", "screen", "key 66", "screen",       // 12, 13: Num Lock on, Caps Lock on
        "key 77", "key 66", "screen",                 // 14: both off
        "keydown 64", "key 85", "key 84", "keyup 64", "screen",  // 15: Alt, keypad 6, 5
        "key 107", "screen", "key Escape", "screen",  // 16, 17: Print Screen and back
        "key Escape", "screen", "key y",              // 18: the question; the end
    });
    if (run.status == 77) GTEST_SKIP() << "kitty cannot run here: " << run.output;
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(run.screens.size(), 19u) << run.output;
    const auto& s = run.screens;

    EXPECT_EQ(s[0].text(15, 24, 17), "Enhanced keyboard") << s[0].dump();
    EXPECT_EQ(s[1].indicator(19), (std::vector<std::string>{"     ", "     ", "LEFT ", "SHIFT"})) << s[1].dump();
    EXPECT_EQ(s[2].indicator(19), blank) << "released\n" << s[2].dump();
    EXPECT_EQ(s[3].indicator(19), (std::vector<std::string>{"     ", "     ", "RIGHT", "SHIFT"})) << s[3].dump();
    EXPECT_EQ(s[4].indicator(19), blank) << s[4].dump();
    EXPECT_EQ(s[5].indicator(7), (std::vector<std::string>{"RIGHT", "  &  ", "LEFT ", "CTRL "})) << s[5].dump();
    EXPECT_EQ(s[6].indicator(7), (std::vector<std::string>{"     ", "     ", "RIGHT", "CTRL "})) << s[6].dump();
    EXPECT_EQ(s[7].indicator(7), blank) << s[7].dump();
    EXPECT_EQ(s[8].indicator(13), (std::vector<std::string>{"     ", "     ", "LEFT ", " ALT "})) << s[8].dump();
    EXPECT_EQ(s[9].indicator(13), (std::vector<std::string>{"     ", "     ", "RIGHT", " ALT "})) << s[9].dump();

    EXPECT_EQ(s[10].text(3, 14, 37), "║     30    │     97    │     a     ║") << s[10].dump();
    EXPECT_EQ(s[10].text(25, 9, 1), "A");
    EXPECT_EQ(s[10].indicator(13), blank) << "the Alt let up before the key";
    // The indicators keep the state the key came with until a modifier goes
    // down again.
    EXPECT_EQ(s[11].text(3, 14, 37), "║     30    │     65    │     A     ║") << s[11].dump();
    EXPECT_EQ(s[11].indicator(19), (std::vector<std::string>{"     ", "     ", "RIGHT", "SHIFT"})) << s[11].dump();

    EXPECT_EQ(s[12].text(26, 6, 11), "  NUM LOCK ") << s[12].dump();
    EXPECT_EQ(s[13].text(26, 7, 11), " CAPS LOCK ") << s[13].dump();
    EXPECT_EQ(s[13].text(26, 6, 11), "  NUM LOCK ");
    EXPECT_EQ(s[14].text(26, 6, 11) + s[14].text(26, 7, 11), std::string(22, ' ')) << s[14].dump();

    EXPECT_EQ(s[15].text(25, 9, 2), "65") << s[15].dump();
    EXPECT_EQ(s[15].text(3, 14, 37), "║      0    │     65    │     A     ║");
    EXPECT_EQ(s[15].text(13, 9, 5), " ALT ");

    EXPECT_EQ(s[16].text(25, 9, 12), "Print Screen") << s[16].dump();
    EXPECT_EQ(s[16].text(46, 3, 24), "There is little point in") << s[16].dump();
    EXPECT_EQ(s[17].text(45, 3, 5), "▌☺▐☻│") << "the table is back\n" << s[17].dump();
    EXPECT_EQ(s[18].text(2, 3, 19), "│ All done? [Y/N] │") << s[18].dump();
}

}  // namespace
