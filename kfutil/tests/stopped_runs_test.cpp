// stopped_runs_test.cpp - `kfutil rebuild` ended by SIGTERM, SIGHUP or
// SIGINT in the middle of its copy: the partial copy and its lock file are
// removed and named on standard error, the old file is as it was, and once
// the file's last handle closes nothing is left that was not there before.
// A partial copy left by a run that could not clean up (SIGKILL) is named by
// the next rebuild, which passes over it, and by `kfutil check`.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "kf.h"
#include "run_kfutil.h"
#include "test_files.h"

#ifndef KFUTIL_PROGRAM
#error "KFUTIL_PROGRAM must name the kfutil program under test"
#endif

namespace {

namespace fs = std::filesystem;

std::set<std::string> names_here() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
    return names;
}

// A file whose every record the new key "ASCII:3@7" refuses but the first:
// the rebuild names each refusal on standard error, and a pipe nobody reads
// holds it in the middle of its copy, with its new file made.
void make_busy_file(int records = 3000) {
    const int16_t h = create_and_open("busy.fil", {{NUMERIC, 6, 0}});
    char r[32];
    for (int i = 0; i < records; i++) {
        std::snprintf(r, sizeof r, "%06d old", i);
        ASSERT_EQ(kf_add(h, r, 10), 1);
    }
    kf_close(h);
}

struct Stopped {
    int status = 0;
    std::string errors;
};

Stopped rebuild_stopped_by(int signal_number, const char* refused = nullptr) {
    int errors[2];
    if (pipe(errors) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(errors[1], 2);
        close(errors[0]);
        close(errors[1]);
        if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
        if (refused != nullptr)
            execl(KFUTIL_PROGRAM, "kfutil", "rebuild", "busy", "--keys", "ASCII:3@7", "--refused", refused,
                  static_cast<char*>(nullptr));
        execl(KFUTIL_PROGRAM, "kfutil", "rebuild", "busy", "--keys", "ASCII:3@7", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(errors[1]);
    // The new file is open (its lock file is there) once the copy is under
    // way; the wait for it is bounded.
    for (int tries = 0; tries < 2000 && !(fs::exists("TMP1.$$$") && fs::exists("TMP1.$$$-lock")); ++tries)
        usleep(5000);
    kill(child, signal_number);
    Stopped run;
    char chunk[4096];
    for (ssize_t n; (n = read(errors[0], chunk, sizeof chunk)) > 0;) run.errors.append(chunk, static_cast<size_t>(n));
    close(errors[0]);
    waitpid(child, &run.status, 0);
    return run;
}

std::string last_line(const std::string& text) {
    const size_t end = text.size() > 0 && text.back() == '\n' ? text.size() - 1 : text.size();
    const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1);
}

using StoppedRuns = ScratchDir;

TEST_F(StoppedRuns, ARebuildEndedByASignalRemovesItsCopyAndSaysSo) {
    make_busy_file();
    const bytes old_file = read_file("busy.fil");
    const std::set<std::string> before = names_here();
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sigabbrev_np(signal_number));
        const Stopped run = rebuild_stopped_by(signal_number);
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal_number) << run.status;
        EXPECT_EQ(last_line(run.errors), std::string("kfutil: stopped by SIG") + sigabbrev_np(signal_number) +
                                             ": removed the unfinished TMP1.$$$ and its lock file TMP1.$$$-lock\n");
        EXPECT_FALSE(fs::exists("TMP1.$$$"));
        EXPECT_FALSE(fs::exists("TMP1.$$$-lock"));
        EXPECT_EQ(read_file("busy.fil"), old_file);
        // The data file's own lock file is shared with every program that has
        // the file open; its last handle removes it, as after any crash.
        const int16_t h = kf_open("busy", 0, 0);
        ASSERT_GT(h, 0);
        kf_close(h);
        EXPECT_EQ(names_here(), before);
    }
}

// With --refused the refusals go into a file of rows, made beside OUT under
// a temporary name: a signal removes that one too. (Nothing holds this
// rebuild up; the file is large enough that the signal comes mid-copy.)
TEST_F(StoppedRuns, TheRefusedRowsUnderWayGoWithTheCopy) {
    make_busy_file(20000);
    const std::set<std::string> before = names_here();
    const Stopped run = rebuild_stopped_by(SIGTERM, "refused.jsonl");
    ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM) << "the rebuild ended first: " << run.status;
    const std::string rows = (fs::current_path() / "kfutil1.tmp").string();
    EXPECT_NE(run.errors.find("kfutil: stopped by SIGTERM: removed the unfinished " + rows + "\n"), std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("removed the unfinished TMP1.$$$"), std::string::npos) << run.errors;
    const int16_t h = kf_open("busy", 0, 0);
    ASSERT_GT(h, 0);
    kf_close(h);
    EXPECT_EQ(names_here(), before);
}

TEST_F(StoppedRuns, APartialCopyLeftBehindIsNamedByTheNextRebuildAndByCheck) {
    make_busy_file();
    const Stopped killed = rebuild_stopped_by(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL) << killed.status;
    ASSERT_TRUE(fs::exists("TMP1.$$$"));

    const std::string command = kfutil_run::kfutil_word() + " check busy 2>&1";
    std::string checked;
    if (FILE* out = popen(command.c_str(), "r")) {
        char chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, out)) > 0;) checked.append(chunk, n);
        EXPECT_EQ(pclose(out), 0) << checked;
    }
    EXPECT_NE(checked.find("busy.fil: TMP1.$$$ beside it is the unfinished copy of a rebuild, import or rekey "
                           "that was stopped, or of one still at work\n"),
              std::string::npos)
        << checked;

    const std::string rebuilt_errors = "rebuilt.err";
    const int raw = std::system((kfutil_run::kfutil_word() + " rebuild busy >/dev/null 2>" + rebuilt_errors).c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    const bytes said = read_file(rebuilt_errors);
    EXPECT_EQ(std::string(said.begin(), said.end()),
              "kfutil: TMP1.$$$: passed over: a file of that name is there (the unfinished copy of a run that was "
              "stopped, or of one still at work); the new file is TMP2.$$$\n");
    EXPECT_TRUE(fs::exists("TMP1.$$$")) << "another run's file is never removed";
}

}  // namespace
