// look in kitty, which speaks the kitty keyboard protocol: Shift, Ctrl and
// Alt pressed alone light their indicators with the side, releasing them
// clears them, and the lock indicators follow the keyboard. kitty runs on a
// private X server, xdotool types the keys, and the screen is read back
// after each step. Skips where kitty cannot run.
#include "pc/testing/kitty_terminal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using pc::testing::KittyTerminal;
using pc::testing::TextScreen;

// The five columns of an indicator (CTRL 7, ALT 13, SHIFT 19), rows 6-9.
std::vector<std::string> indicator(const TextScreen& s, int column) {
    std::vector<std::string> out;
    for (int row = 6; row <= 9; ++row) out.push_back(s.text(column, row, 5));
    return out;
}

const std::vector<std::string> blank(4, "     ");

TEST(LookInKitty, ModifiersAloneAreLiveWithTheirSidesAndLocksFollow) {
    pc::testing::KittySettings settings;
    settings.program = {LOOK_PATH, "MANUAL"};
    settings.ready_text = "Enter a keyboard combination";
    settings.changing_rows = {23};  // the clock
    KittyTerminal kitty(settings);
    if (!kitty.cannot_run().empty()) GTEST_SKIP() << "kitty cannot run here: " << kitty.cannot_run();
    ASSERT_EQ(kitty.problem(), "");
    // Each step types its keys and takes the screen once it shows the
    // step's effect and has stopped changing.
    auto step = [&](std::initializer_list<const char*> keys, const std::function<bool(const TextScreen&)>& shown) {
        for (const char* k : keys) kitty.keys(k);
        return kitty.settled_screen(shown);
    };
    auto indicator_is = [](int column, std::vector<std::string> rows) {
        return [=](const TextScreen& s) { return indicator(s, column) == rows; };
    };
    auto shows_at = [](int column, int row, std::string what) {
        return [=](const TextScreen& s) { return s.text(column, row, static_cast<int>(pc::testing::code_points(what).size())) == what; };
    };

    const TextScreen start = step({}, shows_at(15, 24, "Enhanced keyboard"));
    EXPECT_EQ(start.text(15, 24, 17), "Enhanced keyboard") << start.dump();

    const std::vector<std::string> left_shift = {"     ", "     ", "LEFT ", "SHIFT"};
    const std::vector<std::string> right_shift = {"     ", "     ", "RIGHT", "SHIFT"};
    TextScreen s = step({"keydown 50"}, indicator_is(19, left_shift));
    EXPECT_EQ(indicator(s, 19), left_shift) << s.dump();
    s = step({"keyup 50"}, indicator_is(19, blank));
    EXPECT_EQ(indicator(s, 19), blank) << "released\n" << s.dump();
    s = step({"keydown 62"}, indicator_is(19, right_shift));
    EXPECT_EQ(indicator(s, 19), right_shift) << s.dump();
    s = step({"keyup 62"}, indicator_is(19, blank));
    EXPECT_EQ(indicator(s, 19), blank) << s.dump();

    const std::vector<std::string> both_ctrls = {"RIGHT", "  &  ", "LEFT ", "CTRL "};
    const std::vector<std::string> right_ctrl = {"     ", "     ", "RIGHT", "CTRL "};
    s = step({"keydown 37", "keydown 105"}, indicator_is(7, both_ctrls));
    EXPECT_EQ(indicator(s, 7), both_ctrls) << s.dump();
    s = step({"keyup 37"}, indicator_is(7, right_ctrl));
    EXPECT_EQ(indicator(s, 7), right_ctrl) << s.dump();
    s = step({"keyup 105"}, indicator_is(7, blank));
    EXPECT_EQ(indicator(s, 7), blank) << s.dump();

    const std::vector<std::string> left_alt = {"     ", "     ", "LEFT ", " ALT "};
    const std::vector<std::string> right_alt = {"     ", "     ", "RIGHT", " ALT "};
    s = step({"keydown 64"}, indicator_is(13, left_alt));
    EXPECT_EQ(indicator(s, 13), left_alt) << s.dump();
    s = step({"keyup 64", "keydown 108"}, indicator_is(13, right_alt));
    EXPECT_EQ(indicator(s, 13), right_alt) << s.dump();

    s = step({"keyup 108", "key a"}, shows_at(3, 14, "║     30    │     97    │     a     ║"));
    EXPECT_EQ(s.text(3, 14, 37), "║     30    │     97    │     a     ║") << s.dump();
    EXPECT_EQ(s.text(25, 9, 1), "A");
    EXPECT_EQ(indicator(s, 13), blank) << "the Alt let up before the key";
    // The indicators keep the state the key came with until a modifier goes
    // down again: right Shift with a, Shift up after.
    s = step({"keydown 62", "key a", "keyup 62"}, shows_at(3, 14, "║     30    │     65    │     A     ║"));
    EXPECT_EQ(s.text(3, 14, 37), "║     30    │     65    │     A     ║") << s.dump();
    EXPECT_EQ(indicator(s, 19), right_shift) << s.dump();

    s = step({"key 77"}, shows_at(26, 6, "  NUM LOCK "));  // Num Lock on
    EXPECT_EQ(s.text(26, 6, 11), "  NUM LOCK ") << s.dump();
    s = step({"key 66"}, shows_at(26, 7, " CAPS LOCK "));  // Caps Lock on
    EXPECT_EQ(s.text(26, 7, 11), " CAPS LOCK ") << s.dump();
    EXPECT_EQ(s.text(26, 6, 11), "  NUM LOCK ");
    s = step({"key 77", "key 66"}, [](const TextScreen& t) { return t.text(26, 6, 11) + t.text(26, 7, 11) == std::string(22, ' '); });
    EXPECT_EQ(s.text(26, 6, 11) + s.text(26, 7, 11), std::string(22, ' ')) << "both off\n" << s.dump();

    s = step({"keydown 64", "key 85", "key 84", "keyup 64"}, shows_at(25, 9, "65"));  // Alt, keypad 6, 5
    EXPECT_EQ(s.text(25, 9, 2), "65") << s.dump();
    EXPECT_EQ(s.text(3, 14, 37), "║      0    │     65    │     A     ║");
    EXPECT_EQ(s.text(13, 9, 5), " ALT ");

    s = step({"key 107"}, shows_at(25, 9, "Print Screen"));
    EXPECT_EQ(s.text(25, 9, 12), "Print Screen") << s.dump();
    EXPECT_EQ(s.text(46, 3, 24), "There is little point in") << s.dump();
    s = step({"key Escape"}, shows_at(45, 3, "▌☺▐☻│"));
    EXPECT_EQ(s.text(45, 3, 5), "▌☺▐☻│") << "the table is back\n" << s.dump();
    s = step({"key Escape"}, shows_at(2, 3, "│ All done? [Y/N] │"));
    EXPECT_EQ(s.text(2, 3, 19), "│ All done? [Y/N] │") << s.dump();
    kitty.keys("key y");
}

}  // namespace
