// The keyboard end to end in a real terminal: the key probe runs in kitty
// on a private X server, xdotool types keys (modifiers alone, left and
// right, locks, the keypad, Print Screen, Ctrl-Break), and the probe's
// screen is read back. Skips where kitty cannot run.
#include "pc/testing/kitty_terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pc::testing::Extent;
using pc::testing::KittyTerminal;
using pc::testing::TextScreen;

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
    // The probe runs far longer than the test needs: the terminal ends it.
    pc::testing::KittySettings settings;
    settings.program = {KEY_PROBE_PATH, "--events", "--seconds", "600"};
    settings.ready_text = "probe ready";
    settings.scrollback_lines = 2000;
    KittyTerminal kitty(settings);
    if (!kitty.cannot_run().empty()) GTEST_SKIP() << "kitty cannot run here: " << kitty.cannot_run();
    ASSERT_EQ(kitty.problem(), "");
    // The keyboard mode is settled before the first key.
    const auto shows_line_starting = [](const std::string& start) {
        return [=](const TextScreen& s) { return ("\n" + s.dump()).find("\n" + start) != std::string::npos; };
    };
    ASSERT_TRUE(shows_line_starting("mode ")(kitty.settled_screen(shows_line_starting("mode "), Extent::all)))
        << kitty.screen(Extent::all).dump();
    for (const char* action : {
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
         })
        kitty.keys(action);
    // Everything is shown once the last key's line is there and the screen
    // has stopped changing.
    const std::string screen = kitty.settled_screen(shows_line_starting("key 10h=011B"), Extent::all).dump();
    expect_lines_in_order(screen, {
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
    EXPECT_EQ(screen.find("key 00h=8500"), std::string::npos);
}

}  // namespace
