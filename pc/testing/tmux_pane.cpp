// tmux_pane.cpp - the private server, the pane's shell, captures fed to
// libvterm, and ending it all.
#include "pc/testing/tmux_pane.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pc::testing {
namespace {

// A number a shell wrote on a line of its own, once the line is complete.
std::optional<long> number_in(const std::string& path) {
    const std::string text = file_text(path);
    if (text.empty() || text.back() != '\n') return std::nullopt;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str()) return std::nullopt;
    return number;
}


}  // namespace

bool TmuxPane::available() { return program_available("tmux"); }

TmuxPane::TmuxPane() : directory_("tmux") {
    socket_ = directory_ / "socket";
    config_ = directory_ / "tmux.conf";
    status_file_ = directory_ / "status";
    pid_file_ = directory_ / "pid";
}

CommandResult TmuxPane::tmux(std::vector<std::string> arguments) const {
    std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", config_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    SpawnSettings settings;
    // The server takes its environment from the client that starts it:
    // nothing of a tmux the tests may run in, and no setting that would
    // change the programs' picture.
    settings.unset = {"TMUX", "TMUX_PANE", "NO_COLOR", "ORVANEL_VIDEO_MODE", "ORVANEL_DRAW"};
    return run_command(argv, settings, 30s);
}

bool TmuxPane::start(const std::vector<std::string>& program, const PaneSettings& settings) {
    close();
    problem_.clear();
    if (directory_.path().empty()) {
        problem_ = "no private directory for the tmux server";
        return false;
    }
    std::remove(status_file_.c_str());
    std::remove(pid_file_.c_str());
    // No user's configuration, and the same shell wherever the test runs;
    // send-keys delivers keys at once, so a long wait after an Esc (and the
    // tools' notice about it) only slows the tests, unless a test asks.
    std::ofstream(config_) << "set -g default-shell /bin/sh\n"
                              "set -g default-terminal tmux-256color\n"
                              "set -sg escape-time "
                           << settings.escape_time_ms << "\n";

    // The inner shell writes its own process id and becomes the program.
    std::string command = "sh -c 'echo $$ >\"$0\" && exec \"$@\"' " + shell_quoted(pid_file_);
    for (const std::string& word : program) command += " " + shell_quoted(word);
    command += "; s=$?; echo $s >" + shell_quoted(status_file_) + "; echo \"exit status $s\"; exec sleep infinity";

    std::vector<std::string> arguments = {"new-session", "-d", "-x", std::to_string(settings.columns),
                                          "-y", std::to_string(settings.rows), "-e", "TERM=tmux-256color",
                                          "-e", "ORVANEL_COLOURS=16", "-e", "LC_ALL=C.UTF-8",
                                          "-e", "ORVANEL_PRINTER=" + (directory_ / "printer")};
    if (!settings.directory.empty()) {
        arguments.push_back("-c");
        arguments.push_back(settings.directory);
    }
    for (const auto& [name, value] : settings.environment) {
        arguments.push_back("-e");
        arguments.push_back(name + "=" + value);
    }
    arguments.push_back(command);
    // Set before the server starts, so that no way out leaves it behind.
    watchdog_.emplace("tmux -S " + shell_quoted(socket_) + " kill-server >/dev/null 2>&1");
    const CommandResult started = tmux(arguments);
    if (started.status != 0) {
        problem_ = "tmux new-session failed: " + started.errors;
        return false;
    }
    const std::vector<std::string> pids = words_of(format("#{pid} #{pane_pid}"));
    if (pids.size() == 2) {
        server_pid_ = static_cast<pid_t>(std::strtol(pids[0].c_str(), nullptr, 10));
        shell_pid_ = static_cast<pid_t>(std::strtol(pids[1].c_str(), nullptr, 10));
    }
    return true;
}

void TmuxPane::keys(const std::string& tmux_keys) {
    std::vector<std::string> arguments = {"send-keys"};
    for (std::string& word : words_of(tmux_keys)) arguments.push_back(std::move(word));
    tmux(arguments);
}

void TmuxPane::type(const std::string& text) { tmux({"send-keys", "-l", text}); }

