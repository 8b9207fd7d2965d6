// cluster_test.cpp - a keyed file laid out for reading in one key's order:
// on a file made with the engine from a fixed seed (two keys, record
// prefixes, chains grown at several times, locked, unkeyed, deleted and
// moved records, nodes folded away by deletes), the laid-out file passes
// the structure checker, reads back through the engine exactly as the
// original does by every key, prefix, chain and the storage walk, and holds
// its nodes first and the chosen key's records in key order with each
// chain behind its head; the engine then changes it just as it changes the
// original. A file that cannot be laid out is left untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "format_reader.h"
#include "kf.h"
#include "kf.hpp"
#include "kfcopy/cluster_file.h"
#include "kfcopy/cluster_layout.h"
#include "read_back.h"
#include "test_files.h"

namespace {

constexpr uint32_t seed = 20270105;
constexpr int key_count = 2;

std::string record_text(const char* buffer, int16_t n) { return std::string(buffer, static_cast<size_t>(n)); }

// What the engine reads from a file, by every route a program has.
struct Reading {
    std::vector<std::vector<Block>> by_key;            // key order, key by key, with status bytes
    std::vector<std::vector<std::string>> by_prefix;   // prefix scans of key 0, then of key 1
    std::vector<std::vector<std::string>> chains;      // from every head, in key 0's order
    std::vector<Block> stored;                         // the storage walk, sorted: its order is the layout's

    bool operator==(const Reading&) const = default;
};

Reading read_by_every_route(const std::string& name, const std::vector<std::vector<std::string>>& prefixes) {
    Reading reading;
    const int16_t h = kf_open(name.c_str(), 0, 0);
    EXPECT_GT(h, 0) << name;
    if (h == 0) return reading;
    std::vector<char> buffer(4096);
    for (int16_t k = 0; k < key_count; ++k) {
        kf_select_key(h, k);
        std::vector<Block>& walk = reading.by_key.emplace_back();
        for (int16_t n = kf_first(h, buffer.data()); n > 0; n = kf_next(h, buffer.data()))
            walk.push_back({record_text(buffer.data(), n), handle_table[h - 1]->status});
        EXPECT_EQ(kf_error, KF_E_END_OF_KEYS);
        for (const std::string& prefix : prefixes[k]) {
            std::vector<std::string>& scan = reading.by_prefix.emplace_back();
            for (int16_t n = kf_find_prefix(h, buffer.data(), prefix.c_str(), static_cast<const char*>(nullptr));
                 n > 0; n = kf_next_prefix(h, buffer.data()))
                scan.push_back(record_text(buffer.data(), n));
        }
    }
    kf_select_key(h, 0);
    for (const Block& head : reading.by_key[0]) {
        std::vector<std::string>& chain = reading.chains.emplace_back();
        for (int16_t n = kf::find(h, buffer.data(), head.data.substr(0, 4).c_str()); n > 0;
             n = kf_next_continuation(h, buffer.data()))
            chain.push_back(record_text(buffer.data(), n));
    }
    reading.stored = blocks(h);
    std::sort(reading.stored.begin(), reading.stored.end(),
              [](const Block& a, const Block& b) { return std::tie(a.data, a.status) < std::tie(b.data, b.status); });
    kf_close(h);
    return reading;
}

class ClusterTest : public ScratchDir {
protected:
    // Records "NAME123 ..." of 4 letters from a small alphabet (so the
    // names share long prefixes and key 0's trie is deep) and a unique
    // 3-digit number.
    void make_file() {
        std::printf("seed %u\n", seed);
        std::mt19937 random(seed);
        const int16_t h = create_and_open("data.fil", {{ALPHABETIC, 4, 0}, {NUMERIC, 3, 4}}, 1);
        std::set<std::string> names;
        std::vector<int> numbers(1000);
        for (int i = 0; i < 1000; ++i) numbers[i] = i;
        std::shuffle(numbers.begin(), numbers.end(), random);
        char record[64];
        std::vector<std::string> added;
        for (int i = 0; i < 400; ++i) {
            std::string name;
            do {
                name.clear();
                for (int c = 0; c < 4; ++c) name += static_cast<char>('A' + random() % 5);
            } while (!names.insert(name).second);
            const int length = std::snprintf(record, sizeof record, "%s%03d rec %d", name.c_str(), numbers[i], i);
            ASSERT_EQ(kf_add(h, record, int16_t(length)), 1);
            added.push_back(name);
            if (i % 7 == 0) {
                ASSERT_EQ(kf_lock(h), 1);
            }
            if (i % 5 == 0) append(h, "more of " + name);
            if (i % 11 == 0) {
                const std::string loose = "loose " + std::to_string(i);
                ASSERT_EQ(kf_add_unkeyed(h, loose.data(), int16_t(loose.size())), 1);
            }
            // A chain grown again much later, its new member far from the others.
            if (i % 9 == 0 && i >= 45) {
                ASSERT_GT(kf::find(h, record, added[i - 40].c_str()), 0);
                append(h, "later for " + added[i - 40]);
            }
        }
        char buffer[64];
        for (size_t i = 3; i < added.size(); i += 13) {
            if (kf::find(h, buffer, added[i].c_str()) <= 0) continue;
            if (i % 2 == 0) {
                kf_delete(h, buffer);  // refused for a locked record, kept for those
            } else {
                // Longer than the block: the record moves, its chain repointed.
                const std::string longer = record_text(buffer, 7) + " rewritten longer than it was at first";
                kf_rewrite(h, longer.data(), int16_t(longer.size()));
            }
        }
        ASSERT_EQ(kf_close(h), 1);
        ASSERT_EQ(problems_of("data.fil"), "");
        for (const std::string& name : added) {
            prefixes_[0].insert(name.substr(0, 1));
            prefixes_[0].insert(name.substr(0, 2));
        }
        prefixes_[1] = {"0", "1", "42", "9", "000"};
    }
    static void append(int16_t h, const std::string& text) {
        ASSERT_EQ(kf_append_continuation(h, text.data(), int16_t(text.size())), 1) << kf_error;
    }
    std::vector<std::vector<std::string>> prefixes() const {
        return {{prefixes_[0].begin(), prefixes_[0].end()}, {prefixes_[1].begin(), prefixes_[1].end()}};
    }

