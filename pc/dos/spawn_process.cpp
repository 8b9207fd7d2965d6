// spawn_process.cpp - posix_spawn with a wait, and PATH look-up.
#include "pc/dos/spawn_process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string_view>

extern char** environ;

namespace pc::process {
namespace {

// While the parent ignores the keyboard's interrupts, their old handling
// is kept here and put back afterwards.
class IgnoredInterrupts {
public:
    explicit IgnoredInterrupts(bool active) : active_(active) {
        if (!active_) return;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &old_int_);
        sigaction(SIGQUIT, &ignore, &old_quit_);
    }
    ~IgnoredInterrupts() {
        if (!active_) return;
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGQUIT, &old_quit_, nullptr);
    }
    IgnoredInterrupts(const IgnoredInterrupts&) = delete;
    IgnoredInterrupts& operator=(const IgnoredInterrupts&) = delete;

private:
    bool active_;
    struct sigaction old_int_ {}, old_quit_ {};
};

// A parent that ends on SIGTERM or SIGHUP while it waits for its child ends
// the child first: the child gets the same signal, a while to go, then
// SIGKILL, and is reaped; only then does the signal take its course in the
// parent (the handler found before, usually the one that gives the
// terminal back and ends the program). A parent that ignores the signal
// ignores it for its child too. Everything the handler touches is set
// while the two signals are blocked.
constexpr int parent_ending_signals[] = {SIGTERM, SIGHUP};
volatile sig_atomic_t waited_child = 0;
volatile sig_atomic_t reaped_child = 0;  // the handler reaped it: its status is below
volatile sig_atomic_t reaped_status = 0;
struct sigaction before_child[2];

// How long a child is given to end on the parent's signal before SIGKILL.
constexpr long child_grace_ms = 2000;

int signal_slot(int sig) { return sig == SIGTERM ? 0 : 1; }

void end_child_then_self(int sig) {
    const int saved_errno = errno;
    const pid_t child = waited_child;
    if (child > 0 && !reaped_child) {
        kill(child, sig);
        int status = 0;
        bool gone = false;
        for (long waited = 0; !gone && waited < child_grace_ms; waited += 10) {
            const pid_t r = waitpid(child, &status, WNOHANG);
            gone = r == child || (r < 0 && errno != EINTR);
            if (!gone) {
                const timespec pause{0, 10 * 1000 * 1000};
                nanosleep(&pause, nullptr);
            }
        }
        if (!gone) {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
        reaped_status = status;
        reaped_child = 1;
    }
    sigaction(sig, &before_child[signal_slot(sig)], nullptr);
    errno = saved_errno;
    raise(sig);  // as the parent would have met it; a handler that returns lets the wait go on
}

// Installs end_child_then_self for its lifetime (where the signal is not
// ignored), with both signals blocked until the child's number is known.
class ChildEndsWithParent {
public:
    ChildEndsWithParent() {
        sigset_t both;
        sigemptyset(&both);
        for (int sig : parent_ending_signals) sigaddset(&both, sig);
        sigprocmask(SIG_BLOCK, &both, &old_mask_);
        waited_child = 0;
        reaped_child = 0;
        for (int sig : parent_ending_signals) {
            struct sigaction now {};
            sigaction(sig, nullptr, &now);
            before_child[signal_slot(sig)] = now;
            if (now.sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            sigemptyset(&action.sa_mask);
            for (int other : parent_ending_signals) sigaddset(&action.sa_mask, other);
            action.sa_handler = end_child_then_self;
            sigaction(sig, &action, nullptr);
        }
    }
    // The child runs: the signals may come.
    void child_started(pid_t pid) {
        waited_child = pid;
        sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
    }
    ~ChildEndsWithParent() {
        sigset_t both;
        sigemptyset(&both);
        for (int sig : parent_ending_signals) sigaddset(&both, sig);
        sigprocmask(SIG_BLOCK, &both, nullptr);
        for (int sig : parent_ending_signals) sigaction(sig, &before_child[signal_slot(sig)], nullptr);
        waited_child = 0;
        sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
    }
    ChildEndsWithParent(const ChildEndsWithParent&) = delete;
    ChildEndsWithParent& operator=(const ChildEndsWithParent&) = delete;

private:
    sigset_t old_mask_{};
};

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

void reset_child_signals(posix_spawnattr_t& attributes) {
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGWINCH, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU})
        sigaddset(&defaults, sig);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

SpawnOutcome spawn_and_wait(const std::string& path, const std::vector<std::string>& argv,
                            const SpawnSetup& setup) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (setup.stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, setup.stdin_fd, STDIN_FILENO);
    if (setup.stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, setup.stdout_fd, STDOUT_FILENO);
    if (setup.stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, setup.stderr_fd, STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    reset_child_signals(attributes);

    SpawnOutcome outcome;
    IgnoredInterrupts ignored(setup.parent_ignores_interrupts);
    ChildEndsWithParent ends_with_parent;
    pid_t pid = 0;
    int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ends_with_parent.child_started(error == 0 ? pid : 0);
    if (error != 0) {
        outcome.start_error = error;
        return outcome;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno == ECHILD && reaped_child) {
            status = reaped_status;  // the signal's handler ended it and returned
            break;
        }
        if (errno != EINTR) {
            outcome.start_error = errno;
            return outcome;
        }
    }
    if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) outcome.exit_status = 128 + WTERMSIG(status);
    return outcome;
}

std::string find_executable(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string{};
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        std::size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (is_executable_file(candidate)) return candidate;
        if (colon == std::string_view::npos) return {};
        dirs.remove_prefix(colon + 1);
    }
}

}  // namespace pc::process
