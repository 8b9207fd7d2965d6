// terminal_profile.cpp - the drawing check, the key reading options and
// the multiplexer's wait, from the environment.
#include "pc/terminal/terminal_profile.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pc {
namespace {

constexpr int tmux_default_escape_ms = 500;
constexpr int screen_default_maptimeout_ms = 300;
// A wait this short joins only keys typed together (an Alt combination
// sent as Esc and the key); longer ones catch a user's Esc and next key.
constexpr int harmless_wait_ms = 50;
// How long asking the tmux server may take before the tools give up on it.
constexpr int tmux_answer_patience_ms = 300;

bool set(const char* value) { return value != nullptr && value[0] != '\0'; }

bool is_utf8(std::string_view codeset) {
    return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" || codeset == "utf8";
}

// `tmux show-options -sv escape-time`, or -1.
int ask_tmux_escape_time() {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char tmux[] = "tmux", show[] = "show-options", flags[] = "-sv", name[] = "escape-time";
    char* argv[] = {tmux, show, flags, name, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "tmux", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    std::string answer;
    if (spawned == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(tmux_answer_patience_ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{pipe_ends[0], POLLIN, 0};
            const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) {
                kill(pid, SIGKILL);  // a server that does not answer: no time for it
                break;
            }
            char buffer[64];
            const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) answer.clear();
    }
    close(pipe_ends[0]);
    char* end = nullptr;
    const long value = std::strtol(answer.c_str(), &end, 10);
    if (answer.empty() || end == answer.c_str() || value < 0 || value > 1'000'000) return -1;
    return static_cast<int>(value);
}

}  // namespace

EnvironmentLookup process_environment() {
    // Each variable is named where it is read, through this lookup.
    return &secure_getenv;
}

std::string drawing_refusal(const char* program, const EnvironmentLookup& env, const std::string& codeset) {
    const char* draw = env("ORVANEL_DRAW");
    if (draw != nullptr && std::string_view(draw) == "always") return {};
    const std::string name = program;
    const char* term = env("TERM");
    if (term != nullptr && std::string_view(term) == "dumb") {
        return name + ": TERM is \"dumb\": the PC screen needs a terminal that moves its cursor and shows "
                      "colours (TERM=xterm-256color, say); ORVANEL_DRAW=always draws anyway.";
    }
    if (!is_utf8(codeset)) {
        return name + ": the locale's character set is " + (codeset.empty() ? std::string("unknown") : codeset) +
               ": the PC screen needs a UTF-8 locale (LANG=C.UTF-8, say); ORVANEL_DRAW=always draws anyway.";
    }
    return {};
}

std::string drawing_refusal_here(const char* program) {
    // The locale the environment names, read without changing this
    // process's own.
    std::string codeset;
    if (locale_t here = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        codeset = nl_langinfo_l(CODESET, here);
        freelocale(here);
    }
    return drawing_refusal(program, process_environment(), codeset);
}

DecoderOptions decoder_options(const EnvironmentLookup& env, std::uint8_t erase) {
    DecoderOptions options;
    if (erase == 0x08 || erase == 0x7F) options.backspace = erase;
    // GNU screen passes no modifyOtherKeys request to the terminal it runs
    // in, and xterm then sends Alt as the top bit.
    options.eight_bit_meta = set(env("STY"));
    options.through_screen = set(env("STY"));
    const char* term = env("TERM");
    options.linux_console = term != nullptr && std::string_view(term) == "linux";
    return options;
}

MultiplexerWait multiplexer_wait(const EnvironmentLookup& env, const std::function<int()>& tmux_escape_time) {
    if (set(env("TMUX"))) {
        const int asked = tmux_escape_time();
        return {Multiplexer::tmux, asked >= 0 ? asked : tmux_default_escape_ms};
    }
    if (set(env("STY"))) return {Multiplexer::screen, screen_default_maptimeout_ms};
    return {};
}

MultiplexerWait multiplexer_wait_here() { return multiplexer_wait(process_environment(), ask_tmux_escape_time); }

std::string multiplexer_notice(const MultiplexerWait& wait) {
    if (wait.escape_ms <= harmless_wait_ms) return {};
    switch (wait.which) {
        case Multiplexer::tmux:
            return "tmux joins an Esc with a key typed within its escape-time (" + std::to_string(wait.escape_ms) +
                   " ms here) into Alt with that key; \"set -sg escape-time 10\" in ~/.tmux.conf makes Esc "
                   "arrive alone.";
        case Multiplexer::screen:
            return "GNU screen joins an Esc with a key typed within its maptimeout (300 ms unless set) into Alt "
                   "with that key; \"maptimeout 10\" in ~/.screenrc makes Esc arrive alone.";
        default: return {};
    }
}

}  // namespace pc
