// kitty_terminal.cpp - Xvfb, the keymap, kitty and its configuration, the
// window's focus, xdotool, and the remote-control requests that read the
// screen (spoken on kitty's socket directly: kitty's own client takes most
// of a second to start, each time).
#include "pc/testing/kitty_terminal.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace pc::testing {
namespace {

using Clock = std::chrono::steady_clock;

// How long kitty, on a loaded machine, may take to come up.
constexpr std::chrono::milliseconds start_patience = 60s;

// What the shell before the program shows while it waits to start it.
constexpr const char* waiting_line = "waiting-for-the-first-key";

// write() may take only part of what it is given, so the loop goes on from `done`: if 60 of 100
// bytes go out, the next call starts at byte 60 with 40 left. False can come after part of the
// request has been sent; an empty string gives true without a write.
bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// The stages build on each other: start_x_server() sets display_, start_kitty() puts it into
// kitty's environment, and focus_and_start_program() talks to both. A stage that fails leaves its
// reason in cannot_run_ or problem_ and the constructor still returns normally, so a caller has to
// look at both before typing keys.
KittyTerminal::KittyTerminal(KittySettings settings) : settings_(std::move(settings)), directory_("kitty") {
    for (const char* tool : {"kitty", "Xvfb", "xdotool", "setxkbmap"}) {
        if (!program_available(tool)) {
            cannot_run_ = std::string(tool) + " is not installed";
            return;
        }
    }
    // With an empty path, operator/ would give names such as "/kitty.conf", in the root directory.
    if (directory_.path().empty()) {
        cannot_run_ = "no private directory";
        return;
    }
    if (!start_x_server() || !start_kitty()) return;
    // Both children have started by now, so both pids are real. A pid still at -1 would make this
    // command signal all processes the user may signal.
    watchdog_.emplace("kill -TERM " + std::to_string(kitty_.pid()) + " " + std::to_string(x_server_.pid()) +
                      " 2>/dev/null");
    focus_and_start_program();
}

// kitty goes first, while the X server it draws on is still there. The watchdog stays until both
// stops are through, as each may wait out its grace time. The directory with the socket and logs
// is a member, so it is removed after this body.
KittyTerminal::~KittyTerminal() {
    kitty_.stop();
    x_server_.stop();
    watchdog_.reset();
}

bool KittyTerminal::start_x_server() {
    // Xvfb picks a free display and writes its number on descriptor 3.
    int ends[2];
    // O_CLOEXEC keeps both ends out of other programs started from here; Xvfb gets its end through
    // spawn.descriptors.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        cannot_run_ = "no pipe for Xvfb";
        return false;
    }
    SpawnSettings spawn;
    spawn.output_file = directory_ / "xvfb.log";
    spawn.descriptors = {{ends[1], 3}};
    // -noreset: without it Xvfb resets when setxkbmap disconnects, and the
    // keymap is lost.
    x_server_ = ChildProcess({"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                             spawn);
    // Our copy of the write end has to go: while it is open, read() below could not see end of
    // file when Xvfb ends.
    close(ends[1]);
    std::string number;
    const auto deadline = Clock::now() + start_patience;
    // The number counts as whole once its newline is there, as it may come in pieces ("1", then
    // "2\n"). Polling for 100 ms at a time lets the loop notice an Xvfb that has ended, or the
    // deadline, while nothing is written.
    while (x_server_.running() && number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{ends[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t n = read(ends[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    if (number.find('\n') == std::string::npos) {
        cannot_run_ = "Xvfb did not start: " + x_server_.start_error() + file_text(directory_ / "xvfb.log");
        return false;
    }
    // "5\n" becomes ":5".
    display_ = ":" + number.substr(0, number.find('\n'));
    SpawnSettings on_display;
    on_display.set = {{"DISPLAY", display_}};
    // The keymap is loaded before kitty starts, and the keycodes that keys() is given, such as 37,
    // rely on it.
    const CommandResult keymap = run_command({"setxkbmap", "-rules", "evdev", "-model", "pc105", "-layout", "us"}, on_display);
    if (keymap.status != 0) {
        cannot_run_ = "no keymap: " + keymap.errors;
        return false;
    }
    return true;
}

bool KittyTerminal::start_kitty() {
    const std::string config = directory_ / "kitty.conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before kitty reads it. Clearing the shortcuts lets key combinations reach the program
    // instead of kitty. With scrollback_lines at 0 the setting is left out.
    std::ofstream(config) << "remember_window_size no\n"
                             "initial_window_width 80c\n"
                             "initial_window_height 25c\n"
                             "allow_remote_control yes\n"
                             "clear_all_shortcuts yes\n"
                             "enable_audio_bell no\n"
                          << (settings_.scrollback_lines > 0
                                  ? "scrollback_lines " + std::to_string(settings_.scrollback_lines) + "\n"
                                  : "");
    // The path has to fit a Unix socket address: a $TMPDIR of at most 59 bytes, 21 for the
    // directory's name and 11 for "/kitty.sock" make 91 of the 107 allowed. A socket_ that is not
    // empty is also what lets screen() send requests.
    socket_ = directory_ / "kitty.sock";
    for (const char* sub : {"config", "cache", "data", "runtime"}) mkdir((directory_ / sub).c_str(), 0700);

    SpawnSettings spawn;
    spawn.output_file = directory_ / "kitty.log";
    // kitty reads and writes nothing of the user's, and draws on our X
    // server even where a Wayland session would draw it elsewhere; the
    // programs in it are in a UTF-8 locale, whatever the tests run in, and
    // draw in the colours kitty offers.
    spawn.set = {{"DISPLAY", display_},
                 {"LC_ALL", "C.UTF-8"},
                 {"XDG_CONFIG_HOME", directory_ / "config"},
                 {"XDG_CACHE_HOME", directory_ / "cache"},
                 {"XDG_DATA_HOME", directory_ / "data"},
                 {"XDG_RUNTIME_DIR", directory_ / "runtime"},
                 {"ORVANEL_PRINTER", directory_ / "printer"}};
    // The KITTY_ names are there when the tests themselves run inside a kitty, and would describe
    // that one to the programs here.
    spawn.unset = {"WAYLAND_DISPLAY", "KITTY_WINDOW_ID", "KITTY_LISTEN_ON", "KITTY_PID", "KITTY_PUBLIC_KEY",
                   "NO_COLOR", "ORVANEL_VIDEO_MODE", "ORVANEL_COLOURS", "ORVANEL_DRAW"};
    // The shell says when it reads, then holds the program back until a
    // line comes: the Return typed after the modifier tap.
    std::vector<std::string> argv = {"kitty", "--config", config, "--listen-on", "unix:" + socket_, "sh", "-c",
                                     std::string("stty -echo; echo ") + waiting_line +
                                         "; read -r _; stty echo; exec \"$@\"",
                                     "sh"};
    // The "sh" just before these words becomes $0, so the program's path is $1 and exec "$@"
    // passes the arguments on unsplit, blanks included.
    argv.insert(argv.end(), settings_.program.begin(), settings_.program.end());
    kitty_ = ChildProcess(argv, spawn);
    // This catches a kitty that could not be started; one that starts and then ends is noticed by
    // the running() checks in focus_and_start_program().
    if (!kitty_.started()) {
        cannot_run_ = "kitty did not start: " + kitty_.start_error();
        return false;
    }
    return true;
}

// Each wait also ends when kitty has ended, so a dead kitty does not use up start_patience. The
// code after a wait must therefore find out which of the two happened.
bool KittyTerminal::focus_and_start_program() {
    SpawnSettings on_display;
    on_display.set = {{"DISPLAY", display_}};
    std::string window;
    wait_until(
        [&] {
            if (!kitty_.running()) return true;
            const std::vector<std::string> windows =
                words_of(run_command({"xdotool", "search", "--class", "kitty"}, on_display).output);
            if (!windows.empty()) window = windows.front();
            return !window.empty();
        },
        start_patience, 100ms);
    if (window.empty()) {
        cannot_run_ = "no kitty window: " + log();
        return false;
    }
    // keys() names no window, so what it types goes to the one with the focus; --sync waits until
    // the focus has moved.
    run_command({"xdotool", "windowfocus", "--sync", window}, on_display);
    run_command({"xdotool", "mousemove", "--window", window, "10", "10"}, on_display);
    // Keys typed before the shell reads its terminal could be lost.
    if (!wait_until([&] { return !kitty_.running() || screen().shows(waiting_line); }, start_patience, 100ms) ||
        !kitty_.running()) {
        cannot_run_ = "kitty started no shell: " + log();
        return false;
    }
    keys("key 37");  // left Ctrl, tapped before the program runs
    keys("key Return");
    if (!wait_until([&] { return !kitty_.running() || screen().shows(settings_.ready_text); }, start_patience, 100ms) ||
        !kitty_.running()) {
        if (!kitty_.running()) cannot_run_ = "kitty ended: " + log();
        else problem_ = "the program did not show \"" + settings_.ready_text + "\":\n" + screen().dump() + log();
        return false;
    }
    return true;
}

unsigned long KittyTerminal::visible_window() const {
    SpawnSettings on_display;
    on_display.set = {{"DISPLAY", display_}};
    // kitty has windows of its own that are never shown; the mapped one is
    // the terminal's.
    const std::vector<std::string> windows =
        words_of(run_command({"xdotool", "search", "--onlyvisible", "--class", "kitty"}, on_display).output);
    return windows.empty() ? 0 : std::strtoul(windows.front().c_str(), nullptr, 10);
}

// "key ctrl+Left" runs as {"xdotool", "key", "ctrl+Left"}. The call returns when xdotool is done,
// not when the program has acted on the key; settled_screen() is the way to wait for that.
void KittyTerminal::keys(const std::string& xdotool_command) {
    SpawnSettings on_display;
    on_display.set = {{"DISPLAY", display_}};
    std::vector<std::string> argv = {"xdotool"};
    for (std::string& word : words_of(xdotool_command)) argv.push_back(std::move(word));
    run_command(argv, on_display);
}

// One connection carries one request. The JSON travels between a 12-byte start and a 2-byte end,
// and the reply comes framed the same way: 40 bytes received give 26 of JSON. A failed connection
// or a reply without the start gives an empty string.
std::string KittyTerminal::request(const std::string& command_json) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and its last byte is left alone, so the path stays terminated.
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    std::string reply;
    const std::string start = "\x1bP@kitty-cmd", end = "\x1b\\";
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        write_all(fd, start + command_json + end)) {
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline && (reply.size() < end.size() || reply.compare(reply.size() - end.size(), end.size(), end) != 0)) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[16384];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    // The size test comes first, as the subtraction below would wrap around on a shorter reply.
    if (reply.size() < start.size() + end.size() || reply.compare(0, start.size(), start) != 0) return "";
    return reply.substr(start.size(), reply.size() - start.size() - end.size());
}

TextScreen KittyTerminal::screen(Extent extent) {
    if (socket_.empty()) return {};
    const nlohmann::json command = {
        {"cmd", "get-text"},
        {"version", {0, 26, 0}},
        {"no_response", false},
        {"payload", {{"extent", extent == Extent::all ? "all" : "screen"}}},
    };
    // With exceptions off, an empty or malformed reply becomes a discarded value and so an empty
    // screen. Callers that poll take it as text not shown yet and ask again.
    const nlohmann::json reply = nlohmann::json::parse(request(command.dump()), nullptr, false);
    if (reply.is_discarded() || !reply.value("ok", false) || !reply.contains("data") || !reply["data"].is_string())
        return {};
    return TextScreen::from_lines(reply["data"].get<std::string>());
}

// changing_rows counts from 1 and r from 0: an entry of 25 exempts rows[24]. A different number of
// rows is a change whatever is exempt.
bool KittyTerminal::same_settled(const TextScreen& a, const TextScreen& b) const {
    if (a.rows.size() != b.rows.size()) return false;
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
        bool changing = false;
        for (int row : settings_.changing_rows) changing = changing || row == static_cast<int>(r) + 1;
        if (!changing && a.rows[r] != b.rows[r]) return false;
    }
    return true;
}

// The condition must hold and the screen must have been unchanged for 300 ms, both at the same
// look. A change seen at 200 ms puts the earliest return at about 500 ms. The result does not tell
// whether the condition was met or the time ran out, so a test checks the screen it gets.
TextScreen KittyTerminal::settled_screen(const std::function<bool(const TextScreen&)>& condition, Extent extent,
                                         std::chrono::milliseconds timeout) {
    constexpr auto quiet = 300ms;
    const auto deadline = Clock::now() + timeout;
    TextScreen last = screen(extent);
    auto unchanged_since = Clock::now();
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        TextScreen now = screen(extent);
        // `last` is replaced when a watched row changes. A tick in changing_rows alone neither
        // restarts the quiet time nor updates `last`, so those rows may be older than the rest in
        // what is returned.
        if (!same_settled(now, last)) {
            last = std::move(now);
            unchanged_since = Clock::now();
        } else if ((!condition || condition(last)) && Clock::now() - unchanged_since >= quiet) {
            break;
        }
    }
    return last;
}

// An unreadable file adds no text, so this also works before kitty has written a log.
std::string KittyTerminal::log() const {
    return "--- Xvfb:\n" + file_text(directory_ / "xvfb.log") + "--- kitty:\n" + file_text(directory_ / "kitty.log");
}

}  // namespace pc::testing
