/*
 * crash_continue_test.cpp - a writer killed at every write of a change, and
 * then work going on. A child process shares the file with the test: it
 * adds a record (reported done), then starts one change of each kind (add,
 * rewrite that moves, rewrite in place, delete, undelete, continuation
 * append) and is stopped before its Nth write reaches the file, or after
 * half of it, holding the writer mutex; the test kills it. A handle the test
 * opened before the child, which has not seen the child's add yet, then
 * adds a record. Every record whose call returned must be there, found
 * under both keys and met by the storage walk, the unfinished change must
 * have left nothing, the file must check clean, and a rebuild keeps every
 * record. The same with no other handle open: the next open finds the torn
 * tail or the journal and puts the file back.
 */
#include <signal.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "check.h"
#include "kf_internal.h"
#include "stopping_seam.h"
#include "test_files.h"

#ifndef KFUTIL_PROGRAM
#error "KFUTIL_PROGRAM must name the kfutil program that rebuilds the file"
#endif

namespace {

using CrashThenContinue = ScratchDir;

enum class Change { add, rewrite_moving, rewrite_in_place, remove, undelete, append };
const char *name_of(Change c) {
    switch (c) {
    case Change::add: return "add";
    case Change::rewrite_moving: return "rewrite that moves";
    case Change::rewrite_in_place: return "rewrite in place";
    case Change::remove: return "delete";
    case Change::undelete: return "undelete";
    case Change::append: return "continuation append";
    }
    return "?";
}

// Key 0: a name of 8 (ALPHANUMERIC at 0); key 1: 6 digits (NUMERIC at 8).
std::string record(const std::string &name, int number, const std::string &text) {
    char digits[8];
    snprintf(digits, sizeof digits, "%06d", number);
    return name + digits + text;
}

int16_t add(int16_t h, const std::string &r) { return kf_add(h, r.data(), static_cast<int16_t>(r.size())); }

const std::string alpha = record("ALPHA   ", 1, " first"), gamma_ = record("GAMMA   ", 3, " third record"),
                  delta = record("DELTA   ", 4, " fourth"), beta = record("BETA    ", 2, " the child's"),
                  bravo = record("BRAVO   ", 5, " never acknowledged"), charlie = record("CHARLIE ", 6, " after");

// The child: adds BETA (reported 'B'), prepares the change (a delete it
// reports 'D'), then makes the change with the seam armed: 'S' when it
// stopped, 'F' when the change finished before the Nth write.
[[noreturn]] void child(Change change, int report, long stop_at, bool stop_torn) {
    stopping_seam::install(report);
    char buffer[256], c;
    int16_t h = kf_open("cc", 1, 0);
    if (h <= 0 || add(h, beta) != 1) _exit(2);
    c = 'B';
    if (write(report, &c, 1) != 1) _exit(3);
    const char *current = change == Change::undelete ? "DELTA   " : change == Change::append ? "ALPHA   " : "GAMMA   ";
    if (change != Change::add && kf_find(h, buffer, current, nullptr) <= 0) _exit(4);
    if (change == Change::undelete) {
        if (kf_delete(h, buffer) != 1) _exit(5);
        c = 'D';
        if (write(report, &c, 1) != 1) _exit(6);
    }
    stopping_seam::arm(stop_at, stop_torn);
    int16_t done = 0;
    switch (change) {
    case Change::add: done = add(h, bravo); break;
    case Change::rewrite_moving: {
        const std::string longer = gamma_ + std::string(200, 'g');
        done = kf_rewrite(h, longer.data(), static_cast<int16_t>(longer.size())) > 0;
        break;
    }
    case Change::rewrite_in_place: {
        std::string renumbered = gamma_;
        renumbered[8] = '9';  // key 1 changes, the length does not
        done = kf_rewrite(h, renumbered.data(), static_cast<int16_t>(renumbered.size())) > 0;
        break;
    }
    case Change::remove: done = kf_delete(h, buffer); break;
    case Change::undelete: done = kf_undelete(h, buffer); break;
    case Change::append: {
        const std::string more = "a continuation of alpha";
        done = kf_append_continuation(h, more.data(), static_cast<int16_t>(more.size()));
        break;
    }
    }
    c = done == 1 ? 'F' : 'X';
    _exit(write(report, &c, 1) == 1 ? 0 : 7);
}

// The records the storage walk meets live, as data.
std::multiset<std::string> walked(int16_t h) {
    std::multiset<std::string> seen;
    char buffer[512];
    for (int16_t n = kf_first_physical(h, buffer); n != 0 || kf_error == KF_OK; n = kf_next_physical(h, buffer))
        if (n > 0) seen.insert(std::string(buffer, static_cast<size_t>(n)));
    EXPECT_EQ(kf_error, KF_E_END_OF_FILE) << "the storage walk ended early";
    return seen;
}

// Every record of `model` under both keys and in the storage walk, and no other.
void expect_holds(int16_t h, const std::map<std::string, std::string> &model) {
    char buffer[512];
    std::multiset<std::string> wanted;
    for (const auto &[name, r] : model) {
        wanted.insert(r);
        ASSERT_EQ(kf_select_key(h, 0), 1);
        int16_t n = kf_find(h, buffer, name.c_str(), nullptr);
        EXPECT_EQ(n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "(" + std::to_string(kf_error) + ")", r);
        ASSERT_EQ(kf_select_key(h, 1), 1);
        n = kf_find(h, buffer, r.substr(8, 6).c_str(), nullptr);
        EXPECT_EQ(n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "(" + std::to_string(kf_error) + ")", r)
            << "under key 1";
    }
    ASSERT_EQ(kf_select_key(h, 0), 1);
    EXPECT_EQ(walked(h), wanted);
}

void expect_clean(const char *path) {
    const kfcheck::Problems problems = kfcheck::check_file(path);
    for (const kfcheck::Problem &p : problems) ADD_FAILURE() << "check: at " << p.position << ": " << p.what;
}

// kfutil rebuild keeps every record of the model.
void expect_rebuild_keeps(const std::map<std::string, std::string> &model) {
    const std::string command = std::string("'") + KFUTIL_PROGRAM + "' rebuild cc.fil >rebuild.out 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << "kfutil rebuild failed";
    int16_t h = kf_open("cc", 0, 0);
    ASSERT_GT(h, 0) << kf_error;
    expect_holds(h, model);
    kf_close(h);
}

// A fresh cc.fil (prefixed, two keys) with ALPHA, GAMMA and DELTA, open for
// writing; the model holds them.
int16_t make_file(std::map<std::string, std::string> &model) {
    unlink("cc.fil");
    unlink("cc.bak");
    auto keys = key_list({{ALPHANUMERIC, 8, 0}, {NUMERIC, 6, 8}});
    EXPECT_EQ(kf_create("cc", 1, 2, keys.data()), 1) << kf_error;
    int16_t h = kf_open("cc", 1, 0);
    for (const std::string *r : {&alpha, &gamma_, &delta}) {
        EXPECT_EQ(add(h, *r), 1);
        model[r->substr(0, 8)] = *r;
    }
    return h;
}

// One run: the file, the child stopped at write `at` (torn or not) of the
// change, killed; `others` says whether the test's own handle was open all
// along. False when the change finished before that write.
bool run(Change change, long at, bool torn, bool others) {
    SCOPED_TRACE(std::string(name_of(change)) + " stopped at write " + std::to_string(at) + (torn ? " torn" : "") +
                 (others ? ", another handle open" : ", alone"));
    std::map<std::string, std::string> model;
    int16_t h = make_file(model);
    if (!others) kf_close(h);
    int pipe_ends[2];
    EXPECT_EQ(pipe(pipe_ends), 0);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipe_ends[0]);
        child(change, pipe_ends[1], at, torn);
    }
    close(pipe_ends[1]);
    char c = 0;
    bool finished = false;
    while (read(pipe_ends[0], &c, 1) == 1) {
        if (c == 'B') model[beta.substr(0, 8)] = beta;
        if (c == 'D') model.erase("DELTA   ");
        if (c == 'S') break;
        if (c == 'F' || c == 'X') {
            finished = true;
            break;
        }
    }
    close(pipe_ends[0]);
    if (!finished) {
        EXPECT_EQ(c, 'S') << "the child ended early";
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (finished) {
        EXPECT_EQ(c, 'F') << "the change failed by itself";
        if (others) kf_close(h);
        return false;
    }
    if (!others) {
        h = kf_open("cc", 1, 0);
        EXPECT_GT(h, 0) << kf_error;
    }
    // The unfinished change left nothing; the next add goes on from there.
    EXPECT_EQ(add(h, charlie), 1) << kf_error;
    model[charlie.substr(0, 8)] = charlie;
    expect_holds(h, model);
    kf_close(h);
    expect_clean("cc.fil");
    expect_rebuild_keeps(model);
    return true;
}