    std::set<std::string> prefixes_[key_count];
};

TEST_F(ClusterTest, ALaidOutFileIsSoundAndReadsAsTheOriginalByEveryRoute) {
    make_file();
    const bytes original = read_file("data.fil");
    const Reading before = read_by_every_route("data.fil", prefixes());
    ASSERT_GT(before.by_key[0].size(), 300u);
    for (int key = 0; key < key_count; ++key) {
        SCOPED_TRACE("key " + std::to_string(key));
        write_file("laid.fil", original);
        const kfcopy::ClusterResult result = kfcopy::cluster_file("laid.fil", key);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_GT(result.dropped, 0) << "the deletes folded nodes away; nothing names them";
        EXPECT_EQ(problems_of("laid.fil"), "");
        EXPECT_EQ(read_by_every_route("laid.fil", prefixes()), before);
        EXPECT_NE(read_file("laid.fil"), original);
    }
}

TEST_F(ClusterTest, NodesComeFirstThenTheChosenKeysRecordsInKeyOrderEachChainBehindItsHead) {
    make_file();
    const Reading before = read_by_every_route("data.fil", prefixes());
    for (int key = 0; key < key_count; ++key) {
        SCOPED_TRACE("key " + std::to_string(key));
        write_file("laid.fil", read_file("data.fil"));
        ASSERT_TRUE(kfcopy::cluster_file("laid.fil", key).ok);
        const bytes laid = read_file("laid.fil");
        kfcheck::Problems problems;
        const auto layout = kfcheck::read_layout(laid, problems);
        ASSERT_TRUE(layout);
        std::vector<kfcheck::Block> stored;
        for (int64_t at = layout->data_start; at < layout->file_length; at += stored.back().length)
            stored.push_back(kfcheck::read_block(laid, *layout, at));

        const auto first_record = std::find_if(stored.begin(), stored.end(), [](const auto& b) { return !b.is_node(); });
        EXPECT_TRUE(std::none_of(first_record, stored.end(), [](const auto& b) { return b.is_node(); }));
        // Each live chain member's next record lies right behind it.
        std::vector<std::string> keyed;
        for (auto b = first_record; b != stored.end(); ++b) {
            if (!b->deleted() && b->next_link != 0) {
                ASSERT_NE(b + 1, stored.end());
                EXPECT_EQ(b->next_link, (b + 1)->position) << "the record at " << b->position;
            }
            if (!b->deleted() && !b->unkeyed())
                keyed.emplace_back(laid.begin() + b->data_offset, laid.begin() + b->data_offset + b->data_length);
        }
        std::vector<std::string> in_key_order;
        for (const Block& r : before.by_key[key]) in_key_order.push_back(r.data);
        EXPECT_EQ(keyed, in_key_order);
        // The chosen key's records and their chains come before anything else.
        size_t keyed_and_chains = 0;
        for (const auto& chain : before.chains) keyed_and_chains += chain.empty() ? 1 : chain.size();
        for (auto b = first_record; b != first_record + static_cast<std::ptrdiff_t>(keyed_and_chains); ++b)
            EXPECT_FALSE(b->deleted() || (b->unkeyed() && b->prev_link == 0)) << "at " << b->position;
    }
}

TEST_F(ClusterTest, AKeyTheFileLacksOrADamagedFileIsRefusedAndTheFileUntouched) {
    make_file();
    const bytes original = read_file("data.fil");
    for (const int key : {-1, 2}) {
        const kfcopy::ClusterResult result = kfcopy::cluster_file("data.fil", key);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "there is no key " + std::to_string(key) + ": the file's keys are 0 to 1");
    }
    bytes damaged = original;
    damaged[damaged.size() - 1] ^= 0x40;  // the last trailer
    write_file("data.fil", damaged);
    const kfcopy::ClusterResult result = kfcopy::cluster_file("data.fil", 0);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.rfind("the file is not sound (at ", 0), 0u) << result.error;
    EXPECT_EQ(read_file("data.fil"), damaged);
    EXPECT_FALSE(kfcopy::cluster_file("missing.fil", 0).ok);
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(".")) left.insert(e.path().filename());
    EXPECT_EQ(left, std::set<std::string>{"data.fil"}) << "no temporary file left behind";
}

