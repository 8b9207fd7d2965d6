/*
 * shared_walk_test.cpp - walks that go on while other handles change the
 * file: a key-order walk, a prefix scan and a storage-order walk each find
 * their place again from where they stood, so that whatever another handle
 * deleted, rewrote, added, locked or brought back in between, the next step
 * gives what a fresh walk from that key gives, and a loop that deletes as
 * it walks visits every record once.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "test_files.h"

namespace {

using SharedWalk = ScratchDir;

std::string answer(int16_t n, const char *buffer) {
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "(" + std::to_string(kf_error) + ")";
}

// A file of one ASCII key of two bytes, `n` records "K1" ... or as given.
int16_t open_keyed(const char *name, const std::vector<std::string> &records) {
    int16_t h = create_and_open(name, {{ASCII, 2, 0}});
    for (const auto &r : records) EXPECT_EQ(kf_add(h, r.data(), static_cast<int16_t>(r.size())), 1) << r;
    return h;
}

void expect_sound(const char *path) {
    auto problems = kfcheck::check_file(path);
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems, the first: " << problems.front().what;
}

// Opens `name` for writing, read through a memory view or, without one,
// with reads of the file (as KF_NO_MMAP at open asks).
int16_t open_for_writing(const char *name, bool through_view) {
    if (!through_view) setenv("KF_NO_MMAP", "1", 1);
    int16_t h = kf_open(name, 1, 0);
    unsetenv("KF_NO_MMAP");
    EXPECT_GT(h, 0) << kf_error;
    return h;
}

// The walking handle on a file of `records` (through the view, or opened
// again without one) in *walker, and a second handle on it in *other.
void open_walker_and_other(const char *name, const std::vector<std::string> &records, bool through_view,
                           int16_t *walker, int16_t *other) {
    *walker = open_keyed(name, records);
    if (!through_view) {
        kf_close(*walker);
        *walker = open_for_writing(name, false);
    }
    *other = kf_open(name, 1, 0);
    EXPECT_GT(*other, 0);
}

// What a fresh walk by handle g gives next after `key` in the direction of
// travel (the first two bytes of each record its key), or the end's code.
std::string fresh_step_after(int16_t g, const char *key, bool forward) {
    char buffer[64];
    std::set<std::string> live;
    for (int16_t n = kf_first(g, buffer); n > 0; n = kf_next(g, buffer)) live.insert(std::string(buffer, 2));
    if (forward && live.upper_bound(key) != live.end()) return *live.upper_bound(key);
    if (!forward && live.lower_bound(key) != live.begin()) return *std::prev(live.lower_bound(key));
    return "(" + std::to_string(forward ? KF_E_END_OF_KEYS : KF_E_START_OF_KEYS) + ")";
}

// What the second handle does between the first one's delete and its step.
struct OtherChange {
    const char *what;
    std::function<void(int16_t)> run;
};

void find_and(int16_t g, const char *key, const std::function<int16_t(int16_t, char *)> &change) {
    char buffer[64];
    ASSERT_GT(kf_find(g, buffer, key, nullptr), 0) << key;
    ASSERT_GT(change(g, buffer), 0) << key << ": " << kf_error;
}

const std::vector<OtherChange> other_changes = {
    {"nothing", [](int16_t) {}},
    {"lock and unlock K5",
     [](int16_t g) {
         find_and(g, "K5", [](int16_t h, char *) { return kf_lock(h); });
         ASSERT_EQ(kf_unlock(g), 1);
     }},
    {"add K9", [](int16_t g) { ASSERT_EQ(kf_add(g, "K9", 2), 1); }},
    {"add K0", [](int16_t g) { ASSERT_EQ(kf_add(g, "K0", 2), 1); }},
    {"delete K1", [](int16_t g) { find_and(g, "K1", [](int16_t h, char *b) { return kf_delete(h, b); }); }},
    {"delete K4", [](int16_t g) { find_and(g, "K4", [](int16_t h, char *b) { return kf_delete(h, b); }); }},
    {"rewrite K4 longer",
     [](int16_t g) { find_and(g, "K4", [](int16_t h, char *) { return kf_rewrite(h, "K4 and much more text", 21); }); }},
    {"undelete K3 again",
     [](int16_t g) {
         char buffer[64];
         for (int16_t n = kf_first_physical(g, buffer); n != 0; n = kf_next_physical(g, buffer))
             if (n < 0 && std::string(buffer, 2) == "K3") break;
         ASSERT_EQ(kf_undelete(g, "K3"), 1) << kf_error;
     }},
};

// The first handle deletes the record it stands on; the second changes the
// file; the first's next step gives the record after the deleted key, its
// step back the one before, whatever the second did.
TEST_F(SharedWalk, AStepFromADeletedRecordGoesOnFromItsKeyWhateverAnotherHandleDid) {
    for (const auto &change : other_changes) {
        for (int run = 0; run < 4; run++) {
            const bool forward = run % 2 == 0, through_view = run < 2;
            SCOPED_TRACE(std::string(change.what) + (forward ? ", kf_next" : ", kf_prev") +
                         (through_view ? "" : ", without a view"));
            int16_t f = 0, g = 0;
            open_walker_and_other("walk", {"K1", "K2", "K3", "K4", "K5"}, through_view, &f, &g);
            ASSERT_GT(g, 0);
            char buffer[64];
            ASSERT_EQ(answer(kf_find(f, buffer, "K3", nullptr), buffer), "K3");
            ASSERT_EQ(kf_delete(f, buffer), 1);
            change.run(g);
            if (HasFatalFailure()) return;
            // A fresh walk from K3 over what the file now holds.
            const std::string expected = fresh_step_after(g, "K3", forward);
            int16_t n = forward ? kf_next(f, buffer) : kf_prev(f, buffer);
            EXPECT_EQ(answer(n, buffer).substr(0, 2), expected.substr(0, 2));
            kf_close(f);
            kf_close(g);
            expect_sound("walk.fil");
            ASSERT_EQ(unlink("walk.fil"), 0);
        }
    }
}

// The first handle holds the file, rewrites the record it stands on (its
// data, not its key) and lets the file go; the second changes the file;
// the first's next step gives the record after the rewritten key, its step
// back the one before.
TEST_F(SharedWalk, AStepFromARecordRewrittenUnderAHoldGoesOnFromItsKey) {
    for (const auto &change : other_changes) {
        if (std::string(change.what).find("undelete") != std::string::npos) continue;  // nothing deleted here
        for (int run = 0; run < 4; run++) {
            const bool forward = run % 2 == 0, through_view = run < 2;
            SCOPED_TRACE(std::string(change.what) + (forward ? ", kf_next" : ", kf_prev") +
                         (through_view ? "" : ", without a view"));
            int16_t f = 0, g = 0;
            open_walker_and_other("rewalk", {"K1aa", "K2aa", "K3aa", "K4aa", "K5aa"}, through_view, &f, &g);
            ASSERT_GT(g, 0);
            char buffer[64];
            ASSERT_EQ(kf_hold_file(f), 1);
            ASSERT_EQ(answer(kf_find(f, buffer, "K3", nullptr), buffer), "K3aa");
            ASSERT_EQ(kf_rewrite(f, "K3bb", 4), 4) << kf_error;
            ASSERT_EQ(kf_release_file(f), 1);
            change.run(g);
            if (HasFatalFailure()) return;
            const std::string expected = fresh_step_after(g, "K3", forward);
            int16_t n = forward ? kf_next(f, buffer) : kf_prev(f, buffer);
            EXPECT_EQ(answer(n, buffer).substr(0, 2), expected.substr(0, 2));
            ASSERT_EQ(answer(kf_find(g, buffer, "K3", nullptr), buffer), "K3bb");
            kf_close(f);
            kf_close(g);
            expect_sound("rewalk.fil");
            ASSERT_EQ(unlink("rewalk.fil"), 0);
        }
    }
}

// Two records: deleting the first and stepping on meets the second, never
// the end, also after another handle's lock.
TEST_F(SharedWalk, AStepAfterADeleteMeetsTheLiveRecordThatFollows) {
    int16_t f = open_keyed("two", {"K1", "K2"});
    int16_t g = kf_open("two", 1, 0);
    char buffer[64];
    ASSERT_EQ(answer(kf_first(f, buffer), buffer), "K1");
    ASSERT_EQ(kf_delete(f, buffer), 1);
    find_and(g, "K2", [](int16_t h, char *) { return kf_lock(h); });
    ASSERT_EQ(kf_unlock(g), 1);
    EXPECT_EQ(answer(kf_next(f, buffer), buffer), "K2");
    EXPECT_EQ(kf_prev(f, buffer), 0);
    EXPECT_EQ(kf_error, KF_E_START_OF_KEYS);
}

// The loop most programs have: walk a key and delete as you go, while
// another handle changes the file every `every` steps.
TEST_F(SharedWalk, DeletingWhileWalkingBesideAnotherHandleVisitsEachRecordOnce) {
    for (int every : {1, 10}) {
        SCOPED_TRACE("another change every " + std::to_string(every) + " steps");
        int16_t f = create_and_open("loop", {{NUMERIC, 4, 0}});
        for (int i = 0; i < 200; i++) {
            char r[16];
            snprintf(r, sizeof r, "%04d rec", i * 2 + 1000);
            ASSERT_EQ(kf_add(f, r, 8), 1);
        }
        int16_t g = kf_open("loop", 1, 0);
        ASSERT_EQ(kf_add(g, "9999 g's own", 12), 1);
        std::map<std::string, int> visits;
        char buffer[64];
        int steps = 0, added = 0;
        for (int16_t n = kf_first(f, buffer); n > 0 && steps < 2000; n = kf_next(f, buffer)) {
            const std::string key(buffer, 4);
            if (++visits[key] == 1 && key != "9999" && (key[3] - '0') % 4 == 0) {
                ASSERT_EQ(kf_delete(f, buffer), 1) << key;
            }
            if (++steps % every == 0) {
                // g's changes: lock and unlock its own record, now and then
                // add a record between the walked ones, behind and ahead.
                ASSERT_GT(kf_find(g, buffer, "9999", nullptr), 0);
                ASSERT_EQ(kf_lock(g), 1);
                ASSERT_EQ(kf_unlock(g), 1);
                if (steps % 7 == 0) {
                    char r[16];
                    snprintf(r, sizeof r, "%04d g", 1001 + 2 * (added++ * 37 % 200));
                    kf_add(g, r, 6);
                }
            }
        }
        EXPECT_EQ(kf_error, KF_E_END_OF_KEYS);
        int twice = 0;
        for (int i = 0; i < 200; i++) {
            char key[8];
            snprintf(key, sizeof key, "%04d", i * 2 + 1000);
            EXPECT_EQ(visits[key], 1) << key;
            twice += visits[key] > 1;
        }
        EXPECT_EQ(twice, 0);
        for (const auto &[key, count] : visits) EXPECT_EQ(count, 1) << key;
        // What the loop meant to delete is gone, the rest is there.
        for (int i = 0; i < 200; i++) {
            char key[8];
            snprintf(key, sizeof key, "%04d", i * 2 + 1000);
            EXPECT_EQ(kf_find(g, buffer, key, nullptr) > 0, (key[3] - '0') % 4 != 0) << key;
        }
        kf_close(f);
        kf_close(g);
        expect_sound("loop.fil");
        ASSERT_EQ(unlink("loop.fil"), 0);
    }
}

// Another handle rewrites the walker's current record so that the walked
// key moves ahead of the walk or behind it: the walk goes on from the key it
// stood on, meeting the moved record again at its new place or not at all,
// and every other record once.
TEST_F(SharedWalk, ARecordRewrittenUnderAnotherKeyLeavesTheWalkWhereItWas) {
    struct Case {
        const char *moved_to;
        std::vector<std::string> expected;  // what the walker meets after 130
    };
    const Case cases[] = {
        {"900", {"140", "150", "160", "170", "180", "190", "900"}},
        {"005", {"140", "150", "160", "170", "180", "190"}},
    };
    for (const auto &c : cases) {
        for (int run = 0; run < 4; run++) {
            const bool forward = run % 2 == 0, through_view = run < 2;
            SCOPED_TRACE(std::string("moved to ") + c.moved_to + (forward ? " walking forward" : " walking back") +
                         (through_view ? "" : ", without a view"));
            // key 0 names the record, key 1 is the walked number.
            int16_t f = create_and_open("moved", {{ASCII, 1, 0}, {NUMERIC, 3, 1}});
            for (int i = 0; i < 10; i++) {
                char r[8];
                snprintf(r, sizeof r, "%c%03d", 'a' + i, 100 + 10 * i);
                ASSERT_EQ(kf_add(f, r, 4), 1);
            }
            if (!through_view) {
                kf_close(f);
                f = open_for_writing("moved", false);
            }
            int16_t g = kf_open("moved", 1, 0);
            ASSERT_EQ(kf_select_key(f, 1), 1);
            char buffer[64];
            ASSERT_EQ(answer(kf_find(f, buffer, "130", nullptr), buffer), "d130");
            ASSERT_GT(kf_find(g, buffer, "d", nullptr), 0);
            const std::string moved = std::string("d") + c.moved_to;
            ASSERT_EQ(kf_rewrite(g, moved.data(), 4), 4) << kf_error;
            std::vector<std::string> met;
            for (int16_t n = forward ? kf_next(f, buffer) : kf_prev(f, buffer); n > 0;
                 n = forward ? kf_next(f, buffer) : kf_prev(f, buffer))
                met.push_back(std::string(buffer + 1, 3));
            std::vector<std::string> expected = c.expected;
            if (!forward) {
                expected = {"120", "110", "100"};
                if (std::string(c.moved_to) == "005") expected.push_back("005");
            }
            EXPECT_EQ(met, expected);
            kf_close(f);
            kf_close(g);
            ASSERT_EQ(unlink("moved.fil"), 0);
        }
    }
}

// After a failed exact find that met an empty slot the position stands
// where the key would be: another handle's changes, one into that very
// slot among them, do not send the next step to an end.
TEST_F(SharedWalk, AStepAfterAFailedFindGoesOnFromTheKeySought) {
    struct Case {
        const char *added;
        bool forward;
        const char *expected;
    };
    const Case cases[] = {{"H1", true, "E1"}, {"D5", true, "D5"}, {"B1", false, "C1"}, {"D5", false, "C1"}, {"D0", true, "E1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("added ") + c.added + (c.forward ? ", kf_next" : ", kf_prev"));
        int16_t f = open_keyed("sought", {"A1", "C1", "E1", "G1"});
        int16_t g = kf_open("sought", 1, 0);
        char buffer[64];
        ASSERT_GT(kf_find(f, buffer, "A1", nullptr), 0);
        ASSERT_EQ(kf_find(f, buffer, "D0", nullptr), 0);
        ASSERT_EQ(kf_error, KF_E_NOT_FOUND);
        ASSERT_EQ(kf_add(g, c.added, 2), 1);
        EXPECT_EQ(answer(c.forward ? kf_next(f, buffer) : kf_prev(f, buffer), buffer), c.expected);
        kf_close(f);
        kf_close(g);
        ASSERT_EQ(unlink("sought.fil"), 0);
    }
}

// A prefix scan that deletes as it goes while another handle adds inside
// and outside the prefix and deletes ahead of it: each record with the
// prefix that was there throughout is met once, in order.
TEST_F(SharedWalk, APrefixScanGoesOnWithinItsPrefixBesideAnotherHandle) {
    int16_t f = create_and_open("prefix", {{ASCII, 3, 0}});
    for (const char *r : {"AA1", "AB1", "AB2", "AB4", "AB6", "AB8", "AC1", "BB1"}) ASSERT_EQ(kf_add(f, r, 3), 1);
    int16_t g = kf_open("prefix", 1, 0);
    char buffer[64];
    std::vector<std::string> met;
    int16_t n = kf_find_prefix(f, buffer, "AB", nullptr);
    int step = 0;
    for (; n > 0; n = kf_next_prefix(f, buffer)) {
        met.push_back(std::string(buffer, 3));
        ASSERT_EQ(kf_delete(f, buffer), 1);
        switch (step++) {
            case 0: ASSERT_EQ(kf_add(g, "AB3", 3), 1); break;  // ahead: met
            case 1: ASSERT_EQ(kf_add(g, "AB0", 3), 1); break;  // behind: not met
            case 2: find_and(g, "AB6", [](int16_t h, char *b) { return kf_delete(h, b); }); break;
            case 3: ASSERT_EQ(kf_add(g, "AA2", 3), 1); ASSERT_EQ(kf_add(g, "AC2", 3), 1); break;
            default: break;
        }
    }
    EXPECT_EQ(kf_error, KF_OK);
    EXPECT_EQ(met, (std::vector<std::string>{"AB1", "AB2", "AB3", "AB4", "AB8"}));
    kf_close(f);
    kf_close(g);
    expect_sound("prefix.fil");
}

// A storage-order walk beside another handle that deletes, rewrites in
// place and appends: each block before the walk's place is behind it, each
// one after it met once, the appended ones at the end.
TEST_F(SharedWalk, AStorageWalkMeetsEachBlockOnceBesideAnotherHandle) {
    int16_t f = open_keyed("storage", {"K1", "K2", "K3", "K4", "K5", "K6"});
    int16_t g = kf_open("storage", 1, 0);
    char buffer[64];
    std::vector<std::string> met;
    int step = 0;
    for (int16_t n = kf_first_physical(f, buffer); n != 0; n = kf_next_physical(f, buffer)) {
        met.push_back(std::string(buffer, 2) + (n < 0 ? "-" : ""));
        if (step == 1) find_and(g, "K4", [](int16_t h, char *b) { return kf_delete(h, b); });
        if (step == 2) find_and(g, "K2", [](int16_t h, char *) { return kf_rewrite(h, "K2", 2); });
        if (step == 3) {
            ASSERT_EQ(kf_add(g, "K7", 2), 1);
        }
        step++;
    }
    EXPECT_EQ(kf_error, KF_E_END_OF_FILE);
    EXPECT_EQ(met, (std::vector<std::string>{"K1", "K2", "K3", "K4-", "K5", "K6", "K7"}));
}

// A key selected right after kf_open puts the position before the first
// record: kf_prev fails with 27 there, as it does without the close and
// reopen (the first call's catching up must keep that position).
TEST_F(SharedWalk, AKeySelectedAfterOpenStartsBeforeTheFirstRecord) {
    for (bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "reopened" : "as created");
        int16_t h = create_and_open("select", {{ASCII, 2, 0}, {ASCII, 2, 2}});
        ASSERT_EQ(kf_add(h, "ABCD", 4), 1);
        if (reopened) {
            kf_close(h);
            h = kf_open("select", 1, 0);
            ASSERT_GT(h, 0);
        }
        char buffer[64];
        ASSERT_EQ(kf_select_key(h, 1), 1);
        ASSERT_EQ(kf_first_physical(h, buffer), 4);
        EXPECT_EQ(kf_prev(h, buffer), 0);
        EXPECT_EQ(kf_error, KF_E_START_OF_KEYS);
        EXPECT_EQ(answer(kf_next(h, buffer), buffer), "ABCD");
        kf_close(h);
        ASSERT_EQ(unlink("select.fil"), 0);
    }
}

// Three processes at once: one adds records, one deletes, brings back and
// rewrites its own under other keys, and this one walks the file forward
// and back over and over, now and then deleting as it goes. Every walk
// meets each record nobody else touches exactly once, in order, whatever
// the others did meanwhile.
TEST_F(SharedWalk, WalksBesideAnAdderAndARewriterMeetEachUntouchedRecordOnce) {
    const unsigned seed = 2027;
    printf("concurrent walk seed %u\n", seed);
    int16_t h = create_and_open("busy", {{ASCII, 6, 0}});
    std::set<std::string> untouched;
    for (int i = 0; i < 600; i++) {
        char r[16];
        snprintf(r, sizeof r, "%05dU", i * 3);
        ASSERT_EQ(kf_add(h, r, 6), 1);
        untouched.insert(r);
        snprintf(r, sizeof r, "%05dC", i * 3 + 1);
        ASSERT_EQ(kf_add(h, r, 6), 1);
    }
    // The children go on until the walks are done: their end of the pipe
    // then reads as closed.
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    auto run_child = [&](int role) {
        fflush(stdout);
        pid_t child = fork();
        if (child != 0) return child;
        close(done[1]);
        fcntl(done[0], F_SETFL, O_NONBLOCK);
        std::mt19937 rng(seed + static_cast<unsigned>(role));
        int16_t g = kf_open("busy", 1, 0);
        char buffer[64], c;
        std::set<std::string> mine;  // the rewriter's records
        for (int i = 0; i < 600; i++) {
            char r[16];
            snprintf(r, sizeof r, "%05dC", i * 3 + 1);
            mine.insert(r);
        }
        for (int i = 0; g > 0 && (i % 16 != 0 || read(done[0], &c, 1) != 0); i++) {
            char r[16];
            if (role == 0) {
                snprintf(r, sizeof r, "%05dA", static_cast<int>(rng() % 1800));
                kf_add(g, r, 6);  // a duplicate is refused, which is no matter
                continue;
            }
            // One of its own records, rewritten under another key ahead of
            // it or behind it, or deleted and brought back.
            auto it = std::next(mine.begin(), static_cast<long>(rng() % mine.size()));
            if (kf_find(g, buffer, it->c_str()) <= 0) _exit(2);
            if (rng() % 4 == 0) {
                if (kf_delete(g, buffer) != 1 || kf_undelete(g, buffer) != 1) _exit(3);
                continue;
            }
            snprintf(r, sizeof r, "%05dC", static_cast<int>(rng() % 600) * 3 + 1 + static_cast<int>(rng() % 2));
            if (mine.count(r)) continue;
            if (kf_rewrite(g, r, 6) != 6) _exit(4);
            mine.erase(it);
            mine.insert(r);
        }
        _exit(g > 0 ? 0 : 1);
    };
    const pid_t adder = run_child(0), rewriter = run_child(1);
    close(done[0]);
    ASSERT_GT(adder, 0);
    ASSERT_GT(rewriter, 0);
    int walks = 0;
    std::string failure;
    char buffer[64];
    for (; walks < 40 && failure.empty(); walks++) {
        const bool forward = walks % 2 == 0;
        std::map<std::string, int> met;
        std::string before;
        int16_t n = forward ? kf_first(h, buffer) : kf_last(h, buffer);
        // Two walks in ten, one each way, delete as they go every fifth
        // untouched record they meet: they too must meet each of them once.
        const bool deleting = walks % 10 == 4 || walks % 10 == 7;
        std::set<std::string> deleted;
        for (; n > 0; n = forward ? kf_next(h, buffer) : kf_prev(h, buffer)) {
            const std::string key(buffer, 6);
            if (!before.empty() && (forward ? key <= before : key >= before))
                failure = "walk " + std::to_string(walks) + ": " + key + " after " + before;
            before = key;
            if (++met[key] == 1 && deleting && key[5] == 'U' && std::stoi(key.substr(0, 5)) % 15 == 0) {
                if (kf_delete(h, buffer) != 1) failure = "walk " + std::to_string(walks) + ": delete of " + key;
                deleted.insert(key);
            }
        }
        if (kf_error != (forward ? KF_E_END_OF_KEYS : KF_E_START_OF_KEYS))
            failure = "walk " + std::to_string(walks) + " ended with " + std::to_string(kf_error);
        for (const auto &key : untouched)
            if (met[key] != 1) failure = "walk " + std::to_string(walks) + " met " + key + " " + std::to_string(met[key]) + " times";
        for (const auto &key : deleted) untouched.erase(key);
    }
    close(done[1]);
    for (pid_t child : {adder, rewriter}) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(failure, "");
    kf_close(h);
    expect_sound("busy.fil");
}

}  // namespace

// A find after another handle changed the file walks from the root in the
// file as it now is, leaving the old position behind it, and a step goes on
// from the key found or sought; a find that fails before its walk (no key
// given) leaves the position where it stood, found again in the changed
// file.
TEST_F(SharedWalk, AFindAfterAnotherHandlesChangeStartsFromTheFileAsItIs) {
    struct Case {
        const char *find;  // null: a find without a key
        int16_t found;     // the find's length, or 0
        bool forward;
        const char *expected;
    };
    const Case cases[] = {
        {"E1", 2, false, "D5"}, {"E1", 2, true, "G1"},  {"F0", 0, true, "G1"},
        {"F0", 0, false, "E1"}, {nullptr, 0, true, "D5"}, {nullptr, 0, false, "B5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("find ") + (c.find ? c.find : "without a key") + (c.forward ? ", kf_next" : ", kf_prev"));
        int16_t f = open_keyed("afresh", {"A1", "C1", "E1", "G1"});
        int16_t g = kf_open("afresh", 1, 0);
        char buffer[64];
        ASSERT_GT(kf_find(f, buffer, "C1", nullptr), 0);
        // The record f stands on goes, and records come on either side of it.
        find_and(g, "C1", [](int16_t h, char *b) { return kf_delete(h, b); });
        ASSERT_EQ(kf_add(g, "B5", 2), 1);
        ASSERT_EQ(kf_add(g, "D5", 2), 1);
        const int16_t n = c.find ? kf_find(f, buffer, c.find, nullptr) : kf_find(f, buffer, nullptr);
        EXPECT_EQ(n, c.found) << kf_error;
        if (!c.find) {
            EXPECT_EQ(kf_error, KF_E_BAD_KEY_LIST);
        }
        EXPECT_EQ(answer(c.forward ? kf_next(f, buffer) : kf_prev(f, buffer), buffer), c.expected);
        kf_close(f);
        kf_close(g);
        ASSERT_EQ(unlink("afresh.fil"), 0);
    }
}

// What a storage-order step gave and left in the handle.
struct PhysicalStep {
    int16_t n, error;
    int32_t record_position, next_position, prev_link, next_link;
    uint8_t status;
    std::string buffer;
    bool operator==(const PhysicalStep &) const = default;
};

std::ostream &operator<<(std::ostream &out, const PhysicalStep &s) {
    return out << "n " << s.n << " error " << s.error << " at " << s.record_position << " next " << s.next_position
               << " links " << s.prev_link << "/" << s.next_link << " status " << int{s.status} << " data "
               << s.buffer.substr(0, 24);
}

// A handle that shares the file takes its storage-order steps the short
// way while nobody changes the file under it; one that holds the file for
// each step, and one that reads without a view, take the long ways. Over
// a file with deleted records and continuation chains, another handle
// changing it midway and a read limit set late, and records of every short
// length, the three agree call for call: answer, error, every byte of the
// buffer (past the record too) and the position fields.
TEST_F(SharedWalk, StorageOrderStepsAgreeWhicheverWayTheyAreTaken) {
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        int16_t w = create_and_open("agree", {{ASCII, 3, 0}}, 1);
        char record[128];
        for (int i = 0; i < 60; i++) {
            const int length = snprintf(record, sizeof record, "%03d %.*s", i, i % 37 + 1, std::string(40, 'a' + i % 26).c_str());
            ASSERT_EQ(kf_add(w, record, static_cast<int16_t>(length)), 1);
            if (i % 7 == 3) {
                ASSERT_EQ(kf_append_continuation(w, "more of it", 10), 1) << kf_error;
                ASSERT_EQ(kf_append_continuation(w, "and the rest", 12), 1) << kf_error;
            }
        }
        // Records of every length up to past the longest copied in short moves.
        for (int n = 1; n <= 100; n++) {
            for (int i = 0; i < n; i++) record[i] = static_cast<char>('A' + (n + i) % 50);
            ASSERT_EQ(kf_add_unkeyed(w, record, static_cast<int16_t>(n)), 1) << n;
        }
        for (const char *key : {"004", "011", "012", "030", "059"})
            find_and(w, key, [](int16_t h, char *b) { return kf_delete(h, b); });

        const int16_t fast = kf_open("agree", 1, 0), held = kf_open("agree", 1, 0);
        const int16_t plain = open_for_writing("agree", false);
        ASSERT_GT(fast, 0);
        ASSERT_GT(held, 0);
        const auto step = [forward](int16_t h, bool first, bool holding) {
            char buffer[128];
            memset(buffer, 0x5a, sizeof buffer);
            if (holding) {
                EXPECT_EQ(kf_hold_file(h), 1) << kf_error;
            }
            PhysicalStep s{};
            if (forward) {
                s.n = first ? kf_first_physical(h, buffer) : kf_next_physical(h, buffer);
            } else {
                s.n = first ? kf_last_physical(h, buffer) : kf_prev_physical(h, buffer);
            }
            s.error = kf_error;
            if (holding) {
                EXPECT_EQ(kf_release_file(h), 1) << kf_error;
            }
            const kf_handle_record &f = *handle_table[h - 1];
            s.record_position = f.record_position;
            s.next_position = f.next_position;
            s.prev_link = f.prev_link;
            s.next_link = f.next_link;
            s.status = f.status;
            s.buffer.assign(buffer, sizeof buffer);
            return s;
        };
        // The other handle's changes, each before the step it names.
        const std::multimap<int, std::function<void()>> changes = {
            {9, [&] { find_and(w, "020", [](int16_t h, char *b) { return kf_delete(h, b); }); }},
            {9, [&] { ASSERT_EQ(kf_add(w, "100 added at the end", 20), 1); }},
            {14, [&] { find_and(w, "033", [](int16_t h, char *) { return kf_rewrite(h, "033 longer now, and moved away", 30); }); }},
            {14, [&] { ASSERT_EQ(kf_add(w, "011 again", 9), 1); }},
            {22, [&] { find_and(w, "040", [](int16_t h, char *) { return kf_append_continuation(h, "late", 4); }); }},
            {31, [&] { find_and(w, "005", [](int16_t h, char *b) { return kf_delete(h, b); }); }},
        };
        int steps = 0;
        for (bool first = true;; first = false, steps++) {
            SCOPED_TRACE("step " + std::to_string(steps));
            ASSERT_LT(steps, 400) << "the walk does not end";
            for (auto [c, end] = changes.equal_range(steps); c != end; ++c) c->second();
            if (steps == 160) {
                for (int16_t h : {fast, held, plain}) ASSERT_EQ(kf_set_read_limit(h, 6), 3) << kf_error;
            }
            const PhysicalStep a = step(fast, first, false), b = step(held, first, true), c = step(plain, first, false);
            EXPECT_EQ(a, b);
            EXPECT_EQ(a, c);
            if (a.n == 0) {
                EXPECT_EQ(a.error, forward ? KF_E_END_OF_FILE : KF_E_START_OF_FILE);
                break;
            }
        }
        EXPECT_GT(steps, 170);
        for (int16_t h : {fast, held, plain, w}) kf_close(h);
        expect_sound("agree.fil");
        ASSERT_EQ(unlink("agree.fil"), 0);
    }
}
