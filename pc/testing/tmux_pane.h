// tmux_pane.h - a program in a real terminal: a pane of a tmux server of
// the test's own (its socket, config and status files in a private
// directory), keys sent with send-keys, and the pane read back through
// libvterm with every cell's character and colours.
//
// The pane's shell runs the program, then writes its exit status to a file
// and prints "exit status N" on the pane, and stays (asleep) until the
// server goes. tmux 3.3a now and then misses the moment its child ends
// (the pane shows dead, the process stays a zombie and #{pane_dead_status}
// stays empty until another SIGCHLD), so the status is read from that file
// and never from tmux; and since the pane never dies, tmux never writes its
// "Pane is dead" line over the screen the program left.
//
// The server goes when the pane does (close() or the destructor): killed,
// waited for and, should it hang on, killed hard; a watchdog kills it
// should the test process die first.
#pragma once

#include "pc/testing/private_directory.h"
#include "pc/testing/vterm_screen.h"
#include "pc/testing/waiting.h"
#include "pc/testing/watchdog.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pc::testing {

struct PaneSettings {
    int columns = 80, rows = 25;
    // The program's working directory; empty: the test's own.
    std::string directory;
    // NAME, value pairs for the program, on top of the pane's own: TERM is
    // tmux-256color, the colours are the 16 ANSI ones (ORVANEL_COLOURS=16,
    // so that cells read back as colour numbers), the locale is C.UTF-8
    // (LC_ALL), NO_COLOR and ORVANEL_VIDEO_MODE are not set, and the
    // printer (ORVANEL_PRINTER) writes to a file in the private directory.
    std::vector<std::pair<std::string, std::string>> environment;
    // The server's wait after an Esc from the outer terminal (send-keys
    // does not wait, but the tools read the setting).
    int escape_time_ms = 10;
};

class TmuxPane {
public:
    // Whether tmux is installed (the tests skip without it).
    static bool available();

    TmuxPane();
    ~TmuxPane() { close(); }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // Starts `program` (its path, then its arguments) in a new pane. False,
    // with the reason in problem(), when tmux did not start it.
    bool start(const std::vector<std::string>& program, const PaneSettings& settings = {});
    const std::string& problem() const { return problem_; }

    // Keys as send-keys names them, separated by blanks ("a", "5 Enter",
    // "Escape", "C-c").
    void keys(const std::string& tmux_keys);
    // Text typed as it stands, blanks included (send-keys -l).
    void type(const std::string& text);
    void resize(int columns, int rows);

    // The pane as it is now: its size, cells, cursor and screen (main or
    // alternate).
    VtermScreen capture();
    // The pane once it has stopped changing (two captures a moment apart
    // alike), so that a check of many cells sees the whole picture and not
    // one half drawn; after `timeout`, as it is.
    VtermScreen settled_capture(std::chrono::milliseconds timeout = patience);
    // Its rows as UTF-8, one a line.
    std::string text() { return capture().text(); }
    // A tmux format for the pane ("#{cursor_flag}"), without the line end.
    std::string format(const std::string& tmux_format);

    // Captures until `condition` holds (true) or `timeout` has passed.
    bool wait_for(const std::function<bool(const VtermScreen&)>& condition,
                  std::chrono::milliseconds timeout = patience);
    // Waits until the pane shows `what` (UTF-8): on one row, or across rows
    // as they read with their trailing blanks cut ("Name: t\n  TAYLOR").
    bool wait_for_text(const std::string& what, std::chrono::milliseconds timeout = patience);
    // Waits until row `row` holds `what` (UTF-8).
    bool wait_for_row(int row, const std::string& what, std::chrono::milliseconds timeout = patience);

    // The program's exit status once it has ended, and tmux has shown all it
    // wrote; nothing when it has not ended within `timeout`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = patience);
    // The status now, without waiting: nothing while it runs.
    std::optional<int> exit_status() const;
    // The program's process id (-1 before it has started), and whether it
    // still runs.
    pid_t program_pid();
    bool program_running();
    // Sends `signal` to the program alone.
    void signal_program(int signal);

    // Ends the server and everything in it; the pane can start again.
    void close();

private:
    CommandResult tmux(std::vector<std::string> arguments) const;

    PrivateDirectory directory_;
    std::string socket_, config_, status_file_, pid_file_;
    std::string problem_;
    pid_t server_pid_ = -1, shell_pid_ = -1, program_pid_ = -1;
    std::optional<Watchdog> watchdog_;
};

}  // namespace pc::testing
