// Tests of starting child programs: DOS names to sibling executables, the
// terminal hand-off around the child, exit status, and the failures.
#include "pc/dos/child_program.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pc/dos/tests/scratch_directory.h"

namespace pc {
namespace {

// Records the hand-off calls, and whether the child ran in between.
class RecordingTerminal : public TerminalHandoff {
public:
    // Both calls append to one string, so a test can check their order as well as their number. An
    // empty string means the terminal was never touched.
    void lend_terminal() override { calls += "lend;"; }
    void take_terminal_back() override { calls += "take;"; }
    std::string calls;
};

using testing_support::read_whole_file;

// The path of the report file reaches the child through the environment, so it is set before each
// test starts a child and removed afterwards.
class ChildProgramTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("CHILD_REPORT", report.c_str(), 1); }
    void TearDown() override { unsetenv("CHILD_REPORT"); }

    testing_support::ScratchDirectory scratch;
    // Members are initialised in the order they are declared, so scratch has to stand above dir
    // and report, which take their paths from it.
    std::string dir = scratch.path();
    std::string report = scratch / "report";
    RecordingTerminal terminal;
};

TEST(SiblingProgramPath, DosNamesNameExecutablesBesideTheRunningProgram) {
    struct Case {
        const char* dos_name;
        const char* own;
        const char* path;  // "" when refused
    };
    // The stem is lower-cased, a .EXE or .COM ending in either case is dropped, and the directory
    // comes from the running program's own path: KEY_PROBE-2.EXE beside /x/manual gives
    // /x/key_probe-2. Slashes, spaces, an empty stem and other extensions are refused.
    const Case cases[] = {
        {"LOOK.EXE", "/opt/orvanel/bin/manual", "/opt/orvanel/bin/look"},
        {"EXAMPLES.EXE", "/opt/orvanel/bin/manual", "/opt/orvanel/bin/examples"},
        {"look.exe", "/usr/bin/manual", "/usr/bin/look"},
        {"REKEY.COM", "/x/manual", "/x/rekey"},
        {"LOOK", "/x/manual", "/x/look"},
        {"KEY_PROBE-2.EXE", "/x/manual", "/x/key_probe-2"},
        {"../LOOK.EXE", "/x/manual", ""},
        {"/bin/sh", "/x/manual", ""},
        {"LOOK.EXE ", "/x/manual", ""},
        {"LO OK.EXE", "/x/manual", ""},
        {".EXE", "/x/manual", ""},
        {"LOOK.BAT", "/x/manual", ""},
        {"", "/x/manual", ""},
        {"LOOK.EXE", "manual", ""},  // no directory known
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sibling_program_path(c.dos_name, c.own), c.path) << c.dos_name;
    }
}

TEST_F(ChildProgramTest, ChildRunsWithItsArgumentsBetweenLendingAndTakingBack) {
    // The second argument becomes the child's argv[0], which is why the report starts with the DOS
    // name and not with the path that was run.
    ChildResult result = run_program_at(TEST_CHILD_PATH, "LOOK.EXE", {"MANUAL", "exit=7"}, terminal);
    EXPECT_TRUE(result.started());
    EXPECT_EQ(result.exit_status, 7);
    EXPECT_EQ(terminal.calls, "lend;take;");
    EXPECT_EQ(read_whole_file(report), "LOOK.EXE\nMANUAL\nexit=7\n");
}

TEST_F(ChildProgramTest, AChildEndedByASignalReportsIt) {
    ChildResult result = run_program_at(TEST_CHILD_PATH, "X.EXE", {"signal=15"}, terminal);
    EXPECT_TRUE(result.started());
    // A child killed by a signal did start, so the signal shows only in the exit status: 128 + 15
    // = 143.
    EXPECT_EQ(result.exit_status, 128 + SIGTERM);
}

