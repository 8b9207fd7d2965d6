// engine_files_test.cpp - the structure checker on files the engine wrote:
// files grown by random operations must stay sound, and a flip of any
// structural byte of a sound file must be named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "format_reader.h"
#include "kf.h"

namespace {

std::string listing(const kfcheck::Problems& problems) {
    std::string text;
    for (const auto& p : problems) text += "  at " + std::to_string(p.position) + ": " + p.what + "\n";
    return text;
}

class EngineFiles : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = "kfe_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".fil";
        std::remove(path_.c_str());
    }
    void TearDown() override { std::remove(path_.c_str()); }
    std::string path_;
};

// A record of 16 bytes: key 0 ALPHABETIC of 4 letters at 0 from a small
// alphabet (so that keys collide and build node chains), key 1 NUMERIC of 3
// digits at 4, the rest text.
std::string random_record(std::mt19937& rng, int extra) {
    std::string r;
    for (int i = 0; i < 4; ++i) r += static_cast<char>('A' + rng() % 3);
    for (int i = 0; i < 3; ++i) r += static_cast<char>('0' + rng() % 4);
    r += " data";
    r += std::string(static_cast<size_t>(extra), static_cast<char>('a' + rng() % 26));
    return r;
}

// Random adds, deletes, undeletes, rewrites (shrinking, growing, changing
// keys) and, with prefixes, continuation appends; the checker must find the
// file sound after every step.
void grow_and_check(const std::string& path, int16_t prefix, uint32_t seed) {
    SCOPED_TRACE("seed " + std::to_string(seed) + (prefix ? ", record prefixes" : ""));
    const int16_t keys[] = {ALPHABETIC, 4, 0, -1, NUMERIC, 3, 4, -1};
    ASSERT_EQ(kf_create(path.c_str(), prefix, 2, keys), 1);
    const int16_t h = kf_open(path.c_str(), 1, 0);
    ASSERT_NE(h, 0);
    std::mt19937 rng(seed);
    char buffer[256];
    for (int step = 0; step < 300; ++step) {
        const std::string r = random_record(rng, static_cast<int>(rng() % 12));
        const char* what = "";
        switch (rng() % 6) {
        case 0:
        case 1:
            what = "add";
            kf_add(h, r.data(), static_cast<int16_t>(r.size()));
            break;
        case 2:
            what = "delete";
            if (kf_find_ge(h, buffer, r.substr(0, 4).c_str()) > 0) kf_delete(h, buffer);
            break;
        case 3:
            what = "undelete";
            for (int16_t n = kf_first_physical(h, buffer); n != 0; n = kf_next_physical(h, buffer)) {
                if (n < 0 && rng() % 4 == 0) {
                    kf_undelete(h, buffer);
                    break;
                }
            }
            break;
        case 4:
            what = "rewrite";
            if (kf_find_ge(h, buffer, r.substr(0, 4).c_str()) > 0) {
                const std::string changed = rng() % 2 ? r : std::string(buffer, 7) + r.substr(7);
                kf_rewrite(h, changed.data(), static_cast<int16_t>(changed.size()));
            }
            break;
        case 5:
            what = "continuation";
            if (prefix && kf_find_ge(h, buffer, r.substr(0, 4).c_str()) > 0) {
                kf_append_continuation(h, r.data() + 7, static_cast<int16_t>(r.size() - 7));
            }
            break;
        }
        const kfcheck::Problems problems = kfcheck::check_file(path);
        ASSERT_TRUE(problems.empty()) << "after step " << step << " (" << what << "):\n" << listing(problems);
    }
    kf_close(h);
}

TEST_F(EngineFiles, RandomOperationsKeepTheFileSound) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        grow_and_check(path_, 0, seed);
        std::remove(path_.c_str());
        grow_and_check(path_, 1, seed);
        std::remove(path_.c_str());
    }
}

// Undeleting a chain member whose neighbours have been linked to another
// record since must leave every chain whole: linking it back between its old
// neighbours would drop that record from the chain. Three ways to get there:
// a continuation appended in the gap; the old copy of a continuation that a
// growing rewrite moved; the old copy of a chain head whose growing rewrite
// changed its key (it must not claim the new copy's chain).
class StaleChain : public EngineFiles {
protected:
    // HEAD -> B -> C in a fresh prefixed file; `steps` runs with B current,
    // and the file must be sound afterwards.
    void run(const std::function<void(int16_t, char*)>& steps) {
        const int16_t keys[] = {ALPHABETIC, 4, 0, -1};
        ASSERT_EQ(kf_create(path_.c_str(), 1, 1, keys), 1);
        const int16_t h = kf_open(path_.c_str(), 1, 0);
        char b[64];
        ASSERT_EQ(kf_add(h, "HEAD", 4), 1);
        ASSERT_EQ(kf_append_continuation(h, "B", 1), 1);
        ASSERT_EQ(kf_append_continuation(h, "C", 1), 1);
        ASSERT_GT(kf_find(h, b, "HEAD"), 0);
        ASSERT_GT(kf_next_continuation(h, b), 0);
        steps(h, b);
        kf_close(h);
        EXPECT_EQ(listing(kfcheck::check_file(path_)), "");
    }

