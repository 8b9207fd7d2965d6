// child_process.h - the helper programs of the real-terminal tests (tmux,
// Xvfb, kitty, xdotool, a shell), started without a shell in between: an
// argument vector reaches the program as it stands, and the environment is
// the test's own with the changes a caller names. A ChildProcess owns its
// process: it is stopped (SIGTERM, then SIGKILL) and reaped when the
// object goes. Nothing here knows tmux or kitty.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pc::testing {

using namespace std::chrono_literals;

struct SpawnSettings {
    // NAME, value pairs set on top of the test's environment.
    std::vector<std::pair<std::string, std::string>> set;
    // Names removed from it.
    std::vector<std::string> unset;
    // The working directory; empty: the test's own.
    std::string directory;
    // Standard input from this descriptor; -1: /dev/null.
    int input = -1;
    // Standard output and error into this file (made anew); empty: /dev/null.
    std::string output_file;
    // Descriptors handed on: (descriptor here, number in the child).
    std::vector<std::pair<int, int>> descriptors;
};

class ChildProcess {
public:
    ChildProcess() = default;
    // Starts argv[0] (looked up on the PATH when it holds no '/'). When it
    // cannot start, started() is false and start_error() says why.
    ChildProcess(const std::vector<std::string>& argv, const SpawnSettings& settings = {});
    ~ChildProcess() { stop(); }
    ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& start_error() const { return start_error_; }
    pid_t pid() const { return pid_; }

    // Still running (an ended child is reaped here).
    bool running();
    // Its exit status (exit code, or 128 + signal) once it has ended within
    // `timeout`; nothing while it still runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    // Ends it: SIGTERM, and SIGKILL when it has not ended within `grace`.
    void stop(std::chrono::milliseconds grace = 5s);

private:
    bool reap(int options);

    pid_t pid_ = -1;
    std::optional<int> exit_status_;
    std::string start_error_;
};

struct CommandResult {
    int status = -1;     // exit code, or 128 + signal; -1 when it could not start or run out of time
    std::string output;  // its standard output
    std::string errors;  // its standard error
};

// Runs argv to its end (at most `timeout`; then it is killed) and gives
// back what it wrote. A descendant that keeps the output open does not hold
// the call up once argv itself has ended.
CommandResult run_command(const std::vector<std::string>& argv, const SpawnSettings& settings = {},
                          std::chrono::milliseconds timeout = 60s);

// Runs `command` with /bin/sh -c and gives back its standard output; its
// exit status goes to *status (-1 when it did not end normally).
std::string output_of(const std::string& command, int* status = nullptr);

// `word` as one shell word, whatever it holds.
std::string shell_quoted(std::string_view word);

// A command line split at blanks, as send-keys and xdotool take it.
std::vector<std::string> words_of(const std::string& line);

// What a file holds (empty when it cannot be read): logs, status files.
std::string file_text(const std::string& path);

// Whether `name` is a program on the PATH.
bool program_available(const std::string& name);

// Whether process `pid` still lives: it exists and is not a zombie (an
// orphan that no one reaps stays a zombie, and kill(pid, 0) still finds it).
bool process_alive(pid_t pid);

}  // namespace pc::testing
