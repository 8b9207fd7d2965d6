// child_process.cpp - posix_spawn with an environment of its own, stopping
// and reaping, and running a command to its end with its output read.
#include "pc/testing/child_process.h"

#include "pc/dos/spawn_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

// Starts programs with posix_spawn and follows them to their end in two ways. A ChildProcess keeps
// the pid, and its polling, waiting and stopping all go through reap(), which records the exit
// status once. run_command() instead blocks until its program ends and drains two pipes meanwhile,
// so that a full pipe cannot stall the program. Both share spawn(), which turns the settings into
// file actions and an environment, and status_of(), which folds exit code and signal into one
// number. The rest are small helpers for shell commands, files and /proc.
extern char** environ;

namespace pc::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The test's environment with `settings`' changes.
std::vector<std::string> environment_for(const SpawnSettings& settings) {
    // Compares whole names, the text before the first '=': a change to PATH leaves an entry
    // PATH_X=1 alone.
    auto changed = [&](std::string_view entry) {
        const std::string_view name = entry.substr(0, entry.find('='));
        for (const auto& n : settings.unset)
            if (n == name) return true;
        for (const auto& [n, value] : settings.set)
            if (n == name) return true;
        return false;
    };
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e)
        if (!changed(*e)) out.emplace_back(*e);
    // The inherited entries of these names were dropped above, so none appears twice. A name in
    // both `unset` and `set` ends up set.
    for (const auto& [name, value] : settings.set) out.push_back(name + "=" + value);
    return out;
}

