// The keyboard end to end in a real terminal: the key probe runs in kitty
// on a private X server, xdotool types keys (modifiers alone, left and
// right, locks, the keypad, Print Screen, Ctrl-Break), and the probe's
// screen is read back. Skips where kitty cannot run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct ProbeRun {
    int status = -1;
    std::string screen;
};

ProbeRun run_in_kitty(const std::vector<std::string>& actions) {
    std::string command = std::string("'") + KITTY_SCRIPT_PATH + "' '" + KEY_PROBE_PATH + "'";
    for (const auto& a : actions) command += " '" + a + "'";
    ProbeRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.screen.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Each expected line, in this order, somewhere in the screen.
void expect_lines_in_order(const std::string& screen, const std::vector<std::string>& lines) {
    std::size_t at = 0;
    for (const auto& line : lines) {
        std::size_t found = screen.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line;
        if (found != std::string::npos) at = found + line.size();
    }
}

TEST(KittyProbe, KeysModifiersAndLocksAsAPcKeyboardReportsThem) {
    ProbeRun run = run_in_kitty({
        "key a", "key shift+a", "key ctrl+Left", "key F11", "key 111",  // Up
        "keydown 50", "keyup 50",      // left Shift
        "keydown 62", "keyup 62",      // right Shift
        "keydown 37", "keyup 37",      // left Ctrl
        "keydown 105", "keyup 105",    // right Ctrl
        "keydown 64", "keyup 64",      // left Alt
        "keydown 108", "keyup 108",    // right Alt
        "keydown 64", "key 85", "key 84", "keyup 64",  // Alt, keypad 6, 5: 'A'
        "key 66", "key a", "key 66",   // Caps Lock on, a, off
        "key 77", "key 87", "key 77",  // Num Lock on, keypad 1, off
        "key 104",                     // keypad Enter
        "key 107",                     // Print Screen
        "keydown 37", "key 127", "keyup 37",  // Ctrl+Pause: Break
        "key Escape",
    });
    if (run.status == 77) GTEST_SKIP() << "kitty cannot run here";
    ASSERT_EQ(run.status, 0) << run.screen;
    expect_lines_in_order(run.screen, {
        "mode kitty",
        "key 10h=1E61 scan=30 char=97", "key 00h=1E61",
        "key 10h=1E41", "key 00h=1E41",
        "key 10h=73E0", "key 00h=7300",
        "key 10h=8500",
        "key 10h=48E0", "key 00h=4800",
        "event press LShift mods=LShift", "flags 02h=02 12h=0002",
        "event release LShift", "flags 02h=00 12h=0000",
        "event press RShift mods=RShift", "flags 02h=01 12h=0001",
        "event press LCtrl mods=LCtrl", "flags 02h=04 12h=0104",
        "event press RCtrl mods=RCtrl", "flags 02h=04 12h=0404",
        "event press LAlt mods=LAlt", "flags 02h=08 12h=0208",
        "event press RAlt mods=RAlt", "flags 02h=08 12h=0808",
        "key 10h=0041 scan=0 char=65", "key 00h=0041",
        "flags 02h=40", "key 10h=1E41", "flags 02h=00",
        "flags 02h=20", "key 10h=4F31", "flags 02h=00",
        "key 10h=E00D", "key 00h=1C0D",
        "int 05h",
        "int 1Bh", "key 10h=0000",
        "key 10h=011B",
    });
    // An old program never sees F11.
    EXPECT_EQ(run.screen.find("key 00h=8500"), std::string::npos);
}

}  // namespace
