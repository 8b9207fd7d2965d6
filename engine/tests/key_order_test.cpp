/*
 * key_order_test.cpp - the fast key-order walks (nodes read from the view,
 * prefetching, the key-order array built after a single step) against the
 * plain walk that copies every node: the same results, errors, buffers and
 * handle records after every call of a seeded mix of steps, finds, prefix
 * scans, adds and deletes on two handles of one file, and on damaged files
 * the same error 18 at the same call.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "key_order.h"
#include "kf_internal.h"
#include "test_files.h"

namespace {

constexpr size_t buffer_size = 1024;  // more than any record of these tests

// What a call leaves behind that a program can see: the result, the error
// codes and the handle record (all but descriptors, pointers and the path).
struct outcome {
    int16_t result, error, last_error;
    std::string buffer;
    std::string record;
    bool operator==(const outcome &) const = default;
};

std::string record_fields(int16_t handle) {
    kf_handle_record r = *handle_table[handle - 1];
    r.dos_handle = 0;
    r.key_table = nullptr;
    r.internal = nullptr;
    std::memset(r.path, 0, sizeof r.path);
    // Padding bytes are copied with the struct, so the record compares as bytes.
    return std::string(reinterpret_cast<const char *>(&r), sizeof r);
}

// Runs `call` with a buffer filled with a marker and notes what it left.
template <class Call> outcome run(int16_t handle, Call call) {
    char buffer[buffer_size];
    std::memset(buffer, 0xEE, sizeof buffer);
    const int16_t result = call(buffer);
    return {result, kf_error, kf_last_error(handle), std::string(buffer, sizeof buffer), record_fields(handle)};
}

// One copy of the file with two handles on it, walking fast or plain.
struct side {
    int16_t handles[2] = {0, 0};
    char last_read[2][buffer_size] = {};

    // limit: the most entries of a full array (0: as the engine has it).
    void open(const std::string &name, bool plain, size_t limit = 0) {
        for (int16_t &h : handles) {
            h = kf_open(name.c_str(), 1, 0);
            ASSERT_NE(h, 0) << kf_error;
            ASSERT_EQ(tune_key_order(h, 1, plain), 1);
            if (limit) {
                ASSERT_EQ(limit_full_key_order(h, limit), 1);
            }
        }
    }
    void close() {
        for (int16_t h : handles) kf_close(h);
    }
};

// A key of `n` characters from a small alphabet, so that keys share long
// beginnings and the trie has depth.
std::string random_key(std::mt19937 &rng, size_t n, const char *alphabet) {
    std::string k;
    const size_t count = std::strlen(alphabet);
    for (size_t i = 0; i < n; i++) k += alphabet[rng() % count];
    return k;
}

class KeyOrderWalk : public ScratchDir {};

// With a small limit the full array never fits, and runs are given from
// windows of the trie a subtree at a time, leaving and entering them.
TEST_F(KeyOrderWalk, FastWalksMatchThePlainWalkCallForCall) {
    for (const auto &[seed, limit] : {std::tuple{11u, size_t{0}}, {12u, size_t{0}}, {13u, size_t{0}}, {14u, size_t{6}},
                                      {16u, size_t{6}}, {17u, size_t{12}}}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", limit " + std::to_string(limit));
        const std::string dir = "s" + std::to_string(seed);
        ASSERT_EQ(mkdir((dir + "f").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir + "p").c_str(), 0755), 0);
        const auto keys = key_list({{ALPHANUMERIC, 5, 0}, {NUMERIC, 3, 5}});
        side fast, plain;
        ASSERT_EQ(kf_create((dir + "f/t").c_str(), 1, 2, keys.data()), 1);
        ASSERT_EQ(kf_create((dir + "p/t").c_str(), 1, 2, keys.data()), 1);
        fast.open(dir + "f/t", false, limit);
        plain.open(dir + "p/t", true);
        std::mt19937 rng(seed);
        bool full_seen = false, confined_seen = false, window_seen = false;

        // Both sides make the same call on the same handle; it must leave the same.
        auto both = [&](int which, const char *what, auto call) {
            SCOPED_TRACE(what);
            const outcome a = run(fast.handles[which], [&](char *b) { return call(fast.handles[which], b); });
            const outcome b = run(plain.handles[which], [&](char *b) { return call(plain.handles[which], b); });
            EXPECT_EQ(a.result, b.result);
            EXPECT_EQ(a.error, b.error);
            EXPECT_EQ(a.last_error, b.last_error);
            EXPECT_EQ(a.buffer, b.buffer);
            EXPECT_TRUE(a.record == b.record) << "handle records differ";
            if (a.result > 0) {
                std::memcpy(fast.last_read[which], a.buffer.data(), buffer_size);
                std::memcpy(plain.last_read[which], b.buffer.data(), buffer_size);
            }
            const key_order *o = static_cast<kf_handle_private *>(handle_table[fast.handles[which] - 1]->internal)->order;
            if (o && o->full.ready) full_seen = true;
            if (o && o->confined.ready) confined_seen = true;
            if (o && o->window.ready) window_seen = true;
            return a == b;
        };

        for (int step = 0; step < 500 && !HasFailure(); step++) {
            const int h = static_cast<int>(rng() % 2);
            const std::string key = random_key(rng, 5, "AB1 ");
            const std::string number = random_key(rng, 3, "0129");
            switch (rng() % 12) {
            case 0:
            case 1:
            case 2: {  // a run of steps one way, maybe turning once
                const bool forward = rng() % 2;
                const int length = 1 + static_cast<int>(rng() % 40);
                if (rng() % 2) both(h, forward ? "kf_first" : "kf_last", [&](int16_t x, char *b) {
                        return forward ? kf_first(x, b) : kf_last(x, b);
                    });
                for (int i = 0; i < length; i++) {
                    const bool way = (i == length / 2 && rng() % 3 == 0) ? !forward : forward;
                    both(h, way ? "kf_next" : "kf_prev", [&](int16_t x, char *b) { return way ? kf_next(x, b) : kf_prev(x, b); });
                }
                break;
            }
            case 3:
                both(h, "kf_find", [&](int16_t x, char *b) { return kf_find(x, b, key.c_str(), nullptr); });
                break;
            case 4:
                both(h, "kf_find_ge", [&](int16_t x, char *b) { return kf_find_ge(x, b, key.c_str(), nullptr); });
                break;
            case 5:
                both(h, "kf_find_le", [&](int16_t x, char *b) { return kf_find_le(x, b, key.c_str(), nullptr); });
                break;
            case 6: {
                const std::string prefix = key.substr(0, rng() % 4);
                both(h, "kf_find_prefix", [&](int16_t x, char *b) { return kf_find_prefix(x, b, prefix.c_str(), nullptr); });
                const bool forward = rng() % 2;
                for (int i = 0, n = static_cast<int>(rng() % 10); i < n; i++)
                    both(h, "prefix step", [&](int16_t x, char *b) { return forward ? kf_next_prefix(x, b) : kf_prev_prefix(x, b); });
                break;
            }
            case 7:
            case 8: {
                const std::string data = key + number + "xyz";
                both(h, "kf_add", [&](int16_t x, char *) { return kf_add(x, data.data(), static_cast<int16_t>(data.size())); });
                break;
            }
            case 9:
                both(h, "kf_delete", [&](int16_t x, char *) {
                    return kf_delete(x, x == fast.handles[h] ? fast.last_read[h] : plain.last_read[h]);
                });
                break;
            case 10: {
                const int16_t k = static_cast<int16_t>(rng() % 2);
                both(h, "kf_select_key", [&](int16_t x, char *) { return kf_select_key(x, k); });
                break;
            }
            default:
                both(h, "kf_exists", [&](int16_t x, char *) { return kf_exists(x, key.c_str(), nullptr); });
                break;
            }
        }
        fast.close();
        plain.close();
        EXPECT_TRUE(full_seen || limit != 0) << "no run built the key-order array";
        EXPECT_EQ(window_seen, limit != 0) << "whether a run built a window";
        EXPECT_TRUE(confined_seen) << "no prefix scan built its array";
        EXPECT_EQ(read_file(dir + "f/t.fil"), read_file(dir + "p/t.fil"));
    }
}

// Opens `content` twice, fast and plain, cuts both files to `cut` bytes
// under the handles when that is shorter, and scans them both ways: the
// fast scans must meet any damage at the same call, with the same code.
void scan_both_ways(const bytes &content, const std::string &what, size_t cut = SIZE_MAX, size_t limit = 0) {
    write_file("fast.fil", content);
    write_file("plain.fil", content);
    const int16_t f = kf_open("fast", 0, 0);
    const int16_t p = kf_open("plain", 0, 0);
    ASSERT_EQ(f == 0, p == 0) << what;
    if (f == 0) return;
    if (cut < content.size()) {
        ASSERT_EQ(truncate("fast.fil", static_cast<off_t>(cut)), 0);
        ASSERT_EQ(truncate("plain.fil", static_cast<off_t>(cut)), 0);
    }
    tune_key_order(f, 1, false);
    tune_key_order(p, 1, true);
    if (limit) limit_full_key_order(f, limit);
    // Full scans both ways, then prefix scans both ways.
    for (const char *prefix : {"", "", "A", "1", "AB"}) {
        for (const bool forward : {true, false}) {
            for (int i = 0; i < 60; i++) {
                auto call = [&](int16_t x, char *b) -> int16_t {
                    if (*prefix == 0 && i == 0) return forward ? kf_first(x, b) : kf_last(x, b);
                    if (*prefix == 0) return forward ? kf_next(x, b) : kf_prev(x, b);
                    if (i == 0) return kf_find_prefix(x, b, prefix, nullptr);
                    return forward ? kf_next_prefix(x, b) : kf_prev_prefix(x, b);
                };
                const outcome a = run(f, [&](char *b) { return call(f, b); });
                const outcome b = run(p, [&](char *b) { return call(p, b); });
                ASSERT_TRUE(a == b) << what << ", prefix '" << prefix << "' call " << i
                                    << (forward ? " forward" : " backward") << ": " << a.result << "/" << a.error
                                    << " against " << b.result << "/" << b.error;
                if (a.result == 0) break;
            }
        }
    }
    kf_close(f);
    kf_close(p);
}

// A file with a trie of some depth, damaged byte by byte and by a child
// node named from a second slot of its parent: the fast scans meet the
// damage at the same call, with the same code, as the plain ones.
TEST_F(KeyOrderWalk, DamageStopsFastAndPlainScansAtTheSameCall) {
    int16_t h = create_and_open("good", {{ALPHANUMERIC, 4, 0}});
    std::mt19937 rng(5);
    for (int i = 0; i < 30; i++) {
        const std::string data = random_key(rng, 4, "AB1") + "rec";
        kf_add(h, data.data(), static_cast<int16_t>(data.size()));
    }
    const int32_t root = priv().keys[0].root;
    const int16_t slots = slots_per_node[ALPHANUMERIC];
    kf_close(h);
    const bytes good = read_file("good.fil");
    for (size_t at = 0; at < good.size(); at++) {
        bytes damaged = good;
        damaged[at] ^= 0x5A;
        scan_both_ways(damaged, "byte " + std::to_string(at) + " flipped");
        scan_both_ways(damaged, "byte " + std::to_string(at) + " flipped, in windows", SIZE_MAX, 6);
    }
    // The root's first child node, and that node's, each also put into the
    // first empty slot of its parent.
    for (int32_t node = root, depth = 0; depth < 2; depth++) {
        int32_t child = 0;
        size_t empty = 0;
        for (int16_t d = 1; d < slots; d++) {
            const size_t at = static_cast<size_t>(node) + 1 + 4 * static_cast<size_t>(d);
            if (!child && le32(good, at) < 0) child = le32(good, at);
            if (!empty && le32(good, at) == 0) empty = at;
        }
        ASSERT_NE(child, 0);
        ASSERT_NE(empty, 0u);
        bytes damaged = good;
        for (int k = 0; k < 4; k++) damaged[empty + static_cast<size_t>(k)] = static_cast<uint8_t>(static_cast<uint32_t>(child) >> (8 * k));
        scan_both_ways(damaged, "a child in two slots at depth " + std::to_string(depth));
        scan_both_ways(damaged, "a child in two slots at depth " + std::to_string(depth) + ", in windows", SIZE_MAX, 6);
        node = -child;
    }
}

// Every key type (each its own count of slots a node, whose filled slots a
// build finds a group at a time): full and prefix scans both ways give what
// the plain walk gives, on a trie of some depth whose keys use characters of
// every class.
TEST_F(KeyOrderWalk, EveryKeyTypeScansAsThePlainWalk) {
    for (const int16_t type : {ALPHABETIC, NUMERIC, ALPHANUMERIC, ASCII}) {
        SCOPED_TRACE("key type " + std::to_string(type));
        const std::string name = "t" + std::to_string(type);
        int16_t h = create_and_open(name.c_str(), {{type, 5, 0}});
        std::mt19937 rng(40 + static_cast<unsigned>(type));
        std::printf("seed %u\n", 40 + static_cast<unsigned>(type));
        for (int i = 0; i < 400; i++) {
            const std::string data = random_key(rng, 5, "aZ19 ~!AB") + "rec";
            kf_add(h, data.data(), static_cast<int16_t>(data.size()));
        }
        kf_close(h);
        scan_both_ways(read_file(name + ".fil"), "key type " + std::to_string(type));
    }
}

// A file of some pages cut short under the handles by another program: the
// view faults past the new end, and the fast scans must meet that where the
// plain ones do (not at a build that reads every node).
TEST_F(KeyOrderWalk, ACutUnderTheHandlesStopsFastAndPlainScansAtTheSameCall) {
    int16_t h = create_and_open("good", {{ALPHANUMERIC, 4, 0}});
    std::mt19937 rng(6);
    for (int i = 0; i < 60; i++) {
        const std::string data = random_key(rng, 4, "AB1C") + std::string(600, 'x');
        kf_add(h, data.data(), static_cast<int16_t>(data.size()));
    }
    kf_close(h);
    const bytes good = read_file("good.fil");
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    ASSERT_GT(good.size(), 4 * page);
    for (size_t cut = page; cut < good.size(); cut += page) {
        scan_both_ways(good, "cut to " + std::to_string(cut) + " bytes", cut);
        scan_both_ways(good, "cut to " + std::to_string(cut) + " bytes, in windows", cut, 6);
    }
}

}  // namespace

namespace {

// A trie with more entries than a full array may hold is walked a window
// (a subtree) at a time, giving what the plain walk gives, and no full build
// is tried again while the file stays as long; a limit it fits builds the
// full array.
TEST_F(KeyOrderWalk, ATrieLargerThanTheArrayLimitIsWalkedInWindows) {
    int16_t h = create_and_open("big", {{ALPHANUMERIC, 6, 0}});
    std::mt19937 rng(7);
    for (int i = 0; i < 300; i++) {
        const std::string data = random_key(rng, 6, "ABCD1234") + "rec";
        kf_add(h, data.data(), static_cast<int16_t>(data.size()));
    }
    kf_close(h);
    const int16_t f = kf_open("big", 0, 0);
    const int16_t p = kf_open("big", 0, 0);
    ASSERT_NE(f, 0);
    ASSERT_NE(p, 0);
    tune_key_order(f, 1, false);
    tune_key_order(p, 1, true);
    const key_order *o = static_cast<kf_handle_private *>(handle_table[f - 1]->internal)->order;
    for (const size_t limit : {size_t{100}, size_t{1000}}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        ASSERT_EQ(limit_full_key_order(f, limit), 1);
        for (int round = 0; round < 2; round++) {
            for (const bool forward : {true, false}) {
                int calls = 0;
                for (int i = 0;; i++) {
                    auto call = [&](int16_t x, char *b) -> int16_t {
                        if (i == 0) return forward ? kf_first(x, b) : kf_last(x, b);
                        return forward ? kf_next(x, b) : kf_prev(x, b);
                    };
                    const outcome a = run(f, [&](char *b) { return call(f, b); });
                    const outcome b = run(p, [&](char *b) { return call(p, b); });
                    ASSERT_TRUE(a == b) << "call " << i << (forward ? " forward" : " backward");
                    if (a.result == 0) break;
                    calls++;
                }
                EXPECT_GT(calls, 100);
                EXPECT_EQ(o->full.ready, limit == 1000);
                EXPECT_EQ(o->window.ready, limit == 100);
                EXPECT_EQ(o->full_too_large_from != 0, limit == 100);
            }
        }
    }
    kf_close(f);
    kf_close(p);
}

// Two handles scan one file side by side, one taking kf_next/kf_prev's
// one-pass step from the full array, one always the long way, while a third
// handle changes the file midway (an add, the removal or a rewrite of the
// record just ahead) or the scanning handles set a read limit: every call
// leaves both the same result, errors, buffer and handle record.
TEST_F(KeyOrderWalk, OnePassStepsMatchTheLongWayAcrossAnotherHandlesChanges) {
    enum change { none, add, remove_ahead, rewrite_ahead, read_limit };
    std::mt19937 rng(21);
    std::printf("seed 21\n");
    std::vector<std::string> records;
    {
        const int16_t h = create_and_open("t", {{ALPHANUMERIC, 10, 0}});
        for (int i = 0; i < 300; i++) {
            std::string data = random_key(rng, 10, "ABC12") + "-" + std::string(1 + rng() % 40, 'a' + i % 26);
            if (kf_add(h, data.data(), static_cast<int16_t>(data.size())) == 1) records.push_back(data);
        }
        kf_close(h);
    }
    ASSERT_GT(records.size(), 200u);
    for (const bool forward : {true, false}) {
        for (const change c : {none, add, remove_ahead, rewrite_ahead, read_limit}) {
            SCOPED_TRACE(std::string(forward ? "forward" : "backward") + ", change " + std::to_string(c));
            const int16_t fast = kf_open("t", 1, 0), slow = kf_open("t", 1, 0), writer = kf_open("t", 1, 0);
            ASSERT_TRUE(fast && slow && writer) << kf_error;
            ASSERT_EQ(tune_key_order(fast, 1, false), 1);
            ASSERT_EQ(tune_key_order(slow, 1, false), 1);
            ASSERT_EQ(slow_key_order_steps(slow, true), 1);
            const key_order *o = static_cast<kf_handle_private *>(handle_table[fast - 1]->internal)->order;
            bool array_seen = false;
            int calls = 0;
            std::string last;  // the data of the record the scanners stand on
            for (int i = 0;; i++) {
                if (i == 60) {
                    char ahead[buffer_size];
                    switch (c) {
                    case none:
                        break;
                    case add: {
                        const std::string data = forward ? "CCCCCCCCCC-added" : "CCCCCCCCCD-added";
                        ASSERT_EQ(kf_add(writer, data.data(), static_cast<int16_t>(data.size())), 1) << kf_error;
                        break;
                    }
                    case remove_ahead:
                    case rewrite_ahead: {
                        // The writer goes to the scanners' record and one step on.
                        const std::string key = last.substr(0, 10);
                        ASSERT_GT(kf_find(writer, ahead, key.c_str(), nullptr), 0) << kf_error;
                        ASSERT_GT(forward ? kf_next(writer, ahead) : kf_prev(writer, ahead), 0) << kf_error;
                        if (c == remove_ahead) {
                            ASSERT_EQ(kf_delete(writer, ahead), 1) << kf_error;
                        } else {
                            const std::string data = std::string(ahead, 10) + "-rewritten, longer than any record was";
                            ASSERT_GT(kf_rewrite(writer, data.data(), static_cast<int16_t>(data.size())), 0) << kf_error;
                        }
                        break;
                    }
                    case read_limit:
                        ASSERT_GT(kf_set_read_limit(fast, 12), 0);
                        ASSERT_GT(kf_set_read_limit(slow, 12), 0);
                        break;
                    }
                }
                auto call = [&](int16_t x, char *b) -> int16_t {
                    if (i == 0) return forward ? kf_first(x, b) : kf_last(x, b);
                    return forward ? kf_next(x, b) : kf_prev(x, b);
                };
                const outcome a = run(fast, [&](char *b) { return call(fast, b); });
                const outcome b = run(slow, [&](char *b) { return call(slow, b); });
                ASSERT_TRUE(a == b) << "call " << i << ": " << a.result << "/" << a.error << " against " << b.result
                                    << "/" << b.error;
                // And what the engine keeps of the position for catching up.
                const kf_handle_private &pf = *static_cast<kf_handle_private *>(handle_table[fast - 1]->internal);
                const kf_handle_private &ps = *static_cast<kf_handle_private *>(handle_table[slow - 1]->internal);
                const position_note &nf = pf.note, &ns = ps.note;
                ASSERT_EQ(std::tie(pf.walked_off_end, nf.known, nf.assembled, nf.length, nf.node, nf.digit, nf.direction),
                          std::tie(ps.walked_off_end, ns.known, ns.assembled, ns.length, ns.node, ns.digit, ns.direction))
                    << "call " << i;
                if (nf.known) {
                    ASSERT_EQ(std::memcmp(pf.note_bytes[nf.which], ps.note_bytes[ns.which], static_cast<size_t>(nf.length)), 0)
                        << "call " << i;
                }
                if (o && o->full.ready) array_seen = true;
                if (a.result == 0) break;
                last.assign(a.buffer.data(), static_cast<size_t>(a.result));
                calls++;
            }
            EXPECT_GT(calls, 200);
            EXPECT_TRUE(array_seen);
            kf_close(fast);
            kf_close(slow);
            kf_close(writer);
        }
    }
}

}  // namespace
