// removed_on_signal_test.cpp - the registry of unfinished files: an ending
// signal removes each registered file and its lock file, tells the teller,
// and ends the process by that signal; a file kept is left alone; a signal
// the process ignored stays ignored. Each case runs in a forked child.
#include "kfcopy/removed_on_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_files.h"

namespace {

namespace fs = std::filesystem;

int told = -1;  // where the child's teller writes

void tell(int signal_number, const char* file, bool lock_removed, bool file_removed) {
    char line[2 * PATH_MAX];
    const size_t length =
        kfcopy::removal_message(line, sizeof line, "tool", signal_number, file, lock_removed, file_removed);
    if (write(told, line, length) < 0) _exit(99);
}

// Runs `body` in a child whose teller writes into a pipe; the child's
// wait status and what it told.
std::pair<int, std::string> in_child(void (*body)()) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {-1, ""};
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        told = pipe_ends[1];
        kfcopy::set_removal_teller(tell);
        body();
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string said;
    char chunk[512];
    for (ssize_t n; (n = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) said.append(chunk, static_cast<size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {status, said};
}

void touch(const std::string& name) { std::ofstream(name) << "partial"; }

using RemovedOnSignal = ScratchDir;

TEST_F(RemovedOnSignal, ASignalRemovesTheUnfinishedFilesAndEndsTheProcessByIt) {
    const auto [status, said] = in_child([] {
        touch("TMP1.$$$");
        touch("TMP1.$$$-lock");
        touch("kept.tmp");
        touch("out.tmp");
        kfcopy::RemovedOnSignal copy("TMP1.$$$");
        kfcopy::RemovedOnSignal kept("kept.tmp");
        kfcopy::RemovedOnSignal rows("out.tmp");
        kept.keep();
        raise(SIGTERM);
        _exit(3);  // not reached
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(said,
              "tool: stopped by SIGTERM: removed the unfinished TMP1.$$$ and its lock file TMP1.$$$-lock\n"
              "tool: stopped by SIGTERM: removed the unfinished out.tmp\n");
    EXPECT_FALSE(fs::exists("TMP1.$$$"));
    EXPECT_FALSE(fs::exists("TMP1.$$$-lock"));
    EXPECT_FALSE(fs::exists("out.tmp"));
    EXPECT_TRUE(fs::exists("kept.tmp"));
}

TEST_F(RemovedOnSignal, OnceAllAreKeptOrGoneTheSignalsAreAsBefore) {
    const auto [status, said] = in_child([] {
        touch("TMP1.$$$");
        signal(SIGHUP, SIG_IGN);  // as under nohup: it stays ignored
        {
            kfcopy::RemovedOnSignal copy("TMP1.$$$");
            raise(SIGHUP);
        }
        raise(SIGINT);  // the default again: the file is not removed
        _exit(3);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(said, "");
    EXPECT_TRUE(fs::exists("TMP1.$$$"));
}

TEST(RemovalMessage, SaysWhatWasRemoved) {
    char line[256];
    struct Case {
        bool lock_removed, file_removed;
        const char* said;
    } cases[] = {
        {true, true, "kfutil: stopped by SIGHUP: removed the unfinished T.$$$ and its lock file T.$$$-lock\n"},
        {false, true, "kfutil: stopped by SIGHUP: removed the unfinished T.$$$\n"},
        {true, false, "kfutil: stopped by SIGHUP: removed the unfinished file's lock file T.$$$-lock\n"},
    };
    for (const Case& c : cases) {
        const size_t length = kfcopy::removal_message(line, sizeof line, "kfutil", SIGHUP, "T.$$$", c.lock_removed,
                                                      c.file_removed);
        EXPECT_EQ(std::string(line, length), c.said);
    }
    // A line cut to its room stays a string.
    const size_t cut = kfcopy::removal_message(line, 10, "kfutil", SIGHUP, "T.$$$", true, true);
    EXPECT_EQ(std::string(line), "kfutil: s");
    EXPECT_EQ(cut, 9u);
}

}  // namespace
