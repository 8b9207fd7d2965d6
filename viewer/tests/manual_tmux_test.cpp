// manual in a real terminal: a tmux pane runs the program from a directory
// of its own (the page file and look beside it, as installed), tmux sends
// the keys, and the pane is read back as text. Starts look (or, where look
// is not built, a stand-in child that shows its arguments), comes back to
// the same page, and ends. Skipped when tmux is not installed.
#include "viewer/tests/viewer_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using viewer_test::output_of;

class ManualInTmux : public ::testing::Test {
protected:
    std::string socket = "orvanel-manual-" + std::to_string(getpid());
    std::string tmux = "tmux -L " + socket + " -f /dev/null ";
    fs::path dir;

    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        dir = fs::temp_directory_path() / ("viewer-tmux-" + std::to_string(getpid()));
        fs::remove_all(dir);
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
    void TearDown() override {
        std::system((tmux + "kill-server >/dev/null 2>&1").c_str());
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    void keys(const std::string& tmux_keys) { std::system((tmux + "send-keys " + tmux_keys).c_str()); }
    std::string text() { return output_of(tmux + "capture-pane -p -N"); }
    bool shows(const std::string& what) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (text().find(what) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    bool real_look = false;
};

TEST_F(ManualInTmux, StartsLookAndComesBackToTheSamePage) {
    // The printer goes to a file, should a key print by mistake. The shell
    // around manual writes down its exit status (tmux does not always learn
    // the status of a pane's program before it is asked).
    const std::string status_file = (dir / "status").string();
    const std::string command = tmux + "new-session -d -x 80 -y 25 -e TERM=tmux-256color -e ORVANEL_PRINTER=" +
                                (dir / "prn").string() + " -c " + (dir / "work").string() + " '" +
                                (dir / "bin" / "manual").string() + "; echo exit $? > " + status_file + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::system((tmux + "set-option -g remain-on-exit on >/dev/null").c_str());
    ASSERT_TRUE(shows(" Launch menu")) << text();
    EXPECT_NE(text().find("│ O R V A N E L      T O O L B O X      M A N U A L │"), std::string::npos) << text();
    EXPECT_NE(text().find(" Select an option [0 - 2] : <Esc> - quit or <P> - print"), std::string::npos);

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
    EXPECT_NE(text().find("│ O R V A N E L      T O O L B O X      M A N U A L │"), std::string::npos) << text();
    EXPECT_NE(text().find(" Select an option [0 - 2] : <Esc> - quit or <P> - print"), std::string::npos) << text();
    EXPECT_EQ(text().find("CAN'T RUN"), std::string::npos);

    keys("Escape");
    std::string line;
    for (int attempt = 0; attempt < 100 && line.empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream status(status_file);
        std::string whole((std::istreambuf_iterator<char>(status)), {});
        if (!whole.empty() && whole.back() == '\n') line = whole.substr(0, whole.size() - 1);
    }
    EXPECT_EQ(line, "exit 0");
}

}  // namespace
