// tmux_pane.h - a program in a real terminal, for tests: a tmux server of
// its own with one pane of a given size running a shell command, keys
// typed into it with send-keys, and the pane read back as text. Header
// only; it runs the tmux program (available() tells whether it is there).
#pragma once

#include "pc/tests/command_output.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace pc::testing {

class TmuxPane {
public:
    static bool available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

    // `name` tells the servers of different tests apart; each pane also
    // gets a server of its own, so that one still shutting down never meets
    // the next one's session.
    explicit TmuxPane(const std::string& name) {
        static int panes_made = 0;
        tmux_ = "tmux -L orvanel-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(++panes_made) +
                " -f /dev/null ";
    }
    ~TmuxPane() { run("kill-server >/dev/null 2>&1"); }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // Starts `shell_command` (run by sh; quote within it with double
    // quotes) in a pane of columns x rows, in `directory` when one is given,
    // with TERM=tmux-256color and the "NAME=value" settings given. False
    // when tmux did not start it.
    bool start(const std::string& shell_command, const std::string& directory = {},
               const std::vector<std::string>& environment = {}, int columns = 80, int rows = 25) {
        std::string command = "new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
                              " -e TERM=tmux-256color";
        for (const std::string& setting : environment) command += " -e '" + setting + "'";
        if (!directory.empty()) command += " -c '" + directory + "'";
        return run(command + " '" + shell_command + "'") == 0;
    }

    // A tmux command on this pane's server ("send-keys Escape"); its status.
    int run(const std::string& arguments) const { return std::system((tmux_ + arguments).c_str()); }
    // Keys in send-keys' notation: "a", "Escape", "s m i t h".
    void keys(const std::string& tmux_keys) const { run("send-keys " + tmux_keys); }

    // The pane as text: with each row's trailing blanks cut, or every row
    // 80 columns wide.
    std::string text() const { return command_output(tmux_ + "capture-pane -p"); }
    std::string full_rows() const { return command_output(tmux_ + "capture-pane -p -N"); }

    // Waits up to five seconds for the pane to show `what` (which may span
    // rows: "Name: t\n  TAYLOR").
    bool shows(const std::string& what) const {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (text().find(what) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    std::string tmux_;
};

}  // namespace pc::testing