// The torn first write of an add, its lock file gone; the model after the
// next writable open checked as in run. Returns whether anything failed.
bool run_lockless_torn_add() {
    std::map<std::string, std::string> model;
    int16_t h = make_file(model);
    kf_close(h);
    const bytes before = read_file("cc.fil");
    {
        // The image a crash inside the next add's one append leaves.
        std::string block = record("BRAVO   ", 5, std::string(100, 'b'));
        bytes torn = before;
        const uint8_t head[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(block.size()), 0, 0, 0};
        torn.insert(torn.end(), head, head + sizeof head);  // status, prefix, data length, spare
        torn.insert(torn.end(), block.begin(), block.begin() + 40);
        write_file("cc.fil", torn);
    }
    h = kf_open("cc", 0, 0);
    EXPECT_EQ(kf_error, KF_OK) << "a read-only open cuts nothing";
    kf_close(h);
    EXPECT_GT(read_file("cc.fil").size(), before.size());
    h = kf_open("cc", 1, 0);
    EXPECT_GT(h, 0) << kf_error;
    EXPECT_EQ(kf_error, KF_E_TAIL_CUT);
    EXPECT_EQ(read_file("cc.fil"), before) << "only the torn bytes are cut";
    EXPECT_EQ(add(h, charlie), 1) << kf_error;
    model[charlie.substr(0, 8)] = charlie;
    expect_holds(h, model);
    kf_close(h);
    // Opened again: nothing more is cut.
    h = kf_open("cc", 1, 0);
    EXPECT_EQ(kf_error, KF_OK);
    kf_close(h);
    expect_clean("cc.fil");
    expect_rebuild_keeps(model);
    return ::testing::Test::HasFailure();
}

TEST_F(CrashThenContinue, AWriterKilledAtAnyWriteCostsOnlyItsOwnChange) {
    for (bool others : {true, false})
        for (Change change : {Change::add, Change::rewrite_moving, Change::rewrite_in_place, Change::remove,
                              Change::undelete, Change::append}) {
            long writes = 0;
            for (long at = 1; at < 40; at++) {
                if (!run(change, at, false, others)) break;
                writes = at;
                run(change, at, true, others);
                if (HasFailure()) return;
            }
            printf("%s (%s): killed at each of its %ld writes, whole and torn\n", name_of(change),
                   others ? "another handle open" : "alone", writes);
            EXPECT_GT(writes, 0);
        }
}

// A crash that leaves no lock file behind (the system stopped): the next
// writable open finds the torn append at the end by the file alone, cuts it
// and says so; a read-only open leaves the file as it is.
TEST_F(CrashThenContinue, ATornTailWithoutALockFileIsCutAtTheNextWritableOpen) {
    ASSERT_FALSE(run_lockless_torn_add());
}

}  // namespace
