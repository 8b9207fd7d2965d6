// Text windows over the table: the help text on F1, the DOS-key text for
// Print Screen and Ctrl-Break, windows over windows, and the bound on how
// deep they nest. While one is open, keys other than Esc are swallowed and
// the clock runs on.
#include "look_fixture.h"

#include <gtest/gtest.h>

namespace look::testing {
namespace {

// The first line of each text, as the window shows it (row 3).
constexpr const char* help_first_line = "Any keyboard entry will give";
constexpr const char* dos_key_first_line = "There is little point in";

TEST(Popup, HelpTextUntilEscThenTableAsItWas) {
    LookRun look;
    std::vector<std::string> table_before;
    look.type("Tab").check([&] { table_before = look.table_area(); });
    look.type("F1")
        .check([&] {
            EXPECT_EQ(look.table_line(2), "");
            EXPECT_EQ(look.table_line(3), help_first_line);
            EXPECT_EQ(look.table_line(15), "shown at the window base.");
            // The long line wraps at the window's edge.
            EXPECT_EQ(look.hm.text(45, 19, 31), " so that you can find the ascii");
            EXPECT_EQ(look.hm.text(45, 20, 31), " value of the screen characters");
            EXPECT_EQ(look.table_line(21), "shown in that window.");
            EXPECT_EQ(look.table_line(23), "Press <Esc> to continue....");
            EXPECT_EQ(look.hm.attribute_mismatch(pc::Rect{45, 2, 75, 24}, pc::make_attribute(pc::light_grey, pc::blue)), "");
            EXPECT_EQ(look.key_name(), "F1");
        })
        .type("a KP4")
        .wait(1s)
        .check([&] {
            EXPECT_EQ(look.table_line(3), help_first_line);
            EXPECT_EQ(look.key_name(), "F1") << "keys typed into the window are not shown";
            EXPECT_EQ(look.hm.text(4, 23, 8), " 9:30:01");
        })
        .type("Esc")
        .check([&] {
            EXPECT_EQ(look.table_area(), table_before);
            EXPECT_EQ(look.selected(), (LookRun::Selection{8, 11}));
            EXPECT_NE(look.hm.text(2, 3, 19), "│ All done? [Y/N] │") << "the closing Esc asks nothing";
        });
    EXPECT_TRUE(look.run().script_used_up());
}

TEST(Popup, PrintScreenIsReportedAndExplained) {
    LookRun look;
    std::vector<std::string> table_before;
    look.type("a").check([&] { table_before = look.table_area(); });
    look.type("PrtSc")
        .check([&] {
            EXPECT_EQ(look.key_name(), "Print Screen");
            EXPECT_EQ(look.hm.text(8, 14, 26), "       │           │      ");
            EXPECT_EQ(look.table_line(3), dos_key_first_line);
            EXPECT_EQ(look.table_line(14), "Press <Esc> to continue.....");
        })
        .type("Esc")
        .check([&] { EXPECT_EQ(look.table_area(), table_before); });
    EXPECT_TRUE(look.run().script_used_up());
}

TEST(Popup, CtrlBreakIsReportedAndEndsNothing) {
    LookRun look;
    look.type("a C-Break")
        .check([&] {
            EXPECT_EQ(look.hm.text(13, 9, 26), "Break                     ");
            EXPECT_EQ(look.table_line(3), dos_key_first_line);
            EXPECT_EQ(look.hm.text(3, 2, 28), "<F1> : help  -  <Esc> : quit");
        })
        .type("Esc")
        .check([&] { EXPECT_EQ(look.selected(), (LookRun::Selection{0, 0})); });
    EXPECT_TRUE(look.run().script_used_up()) << "Ctrl-Break did not end the program";
}

TEST(Popup, PrintScreenOverHelpNestsAndUnwinds) {
    LookRun look;
    std::vector<std::string> table_before;
    look.check([&] { table_before = look.table_area(); })
        .type("F1")
        .type("PrtSc")
        .check([&] { EXPECT_EQ(look.table_line(3), dos_key_first_line); })
        .type("Esc")
        .check([&] { EXPECT_EQ(look.table_line(3), help_first_line); })
        .type("Esc")
        .check([&] { EXPECT_EQ(look.table_area(), table_before); });
    EXPECT_TRUE(look.run().script_used_up());
}

TEST(Popup, NestingIsBounded) {
    // A held Print Screen reports itself many times over; only so many
    // windows open, so only so many Escs are needed to get back.
    LookRun look;
    std::vector<std::string> table_before;
    look.check([&] { table_before = look.table_area(); });
    for (int i = 0; i < 3 * max_popup_depth; ++i) look.type("PrtSc");
    for (int i = 1; i < max_popup_depth; ++i) look.type("Esc");
    look.check([&] { EXPECT_EQ(look.table_line(3), dos_key_first_line); })
        .type("Esc")
        .check([&] { EXPECT_EQ(look.table_area(), table_before); })
        .type("Tab")
        .check([&] { EXPECT_EQ(look.key_name(), "Tab") << "keys are shown again"; });
    EXPECT_TRUE(look.run().script_used_up());
}

}  // namespace
}  // namespace look::testing
