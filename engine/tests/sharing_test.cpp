/*
 * sharing_test.cpp - one keyed file used by several handles at once: two in
 * one process taking turns, and two processes running side by side, each
 * doing thousands of seeded adds, rewrites, deletes, finds and key-order
 * steps against a model of what it was told; a writer killed while it holds
 * the writer mutex; a file cut short or grown behind an open handle's back.
 * What is checked is never timing: every answer agrees with the model,
 * every acknowledged change is in the file afterwards, the file checks
 * clean, and no read of a sound file reports 18.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "kf_internal.h"
#include "other_user.h"
#include "stopping_seam.h"
#include "test_files.h"

namespace {

using Sharing = ScratchDir;

// Records: key 0 a name of 8 (ALPHANUMERIC at 0), key 1 a number of 6
// digits (NUMERIC at 8), then text of a varying length, so that rewrites
// both stay in place and move.
const auto record_keys = {std::initializer_list<int16_t>{ALPHANUMERIC, 8, 0},
                          std::initializer_list<int16_t>{NUMERIC, 6, 8}};

void make_file(const char *name) {
    auto keys = key_list(record_keys);
    ASSERT_EQ(kf_create(name, 0, 2, keys.data()), 1) << kf_error;
}

std::string record(const std::string &name, int number, int text_length, char fill) {
    char digits[8];
    snprintf(digits, sizeof digits, "%06d", number);
    return name + digits + std::string(static_cast<size_t>(text_length), fill);
}

// A walk's answer as text: how many records its steps gave from the first
// answer `n` on, and the error it ended with.
std::string walk(int16_t n, const std::function<int16_t()> &step) {
    int count = 0;
    for (; n > 0; n = step()) count++;
    return std::to_string(count) + " then (" + std::to_string(kf_error) + ")";
}

std::string answer(int16_t n, const char *buffer) {
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "(" + std::to_string(kf_error) + ")";
}

// What one side of a shared file was told, and the seeded changes it makes:
// its names start with `tag`, so its model is the whole truth about them.
class Side {
public:
    Side(unsigned seed, char tag, int number_base) : rng_(seed), tag_(tag), number_(number_base) {}

    std::map<std::string, std::string> records;  // name -> record, as acknowledged
    std::string failure;                          // the first answer that disagreed

    std::string pick_name() {
        std::string name(1, tag_);
        for (int i = 0; i < 7; i++) name += "ABC"[rng_() % 3];
        return name;
    }

    // One seeded step on handle h. `last` is where h's key-order position
    // is (a name of this side), or empty when the position is unknown.
    void step(int16_t h, std::string &last) {
        char buffer[256];
        const std::string name = pick_name();
        const auto it = records.find(name);
        const int kind = static_cast<int>(rng_() % 10);
        if (kind < 3) {  // add
            number_ += 2;
            const std::string r = record(name, number_, static_cast<int>(rng_() % 40), 'a');
            int16_t got = kf_add(h, r.data(), static_cast<int16_t>(r.size()));
            if (it == records.end()) {
                expect(got == 1, "add " + name + ": " + std::to_string(kf_error));
                records[name] = r;
                last = name;
            } else {
                expect(got == 0 && kf_error == KF_E_ADD_DUPLICATE, "duplicate add " + name + ": " + std::to_string(kf_error));
            }
            return;
        }
        int16_t n = kf_find(h, buffer, name.c_str(), nullptr);
        if (it == records.end()) {
            expect(n == 0 && kf_error == KF_E_NOT_FOUND, "find of absent " + name + " gave " + answer(n, buffer));
            last.clear();
            return;
        }
        expect(answer(n, buffer) == it->second, "find " + name + " gave " + answer(n, buffer));
        last = name;
        if (kind < 5) {  // rewrite, same keys, another length
            std::string r = it->second.substr(0, 14) + std::string(rng_() % 60, 'b');
            int16_t got = kf_rewrite(h, r.data(), static_cast<int16_t>(r.size()));
            expect(got == static_cast<int16_t>(r.size()), "rewrite " + name + ": " + std::to_string(kf_error));
            records[name] = r;
        } else if (kind < 7) {  // delete
            expect(kf_delete(h, buffer) == 1, "delete " + name + ": " + std::to_string(kf_error));
            records.erase(name);
        } else if (kind < 9) {  // key-order steps from the record found
            for (int s = 0; s < 3 && !last.empty(); s++) next(h, last);
        }
    }

    // kf_next from `last`: the next name of this side, or, past the last of
    // them, whatever lies beyond (names of the other side, or the end).
    void next(int16_t h, std::string &last) {
        char buffer[256];
        int16_t n = kf_next(h, buffer);
        const auto after = records.upper_bound(last);
        if (after != records.end()) {
            expect(answer(n, buffer) == after->second, "next after " + last + " gave " + answer(n, buffer));
            last = after->first;
        } else {
            expect(n == 0 ? kf_error == KF_E_END_OF_KEYS : buffer[0] != tag_,
                   "next after the last of " + std::string(1, tag_) + " gave " + answer(n, buffer));
            last.clear();
        }
    }

    // Every acknowledged record is in the file as it was told, under both keys.
    void check_file_holds(int16_t h) {
        char buffer[256];
        for (const auto &[name, r] : records) {
            expect(answer(kf_find(h, buffer, name.c_str(), nullptr), buffer) == r, "final find " + name);
            ASSERT_EQ(kf_select_key(h, 1), 1);
            expect(answer(kf_find(h, buffer, r.substr(8, 6).c_str(), nullptr), buffer) == r, "final find by number " + name);
            ASSERT_EQ(kf_select_key(h, 0), 1);
        }
    }

private:
    void expect(bool ok, const std::string &what) {
        if (!ok && failure.empty()) failure = what;
    }
    std::mt19937 rng_;
    char tag_;
    int number_;
};

void expect_sound(const char *path) {
    auto problems = kfcheck::check_file(path);
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems, the first at " << problems.front().position << ": "
                                  << problems.front().what;
}

// The case the file was lost in before: two handles of one process adding
// in turn.
TEST_F(Sharing, TwoHandlesAddingInTurnKeepBothRecords) {
    make_file("two");
    int16_t f = kf_open("two", 1, 0), g = kf_open("two", 1, 0);
    ASSERT_GT(f, 0);
    ASSERT_GT(g, 0);
    const std::string adams = record("ADAMS   ", 1, 4, 'x'), baker = record("BAKER   ", 2, 4, 'x');
    ASSERT_EQ(kf_add(f, adams.data(), static_cast<int16_t>(adams.size())), 1);
    ASSERT_EQ(kf_add(g, baker.data(), static_cast<int16_t>(baker.size())), 1);
    char buffer[64];
    for (int16_t h : {f, g}) {
        EXPECT_EQ(answer(kf_first(h, buffer), buffer), adams);
        EXPECT_EQ(answer(kf_next(h, buffer), buffer), baker);
        EXPECT_EQ(kf_next(h, buffer), 0);
        EXPECT_EQ(kf_error, KF_E_END_OF_KEYS);
        EXPECT_EQ(kf_count_records(h, 0), 2);
        EXPECT_EQ(kf_file_size(h), kf_file_size(f));
    }
    kf_close(f);
    kf_close(g);
    expect_sound("two.fil");
}

// A handle whose current record another handle deleted, locked or moved
// gets the answer a fresh walk gives.
TEST_F(Sharing, AHandleWhoseGroundMovedAnswersAsAFreshWalk) {
    make_file("moved");
    int16_t f = kf_open("moved", 1, 0), g = kf_open("moved", 1, 0);
    char buffer[128];
    std::map<std::string, std::string> r;
    for (const char *name : {"AAAAAAAA", "AAAAAAAB", "AAAAAAAC", "BBBBBBBB"}) {
        r[name] = record(name, static_cast<int>(r.size()), 3, 'x');
        ASSERT_EQ(kf_add(f, r[name].data(), static_cast<int16_t>(r[name].size())), 1);
    }
    // f stands on AAAAAAAB; g deletes it, which folds the node it was in.
    ASSERT_EQ(answer(kf_find(f, buffer, "AAAAAAAB", nullptr), buffer), r["AAAAAAAB"]);
    ASSERT_EQ(kf_find(g, buffer, "AAAAAAAB", nullptr), static_cast<int16_t>(r["AAAAAAAB"].size()));
    ASSERT_EQ(kf_delete(g, buffer), 1);
    EXPECT_EQ(kf_delete(f, r["AAAAAAAB"].data()), 0);
    EXPECT_EQ(kf_error, KF_E_DELETED);
    EXPECT_EQ(answer(kf_next(f, buffer), buffer), r["AAAAAAAC"]);
    EXPECT_EQ(answer(kf_prev(f, buffer), buffer), r["AAAAAAAA"]);
    // g locks AAAAAAAA: f sees the lock at once.
    ASSERT_EQ(kf_find(g, buffer, "AAAAAAAA", nullptr), static_cast<int16_t>(r["AAAAAAAA"].size()));
    ASSERT_EQ(kf_lock(g), 1);
    EXPECT_EQ(kf_is_locked(f, "AAAAAAAA", nullptr), KF_STATUS_LOCKED);
    EXPECT_EQ(kf_rewrite(f, r["AAAAAAAA"].data(), static_cast<int16_t>(r["AAAAAAAA"].size())), 0);
    EXPECT_EQ(kf_error, KF_E_LOCKED);
    ASSERT_EQ(kf_unlock(g), 1);
    // g moves AAAAAAAC (a rewrite that grows) and adds a record between: f,
    // on AAAAAAAA, steps to the new one, then to the moved copy.
    ASSERT_EQ(kf_find(g, buffer, "AAAAAAAC", nullptr), static_cast<int16_t>(r["AAAAAAAC"].size()));
    r["AAAAAAAC"] += std::string(80, 'y');
    ASSERT_GT(kf_rewrite(g, r["AAAAAAAC"].data(), static_cast<int16_t>(r["AAAAAAAC"].size())), 0);
    r["AAAAAAAB"] = record("AAAAAAAB", 9, 1, 'z');
    ASSERT_EQ(kf_add(g, r["AAAAAAAB"].data(), static_cast<int16_t>(r["AAAAAAAB"].size())), 1);
    EXPECT_EQ(answer(kf_next(f, buffer), buffer), r["AAAAAAAB"]);
    EXPECT_EQ(answer(kf_next(f, buffer), buffer), r["AAAAAAAC"]);
    // A prefix scan goes on within its prefix after g rebuilt the nodes.
    ASSERT_EQ(answer(kf_find_prefix(f, buffer, "AAAAAAA", nullptr), buffer), r["AAAAAAAA"]);
    ASSERT_EQ(kf_find(g, buffer, "AAAAAAAA", nullptr), static_cast<int16_t>(r["AAAAAAAA"].size()));
    ASSERT_EQ(kf_delete(g, buffer), 1);
    EXPECT_EQ(answer(kf_next_prefix(f, buffer), buffer), r["AAAAAAAB"]);
    EXPECT_EQ(answer(kf_next_prefix(f, buffer), buffer), r["AAAAAAAC"]);
    EXPECT_EQ(kf_next_prefix(f, buffer), 0);
    EXPECT_EQ(kf_error, KF_OK);
    kf_close(f);
    kf_close(g);
    expect_sound("moved.fil");
}

TEST_F(Sharing, TwoHandlesInOneProcessTakingTurnsAtThousandsOfChanges) {
    const unsigned seed = 1201;
    printf("sharing seed %u\n", seed);
    make_file("turns");
    int16_t h[2] = {kf_open("turns", 1, 0), kf_open("turns", 1, 0)};
    ASSERT_GT(h[0], 0);
    ASSERT_GT(h[1], 0);
    Side side(seed, 'M', 0);
    std::string last[2];
    std::mt19937 which(seed + 1);
    for (int i = 0; i < 4000 && side.failure.empty(); i++) {
        const int k = static_cast<int>(which() % 2);
        side.step(h[k], last[k]);
        last[1 - k].clear();  // the other's position is checked in the ground-moved test
    }
    EXPECT_EQ(side.failure, "");
    side.check_file_holds(h[1]);
    EXPECT_EQ(side.failure, "");
    EXPECT_EQ(kf_count_records(h[0], 1), static_cast<int32_t>(side.records.size()));
    kf_close(h[0]);
    kf_close(h[1]);
    expect_sound("turns.fil");
}

// Walks the whole file in key order: the count of records, or -1 when a
// step said the file is damaged, or -2 when the order broke.
int walk_in_key_order(int16_t h) {
    char buffer[256];
    std::string before;
    int count = 0;
    for (int16_t n = kf_first(h, buffer); n > 0; n = kf_next(h, buffer)) {
        std::string name(buffer, 8);
        if (!before.empty() && name <= before) return -2;
        before = name;
        count++;
    }
    return kf_error == KF_E_END_OF_KEYS ? count : -1;
}

TEST_F(Sharing, TwoProcessesChangingAndWalkingOneFile) {
    const unsigned seed = 1202;
    printf("sharing seed %u\n", seed);
    make_file("procs");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process: its own names, and its model written out at the end.
        int16_t h = kf_open("procs", 1, 0);
        Side side(seed + 7, 'C', 1);
        std::string last;
        for (int i = 0; h > 0 && i < 3000 && side.failure.empty(); i++) side.step(h, last);
        std::ofstream out("child.model", std::ios::binary);
        for (const auto &[name, r] : side.records) out << r << '\n';
        out.close();
        if (!side.failure.empty()) fprintf(stderr, "child: %s\n", side.failure.c_str());
        _exit(h > 0 && side.failure.empty() ? 0 : 1);
    }
    int16_t h = kf_open("procs", 1, 0), walker = kf_open("procs", 0, 0);
    ASSERT_GT(h, 0);
    ASSERT_GT(walker, 0);
    Side side(seed, 'P', 0);
    std::string last;
    int walks = 0, bad_walks = 0;
    for (int i = 0; i < 3000 && side.failure.empty(); i++) {
        side.step(h, last);
        if (i % 100 == 0) {
            walks++;
            if (walk_in_key_order(walker) < 0) bad_walks++;
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's answers disagreed with its model";
    EXPECT_EQ(side.failure, "");
    EXPECT_EQ(bad_walks, 0) << "of " << walks << " walks";
    side.check_file_holds(h);
    EXPECT_EQ(side.failure, "");
    std::ifstream in("child.model", std::ios::binary);
    size_t child_records = 0;
    char buffer[256];
    for (std::string r; std::getline(in, r); child_records++)
        EXPECT_EQ(answer(kf_find(h, buffer, r.substr(0, 8).c_str(), nullptr), buffer), r);
    EXPECT_EQ(walk_in_key_order(walker), static_cast<int>(side.records.size() + child_records));
    kf_close(h);
    kf_close(walker);
    expect_sound("procs.fil");
}

// A writer killed while it holds the writer mutex (stopped inside its
// first write, so that it wrote nothing): the next writer takes the mutex
// over and the file goes on being used.
TEST_F(Sharing, AWriterKilledHoldingTheLockLeavesAFileOthersGoOnUsing) {
    make_file("killed");
    int16_t h = kf_open("killed", 1, 0);
    const std::string first = record("FIRST   ", 1, 5, 'x');
    ASSERT_EQ(kf_add(h, first.data(), static_cast<int16_t>(first.size())), 1);
    int stopped[2];
    ASSERT_EQ(pipe(stopped), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        stopping_seam::install(stopped[1]);
        stopping_seam::arm(1, false);
        int16_t c = kf_open("killed", 1, 0);
        const std::string r = record("CHILD   ", 2, 5, 'x');
        kf_add(c, r.data(), static_cast<int16_t>(r.size()));
        _exit(5);
    }
    char c;
    ASSERT_EQ(read(stopped[0], &c, 1), 1);  // the child holds the mutex now
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string second = record("SECOND  ", 3, 5, 'x');
    ASSERT_EQ(kf_add(h, second.data(), static_cast<int16_t>(second.size())), 1) << kf_error;
    char buffer[64];
    EXPECT_EQ(answer(kf_find(h, buffer, "FIRST   ", nullptr), buffer), first);
    EXPECT_EQ(answer(kf_find(h, buffer, "SECOND  ", nullptr), buffer), second);
    EXPECT_EQ(kf_find(h, buffer, "CHILD   ", nullptr), 0);
    int16_t again = kf_open("killed", 1, 0);
    EXPECT_EQ(answer(kf_find(again, buffer, "SECOND  ", nullptr), buffer), second);
    kf_close(again);
    kf_close(h);
    close(stopped[0]);
    close(stopped[1]);
    expect_sound("killed.fil");
}

// A file cut short behind an open handle's back (by a program that does not
// use the engine): every read that would reach past the new end fails with
// 18 instead of killing the program; a file that grew shows no more than the
// handle knows; once the file has its bytes back, every read finds them
// again (nothing the failed reads met stays in the handle's view).
TEST_F(Sharing, AFileCutShortUnderAnOpenHandleGives18) {
    make_file("cut");
    int16_t h = kf_open("cut", 1, 0);
    for (int i = 0; i < 2000; i++) {
        std::string r = record("N" + std::to_string(1000000 + i), i, 30, 'x');
        ASSERT_EQ(kf_add(h, r.data(), static_cast<int16_t>(r.size())), 1);
    }
    const int32_t length = kf_file_size(h);
    const bytes whole = read_file("cut.fil");
    // Grown: junk behind the end is not the handle's.
    {
        std::ofstream junk("cut.fil", std::ios::binary | std::ios::app);
        junk << std::string(5000, '\x7f');
    }
    EXPECT_EQ(kf_count_records(h, 0), 2000);
    char buffer[128];
    // Cut to its first pages: what lay behind them is gone.
    ASSERT_EQ(truncate("cut.fil", 8192), 0);
    const struct {
        const char *what;
        std::function<int32_t()> call;
    } reads[] = {
        {"find of a late record", [&] { return kf_find(h, buffer, "N1001999", nullptr); }},
        {"walk in key order", [&] { return static_cast<int32_t>(walk_in_key_order(h)); }},
        {"physical walk backward", [&] { return kf_last_physical(h, buffer); }},
        {"count", [&] { return kf_count_records(h, 0); }},
    };
    for (const auto &r : reads) {
        kf_error = KF_OK;
        int32_t got = r.call();
        EXPECT_LE(got, 0) << r.what;
        EXPECT_EQ(kf_error, KF_E_READ) << r.what;
    }
    EXPECT_EQ(kf_file_size(h), length);
    {
        std::ofstream back("cut.fil", std::ios::binary | std::ios::trunc);
        back.write(reinterpret_cast<const char *>(whole.data()), static_cast<std::streamsize>(whole.size()));
    }
    EXPECT_EQ(answer(kf_find(h, buffer, "N1001999", nullptr), buffer), record("N1001999", 1999, 30, 'x'));
    EXPECT_EQ(walk_in_key_order(h), 2000);
    EXPECT_GT(kf_last_physical(h, buffer), 0) << kf_error;
    EXPECT_EQ(kf_count_records(h, 0), 2000);
    kf_close(h);
}

// A file cut at each page under an open handle: every kind of read goes on
// over what the cut took until it ends (no loop spins there) and gives what
// the whole file gives or 18; with the file's bytes back, each gives what it
// gave before the cut.
TEST_F(Sharing, EveryReadEndsOverACutAnywhereAndReadsTheFileOnceItIsWhole) {
    make_file("everycut");
    int16_t h = kf_open("everycut", 1, 0);
    ASSERT_GT(h, 0);
    for (int i = 0; i < 1500; i++) {
        std::string r = record("N" + std::to_string(1000000 + i), i, 40, 'x');
        ASSERT_EQ(kf_add(h, r.data(), static_cast<int16_t>(r.size())), 1) << kf_error;
    }
    const bytes whole = read_file("everycut.fil");
    const auto put_whole_back = [&] {
        std::ofstream back("everycut.fil", std::ios::binary | std::ios::trunc);
        back.write(reinterpret_cast<const char *>(whole.data()), static_cast<std::streamsize>(whole.size()));
    };
    char buffer[256];
    // Each read gives its answer as text: a count, or a record, or an error.
    const struct {
        const char *what;
        std::function<std::string()> call;
    } reads[] = {
        {"find", [&] { return answer(kf_find(h, buffer, "N1001499", nullptr), buffer); }},
        {"find at or after", [&] { return answer(kf_find_ge(h, buffer, "N1000750", nullptr), buffer); }},
        {"prefix scan", [&] { return walk(kf_find_prefix(h, buffer, "N10012", nullptr), [&] { return kf_next_prefix(h, buffer); }); }},
        {"key order", [&] { return walk(kf_first(h, buffer), [&] { return kf_next(h, buffer); }); }},
        {"key order backward", [&] { return walk(kf_last(h, buffer), [&] { return kf_prev(h, buffer); }); }},
        {"storage order", [&] { return walk(kf_first_physical(h, buffer), [&] { return kf_next_physical(h, buffer); }); }},
        {"storage order backward",
         [&] { return walk(kf_last_physical(h, buffer), [&] { return kf_prev_physical(h, buffer); }); }},
        {"count", [&] { return std::to_string(kf_count_records(h, 0)) + " (" + std::to_string(kf_error) + ")"; }},
    };
    std::vector<std::string> expected;
    for (const auto &r : reads) expected.push_back(r.call());
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    ASSERT_GT(whole.size(), 8 * page);
    for (size_t cut = 0; cut < whole.size(); cut += page) {
        SCOPED_TRACE("cut to " + std::to_string(cut));
        ASSERT_EQ(truncate("everycut.fil", static_cast<off_t>(cut)), 0);
        for (size_t i = 0; i < std::size(reads); i++) {
            kf_error = KF_OK;
            const std::string got = reads[i].call();
            if (got != expected[i]) {
                EXPECT_EQ(kf_error, KF_E_READ) << reads[i].what << " gave " << got;
            }
        }
        put_whole_back();
        for (size_t i = 0; i < std::size(reads); i++) EXPECT_EQ(reads[i].call(), expected[i]) << reads[i].what;
    }
    kf_close(h);
}

// The same reads by a handle that holds the file, while a program that does
// not share the lock file cuts it at each page: each ends and gives what the
// whole file gives or 18, and the handle, its hold let go, reads the whole
// file again once its bytes are back.
TEST_F(Sharing, ReadsOfAHeldFileEndOverACutAnywhere) {
    make_file("heldcut");
    int16_t h = kf_open("heldcut", 1, 0);
    ASSERT_GT(h, 0);
    for (int i = 0; i < 1500; i++) {
        std::string r = record("N" + std::to_string(1000000 + i), i, 40, 'x');
        ASSERT_EQ(kf_add(h, r.data(), static_cast<int16_t>(r.size())), 1) << kf_error;
    }
    kf_close(h);
    const bytes whole = read_file("heldcut.fil");
    char buffer[256];
    const struct {
        const char *what;
        std::function<std::string()> call;
    } reads[] = {
        {"find", [&] { return answer(kf_find(h, buffer, "N1001499", nullptr), buffer); }},
        {"prefix scan", [&] { return walk(kf_find_prefix(h, buffer, "N10012", nullptr), [&] { return kf_next_prefix(h, buffer); }); }},
        {"key order", [&] { return walk(kf_first(h, buffer), [&] { return kf_next(h, buffer); }); }},
        {"storage order backward",
         [&] { return walk(kf_last_physical(h, buffer), [&] { return kf_prev_physical(h, buffer); }); }},
    };
    h = kf_open("heldcut", 1, 0);
    ASSERT_GT(h, 0);
    std::vector<std::string> expected;
    for (const auto &r : reads) expected.push_back(r.call());
    kf_close(h);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    ASSERT_GT(whole.size(), 8 * page);
    // Each read on a handle of its own, which learns of the cut first from it.
    for (size_t cut = 0; cut < whole.size(); cut += 3 * page) {
        SCOPED_TRACE("cut to " + std::to_string(cut));
        for (size_t i = 0; i < std::size(reads); i++) {
            h = kf_open("heldcut", 1, 0);
            ASSERT_GT(h, 0);
            ASSERT_EQ(kf_hold_file(h), 1);
            ASSERT_EQ(truncate("heldcut.fil", static_cast<off_t>(cut)), 0);
            kf_error = KF_OK;
            const std::string got = reads[i].call();
            if (got != expected[i]) {
                EXPECT_EQ(kf_error, KF_E_READ) << reads[i].what << " gave " << got;
            }
            write_file("heldcut.fil", whole);
            EXPECT_EQ(kf_release_file(h), 1);
            kf_close(h);
            h = kf_open("heldcut", 1, 0);
            EXPECT_EQ(reads[i].call(), expected[i]) << reads[i].what;
            kf_close(h);
        }
    }
}

// A change that meets a file cut from outside (by a few bytes, inside the
// last page, or by pages) fails with 18 and writes nothing; the next one
// goes on from the length the file now has, leaving no hole behind it.
TEST_F(Sharing, TheFirstChangeAfterAnOutsideCutGives18) {
    for (const int32_t cut_by : {10, 60000}) {
        SCOPED_TRACE("cut by " + std::to_string(cut_by));
        unlink("outcut.fil");
        make_file("outcut");
        int16_t h = kf_open("outcut", 1, 0), other = kf_open("outcut", 1, 0);
        for (int i = 0; i < 1000; i++) {
            std::string r = record("N" + std::to_string(1000000 + i), i, 30, 'x');
            ASSERT_EQ(kf_add(h, r.data(), static_cast<int16_t>(r.size())), 1);
        }
        const int32_t cut = kf_file_size(h) - cut_by;
        ASSERT_EQ(truncate("outcut.fil", cut), 0);
        const std::string r = record("LATER   ", 999999, 5, 'y');
        EXPECT_EQ(kf_add(h, r.data(), static_cast<int16_t>(r.size())), 0);
        EXPECT_EQ(kf_error, KF_E_READ);
        EXPECT_EQ(read_file("outcut.fil").size(), static_cast<size_t>(cut)) << "the change wrote nothing";
        // Another handle, which never saw the cut, goes on from the new end.
        EXPECT_EQ(kf_add(other, r.data(), static_cast<int16_t>(r.size())), 1) << kf_error;
        const bytes after = read_file("outcut.fil");
        ASSERT_GT(after.size(), static_cast<size_t>(cut));
        EXPECT_EQ(after[static_cast<size_t>(cut)], 0) << "the new record starts where the file was cut";
        EXPECT_EQ(std::string(after.begin() + cut + 5, after.begin() + cut + 13), "LATER   ");
        kf_close(h);
        kf_close(other);
    }
}

// A handle that holds the file (as a rebuild does) while it puts a new file
// in its place: another process's add waits for it, then meets the new file
// and is refused with KF_E_REPLACED; opened again, it adds to the new file.
TEST_F(Sharing, AChangeWaitingForAReplacementMeetsTheNewFile) {
    make_file("held");
    int16_t h = kf_open("held", 0, 0);
    ASSERT_EQ(kf_hold_file(h), 1);
    int ready[2], acks[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(acks), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int16_t a = kf_open("held", 1, 0);
        const std::string r = record("WAITED  ", 1, 3, 'x');
        char c = 1;
        if (a <= 0 || write(ready[1], &c, 1) != 1) _exit(2);
        int16_t first = kf_add(a, r.data(), static_cast<int16_t>(r.size()));
        int16_t code = kf_error;
        kf_close(a);
        a = kf_open("held", 1, 0);
        int16_t second = kf_add(a, r.data(), static_cast<int16_t>(r.size()));
        int16_t told[3] = {first, code, second};
        _exit(write(acks[1], told, sizeof told) == sizeof told ? 0 : 3);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // The replacement: a file of the same keys made beside it, renamed over it.
    auto keys = key_list(record_keys);
    ASSERT_EQ(kf_create("fresh.fil", 0, 2, keys.data()), 1);
    ASSERT_EQ(rename("fresh.fil", "held.fil"), 0);
    ASSERT_EQ(kf_release_file(h), 1);
    int16_t told[3] = {};
    ASSERT_EQ(read(acks[0], told, sizeof told), static_cast<ssize_t>(sizeof told));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(told[0], 0);
    EXPECT_EQ(told[1], KF_E_REPLACED);
    EXPECT_EQ(told[2], 1);
    char buffer[64];
    EXPECT_EQ(kf_find(h, buffer, "WAITED  ", nullptr), 0);
    EXPECT_EQ(kf_error, KF_E_REPLACED);
    kf_close(h);
    h = kf_open("held", 0, 0);
    EXPECT_EQ(answer(kf_find(h, buffer, "WAITED  ", nullptr), buffer), record("WAITED  ", 1, 3, 'x'));
    kf_close(h);
    for (int fd : {ready[0], ready[1], acks[0], acks[1]}) close(fd);
    expect_sound("held.fil");
}

// Where this user can make no lock file (a directory it may not write):
// with another user's lock file there, it reads through that one; with
// none, it holds the file with an OFD lock, and a handle that uses a lock
// file cannot open it meanwhile. Root may write anywhere, so the other user
// is a child that gives up root.
TEST_F(Sharing, WithoutALockFileOfItsOwnAHandleOnlyReads) {
    // A user who may not write the directory, while root makes the lock
    // file there: two users, which only root can have.
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the reader as a user who may not write the directory";
    make_file("ro");
    int16_t h = kf_open("ro", 1, 0);
    const std::string r = record("ONLY    ", 1, 3, 'x');
    ASSERT_EQ(kf_add(h, r.data(), static_cast<int16_t>(r.size())), 1);
    kf_close(h);
    chmod(".", 0755);
    chmod("ro.fil", 0644);
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && !become_other_user()) _exit(90);
        char buffer[64], c = 1;
        if (read(go[0], &c, 1) != 1) _exit(7);
        int16_t a = kf_open("ro", 0, 0);
        if (a <= 0 || kf_find(a, buffer, "ONLY    ", nullptr) <= 0) _exit(1);
        if (kf_lock(a) != 0 || kf_error != KF_E_READ_ONLY) _exit(2);
        kf_close(a);
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(3);
        // No lock file now, and none can be made: a reader of its own kind.
        int16_t b = kf_open("ro", 0, 0), b2 = kf_open("ro", 0, 0);
        if (b <= 0 || b2 <= 0 || kf_find(b2, buffer, "ONLY    ", nullptr) <= 0) _exit(4);
        if (kf_lock(b2) != 0 || kf_error != KF_E_READ_ONLY) _exit(5);
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(6);
        _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    // Root's handle keeps a lock file there while the child opens the first time.
    int16_t held = kf_open("ro", 0, 0);
    ASSERT_GT(held, 0);
    char c = 1;
    ASSERT_EQ(write(go[1], &c, 1), 1);
    int status = 0;
    if (read(ready[0], &c, 1) != 1) {
        waitpid(child, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 90) GTEST_SKIP() << "cannot give up root here";
        FAIL() << "the child ended early: " << status;
    }
    kf_close(held);
    EXPECT_FALSE(file_exists("ro.fil-lock")) << "the last handle removes the lock file";
    ASSERT_EQ(write(go[1], &c, 1), 1);
    if (read(ready[0], &c, 1) != 1) {
        waitpid(child, &status, 0);
        FAIL() << "the child ended early: " << status;
    }
    // The child reads without a lock file: a handle that would use one waits
    // its turn by failing to open.
    EXPECT_EQ(kf_open("ro", 1, 0), 0);
    EXPECT_EQ(kf_error, KF_E_ACCESS);
    ASSERT_EQ(write(go[1], &c, 1), 1);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(ready[0]);
    close(go[1]);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 90) GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    h = kf_open("ro", 1, 0);
    EXPECT_GT(h, 0) << kf_error;
    kf_close(h);
}

}  // namespace
