// Tests of manual's actions 997 and 998: the "CAN'T RUN" box when a child is
// missing, and a real child program run beside the viewer, after which the
// page that offered it is shown again at the same screen.
#include "pc/dos/child_program.h"
#include "viewer/tests/viewer_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace viewer_test {
namespace {

namespace fs = std::filesystem;

// The menu's second screen offers look (option 0) and examples (option 1).
std::vector<FixturePage> launching_menu() {
    // The option table belongs to the page, so both screens accept the same digits. The second
    // screen is there so that a return to the screen left can be told from a fresh start at the
    // first.
    return {{0, {997, 998}, {" Menu", " Menu, second screen"}}};
}

class LaunchTest : public ViewerTest {
protected:
    void SetUp() override { write_page_file("manualp", launching_menu()); }
};

struct CantRunCase {
    const char* name;
    char option;
    const char* second_line;
};

class CantRunTest : public LaunchTest, public ::testing::WithParamInterface<CantRunCase> {};

// The digit is pressed on the second screen. The box must then cover columns 35 to 47 and rows 12
// to 15, which is 13 columns by 4 rows, and ring the bell once.
TEST_P(CantRunTest, AMissingChildBringsUpTheBoxAndAfterAKeyThePageComesBack) {
    const CantRunCase& c = GetParam();
    script()
        .bios_words({key_page_down, key_digit(c.option)})
        .then([&] {
            EXPECT_EQ(hm().text_mismatch(35, 12, {"┌───────────┐", "│ CAN'T RUN │", c.second_line, "└───────────┘"}), "");
            EXPECT_EQ(hm().attribute_mismatch(pc::Rect{35, 12, 47, 15}, pc::make_attribute(pc::light_grey, pc::red)),
                      "");
            EXPECT_EQ(hm().beeps(), 1);
        })
        .bios_words({key_space})
        .then([&] {
            // The box's first text row is blank again, so the box is really gone and not merely
            // left behind a redrawn page.
            EXPECT_EQ(trimmed(hm().text(35, 13, 13)), "");
            EXPECT_EQ(page_row(1), " Menu, second screen");
            EXPECT_EQ(hm().text(4, 2, 9), "O R V A N");
        });
    // Expectations inside then steps count only if they run. A viewer that ended early would skip
    // them unnoticed, hence the check that the whole script was used.
    EXPECT_TRUE(run_manual().script_used_up());
}

INSTANTIATE_TEST_SUITE_P(Children, CantRunTest,
                         ::testing::Values(CantRunCase{"Look", '0', "│ LOOK.EXE! │"},
                                           CantRunCase{"Examples", '1', "│  SAMPLES! │"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LaunchTest, MonochromeCantRunBoxIsDarkGreyOnLightGrey) {
    // BIOS video mode 7 is the monochrome text mode. It has to be set before the run, since the
    // viewer tests the display as it starts.
    use_video_mode(7);
    script().bios_words({key_digit('0')}).then([&] {
        EXPECT_EQ(hm().attribute_mismatch(pc::Rect{35, 12, 47, 15}, pc::make_attribute(pc::dark_grey, pc::light_grey)),
                  "");
    });
    EXPECT_TRUE(run_manual().script_used_up());
}

// Lends nothing: the headless machine has no terminal to lend.
class NoTerminal : public pc::TerminalHandoff {
public:
    void lend_terminal() override {}
    void take_terminal_back() override {}
};

TEST_F(LaunchTest, ChildrenRunBesideTheProgramWithTheirArgumentsAndThePageIsRedrawnAfter) {
    fs::create_directories("bin");
    fs::copy_file(CHILD_STAND_IN, "bin/look");
    fs::copy_file(CHILD_STAND_IN, "bin/examples");
    const fs::path log = scratch_.path() / "children.log";
    // The child inherits this variable, so it is set before the run and removed afterwards, to
    // keep it from later tests.
    setenv("VIEWER_CHILD_LOG", log.c_str(), 1);
    NoTerminal terminal;
    hm().on_child_program([&](std::string_view dos_name, const std::vector<std::string>& arguments) {
        const std::string path = pc::sibling_program_path(dos_name, program_path());
        const pc::ChildResult result = pc::run_program_at(path, dos_name, arguments, terminal);
        // A child leaves the screen as it likes.
        auto& w = pc::machine().window();
        // Painting all 25 rows white on green wipes the title box, page and status line, so the
        // checks below pass only if the viewer redraws each of them.
        w.set_window(1, 1, 80, 25);
        w.set_colours(pc::white, pc::green);
        w.clear();
        return result;
    });
    script()
        .bios_words({key_page_down, key_digit('0')})
        .then([&] {
            EXPECT_EQ(page_row(1), " Menu, second screen");
            EXPECT_EQ(hm().text(2, 1, 2), "┌─");
            EXPECT_EQ(hm().attribute(2, 1), pc::make_attribute(pc::light_grey, pc::blue));
            EXPECT_EQ(status(), " Select an option [0 - 1] : <PgUp> : <Esc> - quit or <P> - print");
            EXPECT_EQ(hm().beeps(), 0) << "no CAN'T RUN box";
        })
        .bios_words({key_digit('1')})
        .then([&] { EXPECT_EQ(page_row(1), " Menu, second screen"); });
    EXPECT_TRUE(run_manual().script_used_up());
    unsetenv("VIEWER_CHILD_LOG");
    std::ifstream in(log);
    // The log gains one line per run, in order: look is started with the argument MANUAL, examples
    // with none.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "LOOK.EXE MANUAL\nEXAMPLES.EXE\n");
}

}  // namespace
}  // namespace viewer_test
