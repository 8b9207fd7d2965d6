// kitty_terminal.h - a program in kitty, the terminal that speaks the
// kitty keyboard protocol (modifiers alone, left and right, releases, lock
// states). kitty runs on an X server of the test's own (Xvfb, US keymap)
// with a configuration of its own, its window focused; xdotool types the
// keys; the screen is read back over kitty's remote-control socket.
//
// Before the program starts, left Ctrl is tapped: the first key event
// after kitty loads a keymap reports the modifier state after the event,
// and a tap takes that quirk. The program starts once the tap has reached
// the terminal: a shell before it says that it reads, the tap and a Return
// are typed, and the Return lets the shell go on to the program.
//
// What cannot run here (no kitty, Xvfb or xdotool; an X server or kitty
// that ends at once, as kitty does without OpenGL) is said by cannot_run(),
// and the test skips; a program that does not show its ready text is the
// program's fault and fails the test.
#pragma once

#include "pc/testing/child_process.h"
#include "pc/testing/private_directory.h"
#include "pc/testing/terminal_text.h"
#include "pc/testing/waiting.h"
#include "pc/testing/watchdog.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pc::testing {

struct KittySettings {
    // The program's path, then its arguments.
    std::vector<std::string> program;
    // What the program shows once it reads keys.
    std::string ready_text;
    // Lines kept above the screen (read with Extent::all); 0: kitty's default.
    int scrollback_lines = 0;
    // Rows that change by themselves (a clock), not watched for the screen
    // to settle.
    std::vector<int> changing_rows;
};

// What to read: the screen, or the scrollback above it as well.
enum class Extent { screen, all };

class KittyTerminal {
public:
    explicit KittyTerminal(KittySettings settings);
    ~KittyTerminal();
    KittyTerminal(const KittyTerminal&) = delete;
    KittyTerminal& operator=(const KittyTerminal&) = delete;

    // Why kitty cannot run here; empty when it runs.
    const std::string& cannot_run() const { return cannot_run_; }
    // Why the program did not come up in it; empty when it did.
    const std::string& problem() const { return problem_; }

    // One xdotool command line, split at blanks: "key a", "keydown 50",
    // "keyup 50", "key ctrl+Left". Modifier and keypad keys go by keycode:
    // xdotool presses the left key for a right modifier's name and adds
    // Shift to keypad names.
    void keys(const std::string& xdotool_command);

    // The screen as it is now.
    TextScreen screen(Extent extent = Extent::screen);
    // The screen once `condition` holds (none: at once) and it has then
    // stopped changing, so that a slow machine shows the last key's whole
    // effect; after `timeout`, the screen as it is.
    TextScreen settled_screen(const std::function<bool(const TextScreen&)>& condition = {},
                              Extent extent = Extent::screen, std::chrono::milliseconds timeout = patience);

    // What Xvfb and kitty said, for failure messages.
    std::string log() const;

    // The X display kitty runs on (":5") and the id of its window on the
    // screen (0 when there is none), for a picture of it (x_picture.h).
    const std::string& display() const { return display_; }
    unsigned long visible_window() const;

private:
    bool start_x_server();
    bool start_kitty();
    bool focus_and_start_program();
    bool same_settled(const TextScreen& a, const TextScreen& b) const;
    std::string request(const std::string& command_json);

    KittySettings settings_;
    PrivateDirectory directory_;
    std::string display_, socket_;
    std::string cannot_run_, problem_;
    ChildProcess x_server_, kitty_;
    std::optional<Watchdog> watchdog_;
};

}  // namespace pc::testing
