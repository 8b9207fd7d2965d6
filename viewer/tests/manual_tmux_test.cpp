// manual in a real terminal: a tmux pane runs the program from a directory
// of its own (the page file and look beside it, as installed), tmux sends
// the keys, and the pane is read back as text. Starts look (or, where look
// is not built, a stand-in child that shows its arguments), comes back to
// the same page, and ends. Skipped when tmux is not installed.
#include "pc/testing/tmux_pane.h"
#include "pc/testing/private_directory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pc::testing::TmuxPane;
using namespace std::chrono_literals;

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

// The processes `parent` started, from /proc.
std::vector<pid_t> children_of(pid_t parent) {
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    std::vector<pid_t> children;
    for (pid_t pid = 0; in >> pid;) children.push_back(pid);
    return children;
}

TEST_F(ManualInTmux, ASignalThatEndsManualEndsTheLookItStartedFirst) {
    if (!real_look) GTEST_SKIP() << "look is not built here";
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        pc::testing::PaneSettings settings;
        settings.directory = (dir / "work").string();
        ASSERT_TRUE(pane.start({(dir / "bin" / "manual").string()}, settings)) << pane.problem();
        ASSERT_TRUE(shows(" Launch menu")) << text();
        keys("0");
        ASSERT_TRUE(shows("Enter a keyboard combination")) << text();
        const std::vector<pid_t> children = children_of(pane.program_pid());
        ASSERT_EQ(children.size(), 1u);
        const pid_t look = children[0];
        pane.signal_program(signal);
        EXPECT_EQ(pane.wait_for_exit(), 128 + signal);
        EXPECT_TRUE(pc::testing::wait_until([&] { return !pc::testing::process_alive(look); }, 1s))
            << "look goes with manual";
        // Nothing draws over the shell's line afterwards.
        std::this_thread::sleep_for(300ms);
        const std::string after = pane.text();
        EXPECT_EQ(after.find("Enter a keyboard combination"), std::string::npos) << after;
        EXPECT_NE(after.find("exit status " + std::to_string(128 + signal)), std::string::npos) << after;
        pane.close();
    }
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
