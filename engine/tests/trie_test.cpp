/*
 * trie_test.cpp - the index: exact finds, keyed adds and the nodes they
 * append, removal and folding, key-ordered steps, ranged finds, prefix scans,
 * delete, undelete and rewrite, on the cases where the algorithms' details
 * decide the result or the bytes.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kf_internal.h"
#include "test_files.h"

namespace {

class Trie : public ScratchDir {
protected:
    // Adds each record, failing the test on a refusal.
    void add_all(std::initializer_list<const char *> records) {
        for (const char *r : records) ASSERT_EQ(kf_add(h_, r, static_cast<int16_t>(strlen(r))), 1) << r << " " << kf_error;
    }
    // The records in key order as kf_first/kf_next list them (first 4 bytes).
    std::string forward_order() {
        std::string out;
        for (int16_t n = kf_first(h_, buf_); n > 0; n = kf_next(h_, buf_)) out += std::string(buf_, 4) + " ";
        return out;
    }
    std::string backward_order() {
        std::string out;
        for (int16_t n = kf_last(h_, buf_); n > 0; n = kf_prev(h_, buf_)) out += std::string(buf_, 4) + " ";
        return out;
    }
    std::string got(int16_t n) { return n > 0 ? std::string(buf_, 4) : "(" + std::to_string(kf_error) + ")"; }
    kf_handle_record &file() { return *handle_table[h_ - 1]; }
    int16_t h_ = 0;
    char buf_[512] = {};
};

TEST_F(Trie, EmptyFile) {
    h_ = create_and_open("e", {{ALPHABETIC, 4, 0}});
    EXPECT_EQ(kf_find(h_, buf_, "ABCD"), 0);
    EXPECT_EQ(kf_error, KF_E_NOT_FOUND);
    EXPECT_EQ(kf_exists(h_, "ABCD"), 0);
    EXPECT_EQ(kf_error, KF_E_NOT_FOUND);
    EXPECT_EQ(kf_find_ge(h_, buf_, "A"), 0);
    EXPECT_EQ(kf_error, KF_E_END_OF_KEYS);
    EXPECT_EQ(kf_find_le(h_, buf_, "A"), 0);
    EXPECT_EQ(kf_error, KF_E_START_OF_KEYS);
    EXPECT_EQ(kf_first(h_, buf_), 0);
    EXPECT_EQ(kf_error, KF_E_END_OF_KEYS);
    EXPECT_EQ(kf_last(h_, buf_), 0);
    EXPECT_EQ(kf_error, KF_E_START_OF_KEYS);
    EXPECT_EQ(file().record_position, 0);
}

TEST_F(Trie, ExactFinds) {
    h_ = create_and_open("f", {{ALPHABETIC, 5, 0}});
    add_all({"SMITH and more", "JONES"});
    EXPECT_EQ(kf_find(h_, buf_, "smith"), 14);
    EXPECT_EQ(std::string(buf_, 5), "SMITH");
    // Shares the first digit with exactly one record, differs later: 17, and
    // that record is in the buffer.
    std::memset(buf_, 0, sizeof buf_);
    EXPECT_EQ(kf_find(h_, buf_, "JOLLY"), 0);
    EXPECT_EQ(kf_error, KF_E_NOT_FOUND);
    EXPECT_EQ(std::string(buf_, 5), "JONES");
    EXPECT_EQ(kf_find(h_, buf_, nullptr), 0);
    EXPECT_EQ(kf_error, KF_E_BAD_KEY_LIST);
    std::memset(buf_, '#', sizeof buf_);
    EXPECT_EQ(kf_exists(h_, "SMITH"), 14);
    EXPECT_EQ(buf_[0], '#');
    EXPECT_EQ(kf_is_locked(h_, "SMITH"), 0);
    EXPECT_EQ(kf_error, 0);
    ASSERT_EQ(kf_lock(h_), 1);
    EXPECT_EQ(kf_is_locked(h_, "smith"), 1);
    ASSERT_EQ(kf_unlock(h_), 1);
    EXPECT_EQ(kf_is_locked(h_, "SMITH"), 0);
    EXPECT_EQ(kf_is_locked(h_, "BROWN"), 0);
    EXPECT_EQ(kf_error, KF_E_NOT_FOUND);
    EXPECT_EQ(kf_is_locked(h_, nullptr), 0);
    EXPECT_EQ(kf_error, KF_E_BAD_KEY_LIST);
}

TEST_F(Trie, ReadLimitOnFind) {
    h_ = create_and_open("l", {{ALPHABETIC, 10, 0}});
    std::string fifty = "KEYKEYKEYK" + std::string(40, 'd');
    ASSERT_EQ(kf_add(h_, fifty.data(), 50), 1);
    ASSERT_EQ(kf_set_read_limit(h_, 10), 10);
    std::memset(buf_, '#', sizeof buf_);
    EXPECT_EQ(kf_find(h_, buf_, "KEYKEYKEYK"), 50);
    EXPECT_EQ(buf_[10], '#');
}

// The node cache is keyed by descriptor: a file opened later under the same
// descriptor must never see the closed file's node.
TEST_F(Trie, NodeCacheDoesNotOutliveItsFile) {
    h_ = create_and_open("one", {{ALPHABETIC, 4, 0}});
    add_all({"AAAA", "AAAB"});
    ASSERT_EQ(kf_find(h_, buf_, "AAAB"), 4);
    int16_t fd = file().dos_handle;
    kf_close(h_);
    h_ = create_and_open("two", {{ALPHABETIC, 4, 0}});
    ASSERT_EQ(file().dos_handle, fd);
    EXPECT_EQ(kf_find(h_, buf_, "AAAB"), 0);
    EXPECT_EQ(kf_error, KF_E_NOT_FOUND);
}

TEST_F(Trie, ShortRecordsAreFilled) {
    h_ = create_and_open("s", {{ALPHABETIC, 10, 0}});
    const struct { const char *data; int16_t length, stored; } cases[] = {
        {"abc", 3, 4}, {"xy\0", 3, 3}, {"twelve bytes", 12, 12}};
    for (auto &c : cases) {
        ASSERT_EQ(kf_add(h_, c.data, c.length), 1);
        EXPECT_EQ(kf_last_physical(h_, buf_), c.stored) << c.data;
    }
    kf_close(h_);
    h_ = create_and_open("s2", {{ALPHABETIC, 5, 20}});
    EXPECT_EQ(file().min_record_length, 25);
    EXPECT_EQ(file().min_short_length, 21);
    ASSERT_EQ(kf_add(h_, "HELLO", 5), 1);
    std::memset(buf_, '#', sizeof buf_);
    EXPECT_EQ(kf_last_physical(h_, buf_), 21);
    EXPECT_EQ(std::string(buf_, 22), std::string("HELLO") + std::string(16, '\0') + "#");
    EXPECT_EQ(kf_find(h_, buf_, ""), 21);  // its key part holds only zeros
}

TEST_F(Trie, DuplicatesAreRefusedAndNothingIsWritten) {
    h_ = create_and_open("d", {{ALPHABETIC, 2, 0}, {NUMERIC, 2, 2}, {ALPHABETIC, 2, 4}});
    add_all({"AB12CD"});
    int32_t length = kf_file_size(h_);
    const struct { const char *record; int16_t error; } cases[] = {
        {"XY12CD", KF_E_ADD_DUPLICATE + 1},  // key 2 is also taken, key 1 decides
        {"XY99CD", KF_E_ADD_DUPLICATE + 2},
        {"ab34EF", KF_E_ADD_DUPLICATE + 0},  // equal by digits
    };
    for (auto &c : cases) {
        EXPECT_EQ(kf_add(h_, c.record, 6), 0);
        EXPECT_EQ(kf_error, c.error) << c.record;
        EXPECT_EQ(kf_file_size(h_), length);
        EXPECT_EQ(file().record_position, 0);
    }
    // A key that begins another is no duplicate of it.
    ASSERT_EQ(kf_add(h_, "A\0" "34EF", 6), 1);
}

// The SMIT / SMYT example, byte for byte: two nodes appended, shallowest
// first, the root's S slot leading to the first.
TEST_F(Trie, CollisionAppendsOneNodePerSharedDigit) {
    h_ = create_and_open("c", {{ALPHABETIC, 4, 0}});
    add_all({"SMIT"});
    const int32_t smit = 139;
    EXPECT_EQ(kf_file_size(h_), 139 + 11);  // no node: the root's slot took it
    add_all({"SMYTH"});
    const int32_t smyth = 150, a = 150 + 12, b = a + 123;
    bytes f = read_file("c.fil");
    ASSERT_EQ(f.size(), size_t(b + 123));
    auto slot = [&](int32_t node, int d) { return le32(f, static_cast<size_t>(node + 1 + 4 * d)); };
    const int S = 'S' - 61, M = 'M' - 61, I = 'I' - 61, Y = 'Y' - 61;
    EXPECT_EQ(slot(16, S), -a);
    EXPECT_EQ(f[a], '0');
    EXPECT_EQ(slot(a, 0), -16);
    EXPECT_EQ(slot(a, M), -b);
    EXPECT_EQ(slot(b, 0), -a);
    EXPECT_EQ(slot(b, I), smit);
    EXPECT_EQ(slot(b, Y), smyth);
    EXPECT_EQ(le16(f, static_cast<size_t>(b + 121)), 123);
    for (int d = 1; d < 30; d++) {
        if (d != M) {
            EXPECT_EQ(slot(a, d), 0);
        }
    }
    // The position is the new record's slot.
    EXPECT_EQ(file().node_position, -b);
    EXPECT_EQ(file().current_digit, Y);
}

TEST_F(Trie, ShorterKeySitsUnderEndOfKey) {
    h_ = create_and_open("p", {{ALPHABETIC, 3, 0}});
    add_all({"AB", "ABC"});
    bytes f = read_file("p.fil");
    EXPECT_EQ(f.size(), size_t(139 + 10 + 10 + 123 + 123));
    EXPECT_EQ(forward_order(), std::string("AB\0\0 ABC\0 ", 10));
}

TEST_F(Trie, KeyOrderAndSteppingOffTheEnds) {
    h_ = create_and_open("o", {{ALPHABETIC, 4, 0}, {NUMERIC, 2, 4}});
    add_all({"SNOW10", "SMIT30", "ADAM20", "SMYT40", "BAKE05"});
    EXPECT_EQ(forward_order(), "ADAM BAKE SMIT SMYT SNOW ");
    EXPECT_EQ(backward_order(), "SNOW SMYT SMIT BAKE ADAM ");
    ASSERT_EQ(kf_last(h_, buf_), 6);
    EXPECT_EQ(kf_next(h_, buf_), 0);
    EXPECT_EQ(kf_error, KF_E_END_OF_KEYS);
    EXPECT_EQ(kf_next(h_, buf_), 0);
    EXPECT_EQ(got(kf_prev(h_, buf_)), "SMYT");
    ASSERT_EQ(kf_first(h_, buf_), 6);
    EXPECT_EQ(kf_prev(h_, buf_), 0);
    EXPECT_EQ(kf_error, KF_E_START_OF_KEYS);
    EXPECT_EQ(got(kf_next(h_, buf_)), "BAKE");
    // Another key: kf_next starts at its first record, kf_prev fails.
    ASSERT_EQ(kf_select_key(h_, 1), 1);
    EXPECT_EQ(got(kf_next(h_, buf_)), "BAKE");
    ASSERT_EQ(kf_select_key(h_, 0), 1);
    ASSERT_EQ(kf_select_key(h_, 1), 1);
    EXPECT_EQ(kf_prev(h_, buf_), 0);
    EXPECT_EQ(kf_error, KF_E_START_OF_KEYS);
    EXPECT_EQ(forward_order(), "BAKE SNOW ADAM SMIT SMYT ");
}

TEST_F(Trie, RangedFinds) {
    h_ = create_and_open("r", {{ALPHABETIC, 4, 0}});
    add_all({"BAKE", "SMIT", "SMYT", "SNOW"});
    const struct { const char *key; bool ge; std::string expect; } cases[] = {
        {"SMIT", true, "SMIT"}, {"SMIT", false, "SMIT"}, {"SMJ", true, "SMYT"},  {"SMJ", false, "SMIT"},
        {"A", true, "BAKE"},    {"A", false, "(27)"},    {"ZZ", true, "(26)"},   {"ZZ", false, "SNOW"},
        {"SMZ", true, "SNOW"},  {"C", true, "SMIT"},     {"C", false, "BAKE"},   {"snow", false, "SNOW"},
    };
    for (auto &c : cases) {
        int16_t n = c.ge ? kf_find_ge(h_, buf_, c.key) : kf_find_le(h_, buf_, c.key);
        EXPECT_EQ(got(n), c.expect) << c.key << (c.ge ? " ge" : " le");
    }
    EXPECT_EQ(got(kf_find_ge(h_, buf_, nullptr)), "BAKE");
    // The step goes on from the found record.
    ASSERT_EQ(kf_find_ge(h_, buf_, "SMJ"), 4);
    EXPECT_EQ(got(kf_next(h_, buf_)), "SNOW");
}

TEST_F(Trie, PrefixScans) {
    h_ = create_and_open("x", {{ALPHABETIC, 4, 0}});
    add_all({"SMIT", "SMYT", "SNOW", "ADAM"});
    EXPECT_EQ(got(kf_find_prefix(h_, buf_, "SM")), "SMIT");
    EXPECT_EQ(got(kf_next_prefix(h_, buf_)), "SMYT");
    EXPECT_EQ(kf_next_prefix(h_, buf_), 0);
    EXPECT_EQ(kf_error, 0);
    EXPECT_EQ(got(kf_prev_prefix(h_, buf_)), "SMIT");
    EXPECT_EQ(got(kf_find_prefix(h_, buf_, "SN")), "SNOW");
    EXPECT_EQ(kf_next_prefix(h_, buf_), 0);
    EXPECT_EQ(kf_error, 0);
    EXPECT_EQ(kf_find_prefix(h_, buf_, "SX"), 0);
    EXPECT_EQ(kf_error, KF_E_NOT_FOUND);
    EXPECT_EQ(kf_next_prefix(h_, buf_), 0);
    EXPECT_EQ(kf_error, KF_E_NO_PREFIX_SCAN);
    EXPECT_EQ(got(kf_find_prefix(h_, buf_, nullptr)), "ADAM");
    std::string all = "ADAM ";
    for (int16_t n = kf_next_prefix(h_, buf_); n > 0; n = kf_next_prefix(h_, buf_)) all += got(n) + " ";
    EXPECT_EQ(all, "ADAM SMIT SMYT SNOW ");
    ASSERT_EQ(kf_find_prefix(h_, buf_, "SM"), 4);
    ASSERT_EQ(kf_first(h_, buf_), 4);  // a step ends the scan
    EXPECT_EQ(kf_next_prefix(h_, buf_), 0);
    EXPECT_EQ(kf_error, KF_E_NO_PREFIX_SCAN);
}

TEST_F(Trie, RemovalFoldsAndTheWalkContinuesWithTheNeighbours) {
    h_ = create_and_open("rm", {{ALPHABETIC, 4, 0}});
    add_all({"ADAM", "SMIT", "SMYT", "SNOW", "ZULU"});
    const struct { const char *deleted, *next, *prev; int16_t direction; } cases[] = {
        {"SMIT", "SMYT", "ADAM", 2},  // SMYT folds up two levels, into the position's slot
        {"SMYT", "SNOW", "SMIT", 1},  // SMIT folds up and lies below the removed digit
        {"SNOW", "ZULU", "SMYT", 0},  // the node keeps two entries: nothing folds
        {"ADAM", "SMIT", "(27)", 0},  // in the root
    };
    for (auto &c : cases) {
        for (bool forward : {true, false}) {
            // Each case starts from the same five records in a new file.
            kf_close(h_);
            unlink("rm.fil");
            h_ = create_and_open("rm", {{ALPHABETIC, 4, 0}});
            add_all({"ADAM", "SMIT", "SMYT", "SNOW", "ZULU"});
            ASSERT_EQ(kf_find(h_, buf_, c.deleted), 4);
            ASSERT_EQ(kf_delete(h_, buf_), 1);
            EXPECT_EQ(file().last_direction, c.direction) << c.deleted;
            int16_t n = forward ? kf_next(h_, buf_) : kf_prev(h_, buf_);
            EXPECT_EQ(got(n), forward ? c.next : c.prev) << c.deleted << (forward ? " next" : " prev");
            EXPECT_EQ(kf_find(h_, buf_, c.deleted), 0);
        }
    }
}

TEST_F(Trie, RemovingTheLastRecordEmptiesTheRoot) {
    h_ = create_and_open("last", {{ALPHABETIC, 4, 0}});
    add_all({"ONLY"});
    bytes before = read_file("last.fil");
    ASSERT_EQ(kf_find(h_, buf_, "ONLY"), 4);
    ASSERT_EQ(kf_delete(h_, buf_), 1);
    bytes after = read_file("last.fil");
    for (int i = 17; i < 137; i++) EXPECT_EQ(after[i], 0);
    EXPECT_EQ(after[139], 0x80);
    EXPECT_EQ(kf_first(h_, buf_), 0);
}

TEST_F(Trie, DeleteAndUndelete) {
    h_ = create_and_open("du", {{ALPHABETIC, 4, 0}, {NUMERIC, 2, 4}});
    add_all({"ADAM10", "BAKE20"});
    ASSERT_EQ(kf_find(h_, buf_, "ADAM"), 6);
    ASSERT_EQ(kf_lock(h_), 1);
    EXPECT_EQ(kf_delete(h_, buf_), 0);
    EXPECT_EQ(kf_error, KF_E_LOCKED);
    ASSERT_EQ(kf_unlock(h_), 1);
    bytes before = read_file("du.fil");
    ASSERT_EQ(kf_delete(h_, buf_), 1);
    EXPECT_EQ(kf_delete(h_, buf_), 0);
    EXPECT_EQ(kf_error, KF_E_DELETED);
    EXPECT_EQ(kf_find(h_, buf_ + 100, "ADAM"), 0);
    ASSERT_EQ(kf_undelete(h_, buf_), 1);
    EXPECT_EQ(kf_undelete(h_, buf_), 0);
    EXPECT_EQ(kf_error, KF_E_NOT_DELETED);
    EXPECT_EQ(read_file("du.fil"), before);  // every slot is back where it was
    EXPECT_EQ(kf_find(h_, buf_, "ADAM"), 6);
    ASSERT_EQ(kf_select_key(h_, 1), 1);
    EXPECT_EQ(kf_find(h_, buf_, "10"), 6);
    // Undelete refused: key 1's value was taken meanwhile.
    const int32_t adam = file().record_position;
    ASSERT_EQ(kf_delete(h_, buf_), 1);
    std::string deleted(buf_, 6);
    ASSERT_EQ(kf_add(h_, "CARR10", 6), 1);
    ASSERT_EQ(kf_find(h_, buf_, "10"), 6);
    file().record_position = adam;
    file().status = 0x80;
    EXPECT_EQ(kf_undelete(h_, deleted.data()), 0);
    EXPECT_EQ(kf_error, KF_E_UNDELETE_DUPLICATE + 1);
    // A buffer holding another record's keys is refused.
    EXPECT_EQ(kf_undelete(h_, "ZZZZ99"), 0);
    EXPECT_EQ(kf_error, KF_E_KEY_MISMATCH);
}

TEST_F(Trie, DeleteWithAForeignBufferLeavesTheTrieAlone) {
    h_ = create_and_open("fb", {{ALPHABETIC, 4, 0}});
    add_all({"ADAM", "BAKE", "BOND"});
    ASSERT_EQ(kf_find(h_, buf_, "ADAM"), 4);
    bytes before = read_file("fb.fil");
    EXPECT_EQ(kf_delete(h_, "BAKE"), 1);
    EXPECT_EQ(kf_error, KF_E_KEY_MISMATCH);
    EXPECT_EQ(kf_find(h_, buf_, "BAKE"), 4);
    EXPECT_EQ(kf_find(h_, buf_, "BOND"), 4);
    bytes after = read_file("fb.fil");
    after[139] = before[139];
    EXPECT_EQ(after, before);  // only ADAM's status byte changed
}

TEST_F(Trie, ChainsThroughDeleteAndUndelete) {
    h_ = create_and_open("cd", {{ALPHABETIC, 4, 0}}, 1);
    add_all({"HEAD"});
    int32_t head = file().record_position;
    ASSERT_EQ(kf_append_continuation(h_, "one", 3), 1);
    int32_t one = file().record_position;
    ASSERT_EQ(kf_append_continuation(h_, "two", 3), 1);
    int32_t two = file().record_position;
    ASSERT_EQ(kf_append_continuation(h_, "three", 5), 1);
    int32_t three = file().record_position;
    // The middle continuation: unlinked, then linked back.
    file().record_position = two;
    ASSERT_EQ(read_current_record(buf_), 3);
    ASSERT_EQ(kf_delete(h_, buf_), 1);
    bytes f = read_file("cd.fil");
    EXPECT_EQ(le32(f, static_cast<size_t>(one) + 5), three);
    EXPECT_EQ(le32(f, static_cast<size_t>(three) + 1), one);
    ASSERT_EQ(kf_undelete(h_, buf_), 1);
    f = read_file("cd.fil");
    EXPECT_EQ(le32(f, static_cast<size_t>(one) + 5), two);
    EXPECT_EQ(le32(f, static_cast<size_t>(three) + 1), two);
    EXPECT_EQ(f[static_cast<size_t>(two)], 0x02);
    // The head: every continuation reads back deleted, then unkeyed again.
    ASSERT_EQ(kf_find(h_, buf_, "HEAD"), 4);
    ASSERT_EQ(kf_delete(h_, buf_), 1);
    std::vector<int> walk;
    for (int16_t n = kf_first_physical(h_, buf_); n != 0; n = kf_next_physical(h_, buf_)) walk.push_back(n);
    EXPECT_EQ(walk, (std::vector<int>{-4, -3, -3, -5}));
    file().record_position = head;
    ASSERT_EQ(read_current_record(buf_), 4);
    ASSERT_EQ(kf_undelete(h_, "HEAD"), 1);
    f = read_file("cd.fil");
    for (int32_t p : {one, two, three}) EXPECT_EQ(f[static_cast<size_t>(p)], 0x02);
}

TEST_F(Trie, Rewrites) {
    h_ = create_and_open("rw", {{ALPHABETIC, 4, 0}, {NUMERIC, 2, 4}}, 1);
    add_all({"ADAM10 pad pad pad", "BAKE20"});
    ASSERT_EQ(kf_append_continuation(h_, "cont", 4), 1);
    int32_t cont = file().record_position;
    ASSERT_EQ(kf_find(h_, buf_, "ADAM"), 18);
    const int32_t adam = file().record_position;
    int32_t node = file().node_position;
    int16_t digit = file().current_digit;
    // Same length, same keys: only the data bytes change, the position stays.
    bytes before = read_file("rw.fil");
    ASSERT_EQ(kf_rewrite(h_, "adam10 PAD PAD PAD", 18), 18);
    bytes after = read_file("rw.fil");
    size_t data_at = static_cast<size_t>(adam) + 1 + 8 + 4;
    for (size_t i = 0; i < after.size(); i++) {
        if (i < data_at || i >= data_at + 18) {
            ASSERT_EQ(after[i], before[i]) << i;
        }
    }
    EXPECT_EQ(file().node_position, node);
    EXPECT_EQ(file().current_digit, digit);
    // Shorter, then back: in place.
    ASSERT_EQ(kf_rewrite(h_, "ADAM10 short", 12), 12);
    EXPECT_EQ(le16(read_file("rw.fil"), static_cast<size_t>(adam) + 11), 6);
    ASSERT_EQ(kf_rewrite(h_, "ADAM10 pad pad pad", 18), 18);
    EXPECT_EQ(kf_file_size(h_), static_cast<int32_t>(before.size()));
    // Key 0 only changes: key 1's entry stays, the old value is gone.
    ASSERT_EQ(kf_rewrite(h_, "ALAN10 pad pad pad", 18), 18);
    EXPECT_EQ(kf_find(h_, buf_, "ADAM"), 0);
    EXPECT_EQ(kf_find(h_, buf_, "ALAN"), 18);
    ASSERT_EQ(kf_select_key(h_, 1), 1);
    EXPECT_EQ(kf_find(h_, buf_, "10"), 18);
    // A new key 1 held by another record: 31, nothing written.
    before = read_file("rw.fil");
    EXPECT_EQ(kf_rewrite(h_, "ALAN20 pad pad pad", 18), 0);
    EXPECT_EQ(kf_error, KF_E_REWRITE_DUPLICATE + 1);
    EXPECT_EQ(read_file("rw.fil"), before);
    // Letter case only: no entry moves.
    ASSERT_EQ(kf_rewrite(h_, "alan10 pad pad pad", 18), 18);
    // Longer than the block: moves to the end, old block deleted, chain kept.
    ASSERT_EQ(kf_find(h_, buf_, "20"), 6);
    ASSERT_EQ(kf_rewrite(h_, "BAKE20 and now a good deal longer", 33), 33);
    int32_t moved = file().record_position;
    bytes f = read_file("rw.fil");
    EXPECT_EQ(f[static_cast<size_t>(adam) + 33], 0x80);  // BAKE's old block follows ADAM's 33 bytes
    EXPECT_EQ(le32(f, static_cast<size_t>(cont) + 1), moved);
    EXPECT_EQ(kf_find(h_, buf_, "20"), 33);
    ASSERT_EQ(kf_select_key(h_, 0), 1);
    EXPECT_EQ(kf_find(h_, buf_, "BAKE"), 33);
    EXPECT_EQ(file().record_position, moved);
    EXPECT_EQ(kf_next_continuation(h_, buf_), 4);
}

}  // namespace