TEST_F(ChildProgramTest, TheParentIgnoresInterruptsOnlyWhileTheChildRuns) {
    // The child sends SIGINT to its parent: the parent must survive it.
    std::string script = dir + "/interrupt-parent";
    // The temporary stream is destroyed at the end of this statement, so the script is flushed and
    // closed before it is made executable and run.
    std::ofstream(script) << "#!/bin/sh\nkill -INT $PPID\nexit 3\n";
    chmod(script.c_str(), 0755);
    ChildResult result = run_program_at(script, "X.EXE", {}, terminal);
    // Status 3 shows two things: the shell got past its kill, and this process was still there to
    // collect the status.
    EXPECT_EQ(result.exit_status, 3);
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    // The earlier handling of SIGINT is put back when the wait is over. The check relies on the
    // test program itself starting with the default.
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// Signal 0 delivers nothing and only asks whether the process exists. A zombie still exists, so
// this is true only once the process has ended and been reaped too.
bool process_gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// A parent (a process of its own, forked here) runs a child that writes its
// number and waits; the parent is sent `signal` while it waits.
struct ParentEnded {
    int parent_status = 0;
    pid_t child = 0;
};
// The fork gives the signal a process of its own to end; sent to the test program, it would end
// the whole run.
ParentEnded end_parent_while_child_runs(const std::string& dir, int signal, const std::string& child_prelude) {
    const std::string script = dir + "/waiting-child";
    const std::string pid_file = dir + "/child-pid";
    // The number is written under another name and then moved into place, so the reader never sees
    // half of it. The exec keeps the shell's process number, so $$ is also the number of the
    // sleep, and signals ignored by the prelude stay ignored across it.
    std::ofstream(script) << "#!/bin/sh\n" << child_prelude << "\necho $$ > '" << pid_file << ".new'\nmv '"
                          << pid_file << ".new' '" << pid_file << "'\nexec sleep 60\n";
    chmod(script.c_str(), 0755);
    const pid_t parent = fork();
    if (parent == 0) {
        RecordingTerminal terminal;
        run_program_at(script, "LOOK.EXE", {}, terminal);
        // _exit skips exit handlers and the flushing of buffers copied by the fork, which belong
        // to the test program.
        _exit(0);  // not reached while the child waits
    }
    ParentEnded ended;
    // Polls for at most 2000 x 10 ms, about 20 seconds. If the number never appears, child stays 0
    // and the caller's ASSERT_GT stops the test.
    for (int i = 0; i < 2000 && ended.child == 0; ++i) {
        std::ifstream in(pid_file);
        if (!(in >> ended.child)) usleep(10 * 1000);
    }
    kill(parent, signal);
    // This returns only after the parent has ended, so a child still found afterwards has outlived
    // its parent.
    waitpid(parent, &ended.parent_status, 0);
    return ended;
}

TEST_F(ChildProgramTest, AParentEndedBySigtermOrSighupEndsItsChildFirst) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        // A number left from the SIGTERM round would be read at once, and SIGHUP would then be
        // sent before the new child was running.
        std::remove((dir + "/child-pid").c_str());
        const ParentEnded ended = end_parent_while_child_runs(dir, signal, "");
        ASSERT_GT(ended.child, 0);
        EXPECT_TRUE(WIFSIGNALED(ended.parent_status) && WTERMSIG(ended.parent_status) == signal)
            << "the parent still ends on the signal, status " << ended.parent_status;
        EXPECT_TRUE(process_gone(ended.child)) << "the child went before its parent";
    }
}

TEST_F(ChildProgramTest, AChildThatIgnoresTheParentsSignalIsKilledAfterAWhile) {
    // An empty trap makes the shell ignore both signals, and the sleep inherits that. The parent
    // therefore waits out its two seconds of grace before SIGKILL.
    const ParentEnded ended = end_parent_while_child_runs(dir, SIGTERM, "trap '' TERM HUP");
    ASSERT_GT(ended.child, 0);
    // The child dies of SIGKILL, but the parent still ends on the signal it was sent itself.
    EXPECT_TRUE(WIFSIGNALED(ended.parent_status) && WTERMSIG(ended.parent_status) == SIGTERM);
    EXPECT_TRUE(process_gone(ended.child));
}

TEST_F(ChildProgramTest, MissingOrUnrunnableProgramsFailWithoutTouchingTheTerminal) {
    ChildResult missing = run_program_at(dir + "/look", "LOOK.EXE", {}, terminal);
    EXPECT_FALSE(missing.started());
    EXPECT_EQ(missing.error, exec_error::file_not_found);

    std::string not_executable = dir + "/examples";
    std::ofstream(not_executable) << "data\n";
    chmod(not_executable.c_str(), 0644);
    // A file without execute permission and a directory both exist, so the answer is access_denied
    // and not file_not_found.
    EXPECT_EQ(run_program_at(not_executable, "EXAMPLES.EXE", {}, terminal).error, exec_error::access_denied);
    EXPECT_EQ(run_program_at(dir, "DIR.EXE", {}, terminal).error, exec_error::access_denied);

    // A name the DOS rules refuse gives bad_format; a well-formed name with no file behind it
    // gives file_not_found.
    EXPECT_EQ(run_child_program("../sh", {}, terminal).error, exec_error::bad_format);
    EXPECT_EQ(run_child_program("NO_SUCH_PROGRAM.EXE", {}, terminal).error, exec_error::file_not_found);
    // All five failed starts share this recorder, so one empty string covers every one of them.
    EXPECT_EQ(terminal.calls, "");
}

TEST_F(ChildProgramTest, ByDosNameTheSiblingOfThisTestIsFound) {
    // The test child is built beside this test program.
    std::string own = own_executable_path();
    // The look-up searches the directory of the running program, so the next call can succeed only
    // if both executables were built into the same one.
    ASSERT_EQ(own.substr(0, own.rfind('/')), std::string(TEST_CHILD_PATH).substr(0, std::string(TEST_CHILD_PATH).rfind('/')));
    ChildResult result = run_child_program("PC_DOS_TEST_CHILD.EXE", {"exit=4"}, terminal);
    EXPECT_TRUE(result.started());
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_EQ(read_whole_file(report), "PC_DOS_TEST_CHILD.EXE\nexit=4\n");
}

}  // namespace
}  // namespace pc