void TmuxPane::resize(int columns, int rows) {
    tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::string TmuxPane::format(const std::string& tmux_format) {
    std::string out = tmux({"display-message", "-p", tmux_format}).output;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

VtermScreen TmuxPane::capture() {
    const CommandResult captured =
        tmux({"display-message", "-p", "#{pane_width} #{pane_height} #{cursor_x} #{cursor_y} #{cursor_flag} #{alternate_on}",
              ";", "capture-pane", "-e", "-p", "-N"});
    std::istringstream lines(captured.output);
    std::string line;
    int columns = 0, rows = 0, cursor_x = 0, cursor_y = 0, cursor_shown = 1, alternate = 0;
    if (!std::getline(lines, line) ||
        std::sscanf(line.c_str(), "%d %d %d %d %d %d", &columns, &rows, &cursor_x, &cursor_y, &cursor_shown,
                    &alternate) != 6 ||
        columns <= 0 || rows <= 0)
        return VtermScreen(25, 80);  // no pane: a blank screen, which no check takes for the program's

    VtermScreen screen(rows, columns);
    // capture-pane -e writes each cell's colours as changes from the cell
    // before it, across the ends of rows: a row must start in the colours
    // the row above ended in, so nothing is reset between rows. Each row
    // is put in place by cursor position, so that the last one does not
    // scroll the screen.
    std::string bytes = alternate != 0 ? "\x1b[?1049h" : "";
    for (int row = 1; row <= rows && std::getline(lines, line); ++row)
        bytes += "\x1b[" + std::to_string(row) + ";1H" + line;
    bytes += "\x1b[0m\x1b[" + std::to_string(cursor_y + 1) + ";" + std::to_string(cursor_x + 1) + "H";
    bytes += cursor_shown != 0 ? "\x1b[?25h" : "\x1b[?25l";
    screen.feed(bytes);
    return screen;
}

VtermScreen TmuxPane::settled_capture(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    VtermScreen last = capture();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
        VtermScreen now = capture();
        if (now.same_picture(last)) return now;
        last = std::move(now);
    }
    return last;
}

bool TmuxPane::wait_for(const std::function<bool(const VtermScreen&)>& condition, std::chrono::milliseconds timeout) {
    return wait_until([&] { return condition(capture()); }, timeout);
}

bool TmuxPane::wait_for_text(const std::string& what, std::chrono::milliseconds timeout) {
    return wait_for(
        [&](const VtermScreen& s) {
            return s.text().find(what) != std::string::npos || s.trimmed_text().find(what) != std::string::npos;
        },
        timeout);
}

bool TmuxPane::wait_for_row(int row, const std::string& what, std::chrono::milliseconds timeout) {
    return wait_for([&](const VtermScreen& s) { return s.row_utf8(row).find(what) != std::string::npos; }, timeout);
}

std::optional<int> TmuxPane::exit_status() const {
    const std::optional<long> status = number_in(status_file_);
    if (!status) return std::nullopt;
    return static_cast<int>(*status);
}

std::optional<int> TmuxPane::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!wait_until([&] { return exit_status().has_value(); }, timeout)) return std::nullopt;
    // The shell's line comes after all the program wrote: once tmux shows
    // it, the pane holds everything the program left.
    const int status = *exit_status();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    wait_for_text("exit status " + std::to_string(status), std::max(left, std::chrono::milliseconds(1000)));
    return status;
}

pid_t TmuxPane::program_pid() {
    if (program_pid_ < 0) {
        const std::optional<long> pid = number_in(pid_file_);
        if (pid) program_pid_ = static_cast<pid_t>(*pid);
    }
    return program_pid_;
}

bool TmuxPane::program_running() {
    wait_until([&] { return program_pid() > 0; }, 5s);
    return program_pid() > 0 && !exit_status() && process_alive(program_pid());
}

void TmuxPane::signal_program(int signal) {
    if (program_running()) kill(program_pid(), signal);
}

void TmuxPane::close() {
    if (!watchdog_) return;
    tmux({"kill-server"});
    // Each process is given a while to go by itself, then killed hard; a
    // SIGKILL only starts its end, so it is waited for as well: when close()
    // returns, none of them runs any more.
    const auto end_process = [](pid_t pid, std::chrono::milliseconds grace) {
        if (wait_until([&] { return !process_alive(pid); }, grace)) return;
        kill(pid, SIGKILL);
        wait_until([&] { return !process_alive(pid); }, patience);
    };
    if (server_pid_ > 0) end_process(server_pid_, 10s);
    // The server hangs its panes up as it goes; a program that outlives
    // that is ended here. (Once the status is written the program has
    // ended, and its number may already belong to someone else.)
    if (!exit_status() && program_pid() > 0) end_process(program_pid_, 2s);
    if (shell_pid_ > 0) end_process(shell_pid_, 2s);
    watchdog_.reset();
    server_pid_ = shell_pid_ = program_pid_ = -1;
}

}  // namespace pc::testing
