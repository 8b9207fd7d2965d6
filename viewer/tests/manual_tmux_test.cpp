// manual in a real terminal: a tmux pane runs the program from a directory
// of its own (the page file and look beside it, as installed), tmux sends
// the keys, and the pane is read back as text. Starts look (or, where look
// is not built, a stand-in child that shows its arguments), comes back to
// the same page, and ends. Skipped when tmux is not installed.
#include "pc/testing/tmux_pane.h"
#include "pc/testing/private_directory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using pc::testing::TmuxPane;

class ManualInTmux : public ::testing::Test {
protected:
    pc::testing::PrivateDirectory scratch{"viewer-tmux"};
    fs::path dir = scratch.path();
    TmuxPane pane;

    void SetUp() override {
        if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_FALSE(scratch.path().empty());
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "work");
        // Copies, not links: the program finds its siblings beside its own
        // executable.
        fs::copy_file(MANUAL_PATH, dir / "bin" / "manual");
        fs::copy_file(LAUNCHING_FIXTURE, dir / "bin" / "manualp.fil");
        const fs::path look = fs::path(MANUAL_PATH).parent_path() / "look";
        real_look = fs::exists(look);
        fs::copy_file(real_look ? look : fs::path(STAND_IN_PATH), dir / "bin" / "look");
    }
    void TearDown() override { pane.close(); }

    void keys(const std::string& tmux_keys) { pane.keys(tmux_keys); }
    std::string text() { return pane.text(); }
    bool shows(const std::string& what) { return pane.wait_for_text(what); }

    bool real_look = false;
};

TEST_F(ManualInTmux, StartsLookAndComesBackToTheSamePage) {
    // The printer goes to a file, should a key print by mistake.
    pc::testing::PaneSettings settings;
    settings.directory = (dir / "work").string();
    settings.environment = {{"ORVANEL_PRINTER", (dir / "prn").string()}};
    ASSERT_TRUE(pane.start({(dir / "bin" / "manual").string()}, settings)) << pane.problem();
    ASSERT_TRUE(shows(" Launch menu")) << text();
    const std::string menu = pane.settled_capture().text();
    EXPECT_NE(menu.find("│ O R V A N E L      T O O L B O X      M A N U A L │"), std::string::npos) << menu;
    EXPECT_NE(menu.find(" Select an option [0 - 2] : <Esc> - quit or <P> - print"), std::string::npos);

    keys("2");
    ASSERT_TRUE(shows(" The second page")) << text();
    keys("PgDn");
    ASSERT_TRUE(shows(" The second page, screen two")) << text();
    keys("Escape");
    ASSERT_TRUE(shows(" Launch menu")) << text();

    keys("0");
    if (real_look) {
        ASSERT_TRUE(shows("Enter a keyboard combination")) << text();
        keys("Escape");
        ASSERT_TRUE(shows("All done?")) << text();
        keys("y");
    } else {
        std::printf("look is not built here: a stand-in child is started in its place\n");
        ASSERT_TRUE(shows("STAND-IN CHILD: LOOK.EXE MANUAL")) << text();
        keys("Enter");
    }
    ASSERT_TRUE(shows(" Launch menu")) << text();
    const std::string again = pane.settled_capture().text();
    EXPECT_NE(again.find("│ O R V A N E L      T O O L B O X      M A N U A L │"), std::string::npos) << again;
    EXPECT_NE(again.find(" Select an option [0 - 2] : <Esc> - quit or <P> - print"), std::string::npos) << again;
    EXPECT_EQ(again.find("CAN'T RUN"), std::string::npos);

    keys("Escape");
    EXPECT_EQ(pane.wait_for_exit(), 0);
}

TEST_F(ManualInTmux, ThePrintingBoxIsOnTheTerminalWhileThePrinterKeepsItWaiting) {
    // The print command takes the job, then holds on until the test has
    // seen the box and lets it go.
    const fs::path go = dir / "go";
    pc::testing::PaneSettings settings;
    settings.directory = (dir / "work").string();
    settings.environment = {{"ORVANEL_PRINTER", "|cat >/dev/null; while [ ! -e '" + go.string() +
                                                    "' ]; do sleep 0.1; done"}};
    ASSERT_TRUE(pane.start({(dir / "bin" / "manual").string()}, settings)) << pane.problem();
    ASSERT_TRUE(shows(" Launch menu")) << text();
    keys("1");
    const bool seen = pane.wait_for([](const pc::testing::VtermScreen& s) {
        return s.row_utf8(12).find("┌──────────┐") != std::string::npos &&
               s.row_utf8(13).find("│ printing │") != std::string::npos &&
               s.row_utf8(14).find("└──────────┘") != std::string::npos;
    });
    std::ofstream(go) << "";
    EXPECT_TRUE(seen) << text();
    EXPECT_TRUE(pane.wait_for([](const pc::testing::VtermScreen& s) {
        return s.text().find("printing") == std::string::npos && s.text().find(" Launch menu") != std::string::npos;
    })) << text();
    keys("Escape");
    EXPECT_EQ(pane.wait_for_exit(), 0);
}

}  // namespace