    static void undelete_first_deleted(int16_t h, char* b) {
        for (int16_t n = kf_first_physical(h, b); n != 0; n = kf_next_physical(h, b)) {
            if (n < 0) {
                EXPECT_EQ(kf_undelete(h, b), 1);
                return;
            }
        }
        ADD_FAILURE() << "no deleted record";
    }
};

TEST_F(StaleChain, ContinuationAppendedInTheGap) {
    run([](int16_t h, char* b) {
        kf_delete(h, b);
        kf_find(h, b, "HEAD");
        kf_append_continuation(h, "D", 1);
        undelete_first_deleted(h, b);
    });
}

TEST_F(StaleChain, OldCopyOfAGrownContinuation) {
    run([](int16_t h, char* b) {
        kf_rewrite(h, "BBBBBBBB", 8);
        undelete_first_deleted(h, b);
    });
}

TEST_F(StaleChain, OldCopyOfAGrownHeadWithANewKey) {
    run([](int16_t h, char* b) {
        kf_find(h, b, "HEAD");
        kf_rewrite(h, "NEWKEY AND MORE", 15);
        undelete_first_deleted(h, b);
    });
}

// Restoring a deleted chain head restores its continuations, following the
// links the deleted ones kept; one of them that was restored on its own in
// the meantime (its links cleared) must not be claimed again, or the head's
// chain runs into a record that does not link back.
TEST_F(StaleChain, HeadAfterItsLastContinuation) {
    run([](int16_t h, char* b) {
        ASSERT_GT(kf_find(h, b, "HEAD"), 0);
        ASSERT_EQ(kf_delete(h, b), 1);
        ASSERT_EQ(kf_last_physical(h, b), -1);  // C
        EXPECT_EQ(kf_undelete(h, b), 1);
        ASSERT_EQ(kf_first_physical(h, b), -4);  // HEAD
        EXPECT_EQ(kf_undelete(h, b), 1);
    });
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::string error;
    return *kfcheck::read_whole_file(path, error);
}

// Positions whose every bit must matter: the header, the root positions,
// types and part counts of the table, every node's tag and slots, every
// record's status bits 0x02 and 0x80 and length field, and every trailer.
// (A key part's length or start shows only through the records it changes,
// and data outside the keys not at all.)
struct Flip {
    int64_t position;
    uint8_t mask;
};

std::vector<Flip> structural_flips(const std::vector<uint8_t>& bytes) {
    kfcheck::Problems none;
    const kfcheck::Layout layout = *kfcheck::read_layout(bytes, none);
    std::vector<Flip> flips;
    // V and W are both valid second bytes: flip another bit of that one.
    for (int64_t p = 0; p < kfcheck::header_size; ++p) flips.push_back({p, static_cast<uint8_t>(p == 1 ? 0x02 : 0x01)});
    for (int k = 0; k < layout.key_count; ++k) {
        for (int64_t p = kfcheck::header_size + 6 * k; p < kfcheck::header_size + 6 * k + 6; p += 2) {
            flips.push_back({p, 0x01});
        }
    }
    auto node = [&](int64_t at, int type) {
        flips.push_back({at, 0x01});
        for (int s = 0; s < kfcheck::slots_per_node(type); ++s) flips.push_back({kfcheck::slot_position(at, s), 0x01});
        flips.push_back({at + kfcheck::node_block_length(type) - 2, 0x01});
    };
    for (const kfcheck::KeyDefinition& key : layout.keys) node(key.root, key.type);
    for (int64_t p = layout.data_start; p < layout.file_length;) {
        const kfcheck::Block b = kfcheck::read_block(bytes, layout, p);
        if (b.is_node()) {
            node(p, layout.keys[static_cast<size_t>(b.key)].type);
        } else {
            flips.push_back({p, kfcheck::status_deleted});
            flips.push_back({p, kfcheck::status_unkeyed});
            flips.push_back({p + 1 + layout.prefix_length, 0x01});
            flips.push_back({p + b.length - 2, 0x01});
        }
        p += b.length;
    }
    return flips;
}

TEST_F(EngineFiles, EveryStructuralFlipIsNamed) {
    const int16_t keys[] = {ALPHANUMERIC, 5, 0, -1, NUMERIC, 2, 5, -1};
    ASSERT_EQ(kf_create(path_.c_str(), 0, 2, keys), 1);
    const int16_t h = kf_open(path_.c_str(), 1, 0);
    ASSERT_NE(h, 0);
    for (const char* r : {"SMITH01 a", "SMYTH02 b", "SNOW 03 c", "JONES14 d", "SMIT 15 e"}) {
        ASSERT_EQ(kf_add(h, r, static_cast<int16_t>(std::string(r).size())), 1) << r;
    }
    kf_close(h);
    const std::vector<uint8_t> sound = read_bytes(path_);
    ASSERT_EQ(listing(kfcheck::check_bytes(sound)), "");

    for (const Flip& f : structural_flips(sound)) {
        std::vector<uint8_t> damaged = sound;
        damaged[static_cast<size_t>(f.position)] ^= f.mask;
        EXPECT_FALSE(kfcheck::check_bytes(damaged).empty())
            << "flipping 0x" << std::hex << int{f.mask} << std::dec << " at " << f.position << " went unnoticed";
    }
}

}  // namespace