// The pointers lead into `strings`, which must stay alive and unchanged while they are used. The
// null at the end is how exec finds the end of the list.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts argv with standard output and error on the descriptors given (-1:
// as `settings` says). Returns the pid, or -1 with the reason in *error.
pid_t spawn(const std::vector<std::string>& argv, const SpawnSettings& settings, int out_fd, int err_fd,
            std::string* error) {
    if (argv.empty()) {
        *error = "no program named";
        return -1;
    }
    // posix_spawn does no PATH search of its own, so it gets the path found here, while the child
    // still sees argv[0] as the caller wrote it.
    const std::string path = pc::process::find_executable(argv[0]);
    if (path.empty()) {
        *error = argv[0] + " is not on the PATH";
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (settings.input >= 0) posix_spawn_file_actions_adddup2(&actions, settings.input, STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    } else {
        const char* file = settings.output_file.empty() ? "/dev/null" : settings.output_file.c_str();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // File actions run in the order they were added. Standard output is already in place here, so
    // without an err_fd the errors join it in the same file.
    posix_spawn_file_actions_adddup2(&actions, err_fd >= 0 ? err_fd : STDOUT_FILENO, STDERR_FILENO);
    // A descriptor handed on under its own number would stay close-on-exec
    // (dup2 onto itself changes nothing): it goes through a copy.
    std::vector<int> copies;
    for (const auto& [from, to] : settings.descriptors) {
        int source = from;
        if (from == to) {
            // The copy takes the first free number from 64 up, away from the low numbers usual as
            // targets. For {5, 5} the child does dup2(64, 5), which leaves 5 open across the exec
            // and lets 64 close.
            source = fcntl(from, F_DUPFD_CLOEXEC, 64);
            copies.push_back(source);
        }
        posix_spawn_file_actions_adddup2(&actions, source, to);
    }
    // Comes after the opens, so a relative output_file is taken from the test's own directory and
    // not from this one.
    if (!settings.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, settings.directory.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    pc::process::reset_child_signals(attributes);

    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment_for(settings);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so errno is not consulted. The temporary
    // pointer lists live until the call has returned.
    const int failed = posix_spawn(&pid, path.c_str(), &actions, &attributes, pointers_to(args).data(),
                                   pointers_to(env).data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    for (int fd : copies) close(fd);
    if (failed != 0) {
        *error = argv[0] + ": " + std::strerror(failed);
        return -1;
    }
    return pid;
}

// One number for both endings: exit code 3 gives 3, death by SIGKILL (9) gives 137.
int status_of(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const SpawnSettings& settings) {
    pid_ = spawn(argv, settings, -1, -1, &start_error_);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The process held so far must end first: once pid_ is overwritten, nothing could stop or
        // reap it. The move constructor comes through here too, with pid_ still -1, and then this
        // does nothing.
        stop();
        pid_ = std::exchange(other.pid_, -1);
        exit_status_ = std::exchange(other.exit_status_, std::nullopt);
        start_error_ = std::move(other.start_error_);
    }
    return *this;
}

// True means there is nothing left to wait for. The pid_ test matters because waitpid(-1) would
// take any child of the test. A recorded status also ends the matter, since a reaped pid may be
// given to another process.
bool ChildProcess::reap(int options) {
    if (pid_ <= 0 || exit_status_) return true;
    int raw = 0;
    pid_t got;
    do got = waitpid(pid_, &raw, options);
    while (got < 0 && errno == EINTR);
    // Zero comes back only under WNOHANG, for a child that still runs. An error other than EINTR
    // is recorded below as status -1, so the process counts as ended.
    if (got == 0) return false;
    exit_status_ = got == pid_ ? status_of(raw) : -1;
    return true;
}

bool ChildProcess::running() { return started() && !reap(WNOHANG); }

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (running() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // Asks once more, to catch a child that ended during the last sleep. The result is also empty
    // for a process that never started.
    if (running()) return std::nullopt;
    return exit_status_;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    // running() has just found the child unreaped, so its pid cannot have passed to another
    // process when the signal is sent.
    if (!running()) return;
    kill(pid_, SIGTERM);
    // Tests whether there is a status, not its value: an exit with 0 ends the wait as well.
    if (wait_for_exit(grace)) return;
    kill(pid_, SIGKILL);
    reap(0);
}

CommandResult run_command(const std::vector<std::string>& argv, const SpawnSettings& settings,
                          std::chrono::milliseconds timeout) {
    CommandResult result;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    std::string start_error;
    const pid_t pid = spawn(argv, settings, out[1], err[1], &start_error);
    // While the parent holds these write ends, reading would never come to end of file.
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        result.errors = start_error;
        return result;
    }

    const auto deadline = Clock::now() + timeout;
    bool ended = false, out_of_time = false;
    int raw = 0;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&result.output, &result.errors};
    for (;;) {
        // The 20 ms limit lets waitpid below be asked regularly even when nothing is written. Once
        // the child has ended, poll only picks up what is already in the pipes. Closed entries
        // hold -1, which poll skips, so with both closed it serves as a plain sleep.
        const int ready = poll(fds, 2, ended ? 0 : 20);
        bool read_any = false;
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
            char buffer[8192];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
                read_any = true;
            } else if (n == 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
        if (fds[0].fd < 0 && fds[1].fd < 0 && ended) break;
        if (ended && !read_any) break;  // a descendant may keep the pipes open
        if (!ended) {
            // Asked before the deadline is checked, so a child that ended just in time is not
            // reported as late. After `ended` is set the loop goes round again and reads what was
            // written before the exit.
            const pid_t got = waitpid(pid, &raw, WNOHANG);
            if (got == pid) ended = true;
            else if (Clock::now() >= deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &raw, 0);
                out_of_time = true;
                break;
            }
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    // A timeout gives -1 rather than the 137 that `raw` would yield. The output read up to then is
    // kept.
    result.status = out_of_time ? -1 : status_of(raw);
    if (out_of_time) result.errors += argv[0] + " did not end in time and was killed\n";
    return result;
}

std::string output_of(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr) *status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int raw = pclose(pipe);
    // Death by a signal gives -1 here, not 128 + signal as in status_of().
    if (status != nullptr) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

std::string shell_quoted(std::string_view word) {
    std::string out = "'";
    for (char c : word) {
        // A single quote cannot stand inside single quotes, so the word is closed, an escaped
        // quote added and the word opened again: it's becomes 'it'\''s'. An empty word becomes ''.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string word;
    while (in >> word) out.push_back(word);
    return out;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool program_available(const std::string& name) { return !pc::process::find_executable(name).empty(); }

bool process_alive(pid_t pid) {
    if (pid <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state follows the command name, which is in parentheses and may
    // itself hold any character.
    const std::size_t close = line.rfind(')');
    // In "42 (a) b) S 1" the last ')' ends the name, and the state S stands two characters after
    // it.
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace pc::testing
