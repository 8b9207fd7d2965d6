/*
 * gathered_load_test.cpp - a bulk load under a held file, whose appends the
 * engine gathers into the memory view of a file it grew ahead of them. The
 * file such a load leaves must be byte for byte the one the same adds leave
 * without holding; another handle must see each add once its call returned;
 * a child killed anywhere in a held load must leave, at the next open by
 * any route, exactly the records whose calls returned, the file as long as
 * they make it and checking clean; and a file that can grow no further must
 * fail the add with its code, as it would without holding, and lose nothing.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "kf_internal.h"
#include "test_files.h"

namespace {

using GatheredLoad = ScratchDir;

// Record i: key 0 "R" and i in 9 digits, key 1 a number in 8 digits that
// no other record has, then text of 0 to 398 bytes, so that blocks are
// shorter and longer than 256 bytes (a trailer's high byte zero or not).
std::string load_record(int i) {
    char head[24];
    snprintf(head, sizeof head, "R%09d%08u", i, (static_cast<unsigned>(i) * 7919u) % 100000000u);
    return head + std::string(static_cast<size_t>(i * 37 % 399), static_cast<char>('a' + i % 26));
}

int16_t add(int16_t h, int i) {
    const std::string r = load_record(i);
    return kf_add(h, r.data(), static_cast<int16_t>(r.size()));
}

void make_file(const char *name, int16_t prefix) {
    unlink((std::string(name) + ".fil").c_str());
    auto keys = key_list({{ALPHANUMERIC, 10, 0}, {NUMERIC, 8, 10}});
    ASSERT_EQ(kf_create(name, prefix, 2, keys.data()), 1) << kf_error;
}

off_t size_on_disk(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 ? st.st_size : -1;
}

// Forks a child that runs body(the write end of a pipe) and never returns;
// the parent gets the read end in *from_child. -1 when no pipe was had.
template <class Body> pid_t start_child(int *from_child, Body body) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        body(ends[1]);
        _exit(9);
    }
    close(ends[1]);
    *from_child = ends[0];
    return pid;
}

void expect_clean(const char *path) {
    for (const kfcheck::Problem &p : kfcheck::check_file(path))
        ADD_FAILURE() << path << ": check: at " << p.position << ": " << p.what;
}

// How a load is cut into held stretches: `hold` false adds without holding;
// else a commit after every `commit_every` adds and a release and a new
// hold after every `release_every` (0: never).
struct Load {
    int16_t prefix;
    int count;
    bool hold;
    int commit_every, release_every;
};

// Runs the load on a fresh `name`.fil; the file's bytes at the end, and the
// file size after each add as the loading handle reports it.
bytes run_load(const char *name, const Load &load, std::vector<int32_t> *sizes, bool *grew_ahead) {
    make_file(name, load.prefix);
    const std::string path = std::string(name) + ".fil";
    int16_t h = kf_open(name, 1, 0);
    EXPECT_GT(h, 0) << kf_error;
    if (load.hold) {
        EXPECT_EQ(kf_hold_file(h), 1) << kf_error;
    }
    for (int i = 0; i < load.count; i++) {
        EXPECT_EQ(add(h, i), 1) << "add " << i << ": " << kf_error;
        sizes->push_back(kf_file_size(h));
        const off_t on_disk = size_on_disk(path.c_str());
        EXPECT_GE(on_disk, sizes->back()) << "after add " << i;
        if (on_disk > sizes->back()) *grew_ahead = true;
        if (load.hold && load.commit_every && (i + 1) % load.commit_every == 0) {
            EXPECT_EQ(kf_commit(h), 1) << kf_error;
            EXPECT_EQ(size_on_disk(path.c_str()), kf_file_size(h)) << "a commit makes the file's own length durable";
        }
        if (load.hold && load.release_every && (i + 1) % load.release_every == 0) {
            EXPECT_EQ(kf_release_file(h), 1) << kf_error;
            EXPECT_EQ(size_on_disk(path.c_str()), kf_file_size(h)) << "a release leaves the file its own length";
            EXPECT_EQ(kf_hold_file(h), 1) << kf_error;
        }
    }
    if (load.hold) {
        EXPECT_EQ(kf_commit(h), 1) << kf_error;
    }
    EXPECT_EQ(kf_close(h), 1);
    return read_file(path);
}

TEST_F(GatheredLoad, AHeldLoadLeavesTheBytesOfTheSameAddsUnheld) {
    const Load loads[] = {
        {0, 1, true, 0, 0},         // one add
        {1, 20000, true, 0, 0},     // one hold: the file grows ahead several times
        {0, 12000, true, 1000, 0},  // commits inside the hold
        {1, 9000, true, 0, 2500},   // released and held again
    };
    for (const Load &load : loads) {
        SCOPED_TRACE("prefix " + std::to_string(load.prefix) + ", " + std::to_string(load.count) + " adds, commit every " +
                     std::to_string(load.commit_every) + ", release every " + std::to_string(load.release_every));
        std::vector<int32_t> plain_sizes, held_sizes;
        bool plain_grew = false, held_grew = false;
        Load plain = load;
        plain.hold = false;
        const bytes unheld = run_load("plain", plain, &plain_sizes, &plain_grew);
        const bytes held = run_load("held", load, &held_sizes, &held_grew);
        EXPECT_FALSE(plain_grew) << "an add that does not hold the file writes it at its length";
        EXPECT_TRUE(held_grew) << "the held load never grew the file ahead";
        EXPECT_EQ(held_sizes, plain_sizes);
        EXPECT_TRUE(held == unheld) << "the held load's file differs (" << held.size() << " bytes against "
                                    << unheld.size() << ")";
        expect_clean("held.fil");
        if (HasFailure()) return;
    }
}

// Another handle of the file (its own view, as a handle of another process
// has) reads during a held load: each add is there for it as soon as the
// call returned, under both keys, and the length is the holder's.
TEST_F(GatheredLoad, AnotherHandleSeesEachAddOnceItsCallReturned) {
    make_file("seen", 0);
    int16_t holder = kf_open("seen", 1, 0), reader = kf_open("seen", 0, 1);
    ASSERT_GT(holder, 0);
    ASSERT_GT(reader, 0);
    ASSERT_EQ(kf_hold_file(holder), 1);
    char buffer[512];
    for (int i = 0; i < 6000; i++) {
        ASSERT_EQ(add(holder, i), 1) << kf_error;
        const std::string r = load_record(i);
        ASSERT_EQ(kf_file_size(reader), kf_file_size(holder)) << "after add " << i;
        const int16_t n = kf_find(reader, buffer, r.substr(10, 8).c_str(), nullptr);
        ASSERT_EQ(n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "(" + std::to_string(kf_error) + ")", r)
            << "after add " << i;
        if (i % 1000 == 999) {
            // The storage walk meets every record so far, and stops at the
            // end the holder published (not at the room grown past it).
            int walked = 0;
            for (int16_t m = kf_first_physical(reader, buffer); m > 0; m = kf_next_physical(reader, buffer)) walked++;
            ASSERT_EQ(kf_error, KF_E_END_OF_FILE);
            ASSERT_EQ(walked, i + 1);
        }
    }
    ASSERT_EQ(kf_release_file(holder), 1);
    kf_close(holder);
    kf_close(reader);
}

// Checks a file a held load was killed in, once the next handle has put it
// back: in storage order the records 0 .. C-1 (at least `reported` of
// them), then the `then` records added after the crash, and nothing else.
// Returns C.
int expect_exactly_the_returned_adds(int16_t h, int reported, int then) {
    char buffer[512];
    int count = 0, after = 0;
    for (int16_t n = kf_first_physical(h, buffer); n > 0; n = kf_next_physical(h, buffer)) {
        const std::string r(buffer, static_cast<size_t>(n));
        if (after == 0 && r == load_record(count)) {
            count++;
        } else if (after < then && r == load_record(1000000 + after)) {
            after++;
        } else {
            ADD_FAILURE() << "after " << count << " records of the load the storage walk meets another";
            return count;
        }
    }
    EXPECT_EQ(kf_error, KF_E_END_OF_FILE);
    EXPECT_EQ(after, then);
    EXPECT_GE(count, reported) << "an add whose call returned is gone";
    return count;
}

bytes reference_file(int count, int16_t prefix, int then) {
    make_file("ref", prefix);
    int16_t h = kf_open("ref", 1, 0);
    for (int i = 0; i < count; i++) EXPECT_EQ(add(h, i), 1);
    for (int i = 0; i < then; i++) EXPECT_EQ(add(h, 1000000 + i), 1);
    kf_close(h);
    return read_file("ref.fil");
}

enum class NextOpen { other_handle, alone, lock_file_gone };

const char *name_of(NextOpen o) {
    switch (o) {
    case NextOpen::other_handle: return "a handle open all along adds";
    case NextOpen::alone: return "the next open, alone";
    case NextOpen::lock_file_gone: return "the next open, the lock file gone";
    }
    return "?";
}

// The child: holds the file and adds records one after another, a commit
// after every 700, reporting each add that returned by a byte on `report`;
// after the last it waits, still holding, to be killed.
[[noreturn]] void load_until_killed(int report) {
    int16_t h = kf_open("killed", 1, 0);
    if (h <= 0 || kf_hold_file(h) != 1) _exit(2);
    for (int i = 0; i < 40000; i++) {
        if (add(h, i) != 1) _exit(3);
        if ((i + 1) % 700 == 0 && kf_commit(h) != 1) _exit(4);
        const char c = 'A';
        if (write(report, &c, 1) != 1) _exit(5);
    }
    for (;;) pause();
}

TEST_F(GatheredLoad, AChildKilledDuringAHeldLoadLeavesExactlyWhatReturned) {
    const unsigned seed = 2411;
    std::mt19937 rng(seed);
    for (NextOpen next : {NextOpen::other_handle, NextOpen::alone, NextOpen::lock_file_gone}) {
        int left_grown = 0;  // runs whose kill left room grown past the records
        for (int kill_after : {1, 650, 4000, 40000}) {
            const unsigned pause_us = rng() % 500;
            const int16_t prefix = static_cast<int16_t>(kill_after % 2);
            printf("seed %u: %s, killed after %d reported adds and %u us\n", seed, name_of(next), kill_after, pause_us);
            SCOPED_TRACE(std::string(name_of(next)) + ", killed after " + std::to_string(kill_after) + " adds");
            make_file("killed", prefix);
            int16_t h = next == NextOpen::other_handle ? kf_open("killed", 1, 0) : 0;
            int from_child = -1;
            const pid_t pid = start_child(&from_child, load_until_killed);
            ASSERT_GT(pid, 0);
            int reported = 0;
            char c;
            while (reported < kill_after && read(from_child, &c, 1) == 1) reported++;
            usleep(pause_us);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            close(from_child);
            ASSERT_EQ(reported, kill_after) << "the child stopped by itself";
            const off_t left = size_on_disk("killed.fil");
            if (next == NextOpen::lock_file_gone) {
                ASSERT_EQ(unlink("killed.fil-lock"), 0);
            }
            int then = 0;
            if (next == NextOpen::other_handle) {
                // Its next change takes the dead holder's mutex and puts the file back.
                ASSERT_EQ(add(h, 1000000), 1) << kf_error;
                then = 1;
                kf_close(h);
            }
            h = kf_open("killed", 1, 0);
            ASSERT_GT(h, 0) << kf_error;
            const int16_t open_code = kf_error;
            const off_t put_back = size_on_disk("killed.fil");
            printf("  the kill left %lld bytes, the records hold %lld\n", static_cast<long long>(left),
                   static_cast<long long>(put_back));
            if (left > put_back + 4096) left_grown++;
            // Without the lock file nothing says where the records end but
            // the file itself: the open cuts the zeros and says so.
            if (next == NextOpen::lock_file_gone)
                EXPECT_EQ(open_code, left > put_back ? KF_E_TAIL_CUT : KF_OK);
            else
                EXPECT_EQ(open_code, KF_OK);
            // The records that were added are exactly the first of the load
            // (the add after them by the other handle is not a load record).
            const int count = expect_exactly_the_returned_adds(h, reported, then);
            kf_close(h);
            const bool exact = read_file("killed.fil") == reference_file(count, prefix, then);
            if (next == NextOpen::lock_file_gone && !exact) {
                const kfcheck::Problems problems = kfcheck::check_file("killed.fil");
                // With no journal the crash image may keep the add in
                // progress, its block whole but some of its index entries
                // never written (docs/crash-safety.md), and nothing else.
                const std::string last = load_record(count - 1);
                EXPECT_FALSE(problems.empty()) << "the file is not the one its adds make, yet checks clean";
                for (const kfcheck::Problem &p : problems) {
                    const bool of_last = p.what.find("'" + last.substr(0, 10) + "'") != std::string::npos ||
                                         p.what.find("'" + last.substr(10, 8) + "'") != std::string::npos;
                    if (p.what.find("is missing from key") == std::string::npos || !of_last)
                        ADD_FAILURE() << "check: at " << p.position << ": " << p.what;
                }
            } else {
                EXPECT_TRUE(exact) << count << " adds: the file is not the one those adds make";
                expect_clean("killed.fil");
            }
            if (HasFailure()) return;
        }
        EXPECT_GT(left_grown, 0) << "no kill met the file grown ahead of its records";
    }
}

// What a system that stopped during a held load can leave, at best (every
// page of both files written back as the holder left them between two
// adds): the file grown past its records, and a lock file whose mutex
// names a holder that no longer exists, with no trace of its death. The
// next open has the file alone: it makes the page anew, cuts the zeros
// and says so, and the file takes further adds.
TEST_F(GatheredLoad, TheImageOfASystemStopDuringAHeldLoadOpensCut) {
    for (int16_t prefix : {0, 1}) {
        SCOPED_TRACE("prefix " + std::to_string(prefix));
        const int count = 1800 + 1100 * prefix;
        make_file("stop", prefix);
        int from_child = -1;
        const pid_t pid = start_child(&from_child, [count](int report) {
            int16_t h = kf_open("stop", 1, 0);
            if (h <= 0 || kf_hold_file(h) != 1) _exit(2);
            for (int i = 0; i < count; i++)
                if (add(h, i) != 1 || ((i + 1) % 700 == 0 && kf_commit(h) != 1)) _exit(3);
            const char c = 'S';
            if (write(report, &c, 1) != 1) _exit(4);
            for (;;) pause();
        });
        ASSERT_GT(pid, 0);
        char c = 0;
        EXPECT_EQ(read(from_child, &c, 1), 1);
        close(from_child);
        const bytes data = read_file("stop.fil"), lock = read_file("stop.fil-lock");
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ASSERT_EQ(c, 'S') << "the child failed";
        write_file("stop.fil", data);
        write_file("stop.fil-lock", lock);
        const bytes expected = reference_file(count, prefix, 0);
        ASSERT_GT(data.size(), expected.size()) << "the file was not grown ahead when the system stopped";
        // Before anyone opens it the check names the room, and nothing else.
        const kfcheck::Problems before = kfcheck::check_file("stop.fil");
        ASSERT_EQ(before.size(), 1u);
        EXPECT_EQ(before[0].position, static_cast<int64_t>(expected.size()));
        EXPECT_NE(before[0].what.find("room a writer holding the file grew it by"), std::string::npos) << before[0].what;
        int16_t h = kf_open("stop", 1, 0);
        ASSERT_GT(h, 0) << kf_error;
        EXPECT_EQ(kf_error, KF_E_TAIL_CUT);
        EXPECT_EQ(expect_exactly_the_returned_adds(h, count, 0), count);
        ASSERT_EQ(add(h, 1000000), 1) << kf_error;
        kf_close(h);
        EXPECT_TRUE(read_file("stop.fil") == reference_file(count, prefix, 1));
        expect_clean("stop.fil");
    }
}

// A file that can grow no further (a size limit the system enforces as it
// does a full disk: the growing and the write past it fail with EFBIG):
// the child loads until an add fails, reports which and with what code,
// then commits and closes. Held or not, the same add fails with KF_E_WRITE
// and the file is the same.
struct LimitedLoad {
    int failed_at;
    int16_t code, commit_ok;
};

LimitedLoad load_under_limit(bool hold, rlim_t limit) {
    make_file("full", 1);
    int from_child = -1;
    const pid_t pid = start_child(&from_child, [hold, limit](int report) {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit cap = {limit, limit};
        LimitedLoad result = {-1, 0, 0};
        if (setrlimit(RLIMIT_FSIZE, &cap) == 0) {
            int16_t h = kf_open("full", 1, 0);
            if (hold) kf_hold_file(h);
            for (int i = 0; i < 100000; i++) {
                if (add(h, i) != 1) {
                    result = {i, kf_error, 0};
                    break;
                }
            }
            // A second try fails the same way and changes nothing.
            if (add(h, result.failed_at) == 1) result.code = -1;
            result.commit_ok = kf_commit(h);
            if (hold) kf_release_file(h);
            kf_close(h);
        }
        _exit(write(report, &result, sizeof result) == sizeof result ? 0 : 1);
    });
    LimitedLoad result = {-1, 0, 0};
    EXPECT_GT(pid, 0);
    EXPECT_EQ(read(from_child, &result, sizeof result), static_cast<ssize_t>(sizeof result));
    close(from_child);
    waitpid(pid, nullptr, 0);
    return result;
}

TEST_F(GatheredLoad, AFileThatCannotGrowFailsTheAddAndLosesNothing) {
    // Past the first two steps the file is grown by, so that the held load
    // gathers for a while before the growing fails.
    const rlim_t limit = 2 * 1024 * 1024 + 300 * 1024;
    const LimitedLoad plain = load_under_limit(false, limit);
    const bytes unheld = read_file("full.fil");
    const LimitedLoad held = load_under_limit(true, limit);
    ASSERT_GT(plain.failed_at, 0) << "the limit stopped nothing";
    EXPECT_EQ(plain.code, KF_E_WRITE);
    EXPECT_EQ(held.failed_at, plain.failed_at);
    EXPECT_EQ(held.code, KF_E_WRITE);
    EXPECT_EQ(held.commit_ok, 1);
    EXPECT_TRUE(read_file("full.fil") == unheld) << "the held load's file differs";
    int16_t h = kf_open("full", 0, 0);
    ASSERT_GT(h, 0) << kf_error;
    EXPECT_EQ(expect_exactly_the_returned_adds(h, held.failed_at, 0), held.failed_at);
    kf_close(h);
    expect_clean("full.fil");
}

}  // namespace
