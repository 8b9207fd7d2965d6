// Quitting in kitty leaves nothing on the shell: look runs twenty times in
// a row on a kitty terminal, and after each run a shell reads whatever the
// terminal still sends (kitty's key-release reports of the keys that ended
// the program, if the program let them through) into a file, which must
// stay empty. Skips where kitty cannot run.
#include "pc/testing/kitty_terminal.h"
#include "pc/testing/private_directory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using pc::testing::KittyTerminal;
using pc::testing::TextScreen;

constexpr int quits = 20;

TEST(QuitInKitty, NoKeyReportIsLeftForTheShellAfterTwentyQuits) {
    pc::testing::PrivateDirectory scratch("kitty-quit");
    ASSERT_FALSE(scratch.path().empty());
    const std::string left = scratch / "left";
    // After each run the terminal is read for half a second of quiet
    // (min 0 time 5), and what came is kept; then the shell waits for a
    // Return before it starts the next run.
    const std::string script =
        "i=0; while [ $i -lt " + std::to_string(quits) +
        " ]; do i=$((i+1)); \"$0\" MANUAL; stty -icanon -echo min 0 time 5; dd bs=1 2>/dev/null >>\"$1\"; "
        "stty icanon echo; echo \"after quit $i\"; read -r _; done; exec sleep 600";
    pc::testing::KittySettings settings;
    settings.program = {"/bin/sh", "-c", script, LOOK_PATH, left};
    settings.ready_text = "Enter a keyboard combination";
    settings.changing_rows = {23};  // the clock
    KittyTerminal kitty(settings);
    if (!kitty.cannot_run().empty()) GTEST_SKIP() << "kitty cannot run here: " << kitty.cannot_run();
    ASSERT_EQ(kitty.problem(), "");
    const auto showing = [](const std::string& what) { return [=](const TextScreen& s) { return s.shows(what); }; };
    for (int quit = 1; quit <= quits; ++quit) {
        SCOPED_TRACE("quit " + std::to_string(quit));
        ASSERT_TRUE(kitty.settled_screen(showing("Enter a keyboard combination")).shows("Enter a keyboard combination"))
            << kitty.screen().dump();
        kitty.keys("key Escape");
        ASSERT_TRUE(kitty.settled_screen(showing("All done?")).shows("All done?")) << kitty.screen().dump();
        kitty.keys("key y");
        const std::string after = "after quit " + std::to_string(quit);
        ASSERT_TRUE(kitty.settled_screen(showing(after)).shows(after)) << kitty.screen().dump();
        kitty.keys("key Return");  // the shell waits for it before the next run
    }
    std::ifstream in(left, std::ios::binary);
    const std::string leftover{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(leftover, "") << "bytes the shell would have read";
}

}  // namespace