TEST_F(ClusterTest, TheLaidOutFileKeepsTheOwnersModeAndTakesChangesAfterwards) {
    make_file();
    chmod("data.fil", 0640);
    ASSERT_TRUE(kfcopy::cluster_file("data.fil", 0).ok);
    struct stat st;
    ASSERT_EQ(stat("data.fil", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The engine writes to it as to any file: appends at its end.
    const int16_t h = kf_open("data.fil", 1, 0);
    ASSERT_GT(h, 0);
    // A name no record has, and the first number none has.
    char record[16];
    int number = 0;
    for (; number < 1000; ++number) {
        std::snprintf(record, sizeof record, "ZZZZ%03d new", number);
        if (kf_add(h, record, 11) == 1) break;
        ASSERT_EQ(kf_error, KF_E_ADD_DUPLICATE + 1);
    }
    char buffer[64];
    ASSERT_EQ(kf::find(h, buffer, "ZZZZ"), 11);
    ASSERT_EQ(kf_close(h), 1);
    EXPECT_EQ(problems_of("data.fil"), "");
}

// The same changes, from the same seed, on the file as built and as laid
// out: adds into the middle of the tries, deletes that fold nodes away,
// rewrites in place and moved, chains grown and locks set.
void change(const std::string& name, const std::vector<std::string>& names) {
    std::mt19937 random(seed + 1);
    const int16_t h = kf_open(name.c_str(), 1, 0);
    ASSERT_GT(h, 0) << name;
    char buffer[128];
    for (int i = 0; i < 300; ++i) {
        const std::string& old_name = names[random() % names.size()];
        switch (random() % 5) {
            case 0: {
                std::string record = "F";
                for (int c = 0; c < 3; ++c) record += static_cast<char>('A' + random() % 5);
                record += std::to_string(random() % 10) + std::to_string(random() % 10) + std::to_string(i % 10);
                kf_add(h, record.data(), int16_t(record.size()));  // a duplicate is refused in both files alike
                break;
            }
            case 1:
                if (kf::find(h, buffer, old_name.c_str()) > 0) kf_delete(h, buffer);
                break;
            case 2:
                if (const int16_t n = kf::find(h, buffer, old_name.c_str()); n > 0) {
                    const std::string again = record_text(buffer, 7) + std::string(random() % 40, 'r');
                    kf_rewrite(h, again.data(), int16_t(again.size()));
                }
                break;
            case 3:
                if (kf::find(h, buffer, old_name.c_str()) > 0) {
                    const std::string more = "changed " + std::to_string(i);
                    kf_append_continuation(h, more.data(), int16_t(more.size()));
                }
                break;
            default:
                if (kf::find(h, buffer, old_name.c_str()) > 0) kf_lock(h);
                break;
        }
    }
    ASSERT_EQ(kf_close(h), 1);
}

TEST_F(ClusterTest, TheEngineChangesALaidOutFileJustAsItChangesTheOriginal) {
    make_file();
    write_file("laid.fil", read_file("data.fil"));
    ASSERT_TRUE(kfcopy::cluster_file("laid.fil", 1).ok);
    std::vector<std::string> names;
    for (const std::string& prefix : prefixes_[0])
        if (prefix.size() == 2) names.push_back(prefix + "AB");
    const Reading before = read_by_every_route("data.fil", prefixes());
    for (const Block& r : before.by_key[0]) names.push_back(r.data.substr(0, 4));
    change("data.fil", names);
    change("laid.fil", names);
    EXPECT_EQ(problems_of("data.fil"), "");
    EXPECT_EQ(problems_of("laid.fil"), "");
    const Reading changed = read_by_every_route("data.fil", prefixes());
    EXPECT_NE(changed.by_key[0], before.by_key[0]) << "records added and deleted";
    EXPECT_NE(changed.chains, before.chains) << "records deleted, rewritten, chains grown";
    EXPECT_EQ(read_by_every_route("laid.fil", prefixes()), changed);
}

}  // namespace
