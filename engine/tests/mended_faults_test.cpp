/*
 * mended_faults_test.cpp - one case per fault that the engine's algorithms,
 * followed to the letter, would leave behind; each fails on the literal
 * behaviour and passes on the sound one.
 */
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "kf_internal.h"
#include "test_files.h"

namespace {

class Mended : public ScratchDir {
protected:
    void open_file(int16_t prefix = 0) {
        h_ = create_and_open("m", {{ALPHABETIC, 4, 0}, {NUMERIC, 2, 4}}, prefix);
    }
    void add(const char *r) { ASSERT_EQ(kf_add(h_, r, static_cast<int16_t>(strlen(r))), 1) << r << " " << kf_error; }
    std::string got(int16_t n) { return n > 0 ? std::string(buf_, 4) : "(" + std::to_string(kf_error) + ")"; }
    kf_handle_record &file() { return *handle_table[h_ - 1]; }
    int16_t h_ = 0;
    char buf_[256] = {};
};

// 1. A key-order step with no trie position starts as kf_first / kf_last do.
TEST_F(Mended, StepWithoutTriePositionStartsAfresh) {
    open_file();
    for (const char *r : {"BAKE20", "ADAM10", "CARR30"}) add(r);
    kf_close(h_);
    h_ = kf_open("m", 1, 0);
    ASSERT_EQ(kf_first_physical(h_, buf_), 6);  // BAKE is current, no position yet
    EXPECT_EQ(got(kf_next(h_, buf_)), "ADAM");
    kf_close(h_);
    h_ = kf_open("m", 1, 0);
    ASSERT_EQ(kf_first_physical(h_, buf_), 6);
    EXPECT_EQ(got(kf_prev(h_, buf_)), "CARR");
}

TEST_F(Mended, RefusedUndeleteLeavesThePositionItFound) {
    open_file();
    for (const char *r : {"ADAM10", "BAKE20", "CARR30"}) add(r);
    ASSERT_EQ(kf_find(h_, buf_, "BAKE"), 6);
    ASSERT_EQ(kf_delete(h_, buf_), 1);
    std::string deleted(buf_, 6);
    int32_t bake = file().record_position;
    ASSERT_EQ(kf_add(h_, "DUNN20", 6), 1);  // takes BAKE's key 1
    ASSERT_EQ(kf_find(h_, buf_, "ADAM"), 6);
    file().record_position = bake;
    ASSERT_EQ(read_current_record(buf_), 6);
    EXPECT_EQ(kf_undelete(h_, deleted.data()), 0);
    EXPECT_EQ(kf_error, KF_E_UNDELETE_DUPLICATE + 1);
    EXPECT_EQ(got(kf_next(h_, buf_)), "CARR");  // from ADAM's slot in key 0
}

// 2. kf_exists makes the record it reaches current with its own chain links.
TEST_F(Mended, ExistsTakesTheReachedRecordsLinks) {
    open_file(1);
    add("ADAM10");
    int32_t adam = file().record_position;
    ASSERT_EQ(kf_append_continuation(h_, "adam's page", 11), 1);
    add("BAKE20");
    ASSERT_EQ(kf_append_continuation(h_, "bake's page", 11), 1);
    int32_t bake_page = file().record_position;
    ASSERT_EQ(kf_exists(h_, "ADAM"), 6);
    EXPECT_EQ(file().record_position, adam);
    ASSERT_EQ(kf_append_continuation(h_, "adam's second", 13), 1);
    bytes f = read_file("m.fil");
    // BAKE's continuation still names BAKE, not ADAM's new record.
    EXPECT_NE(le32(f, static_cast<size_t>(bake_page) + 1), file().record_position);
    std::string chain;
    file().record_position = adam;
    ASSERT_GT(read_current_record(buf_), 0);
    while (kf_next_continuation(h_, buf_) > 0) chain += std::string(buf_, 6) + "|";
    EXPECT_EQ(chain, "adam's|adam's|");
}

// 3. After a physical walk ran off an end there is no current record to change.
TEST_F(Mended, WalkOffTheEndLeavesNothingToChange) {
    open_file();
    add("ADAM10");
    bytes before = read_file("m.fil");
    ASSERT_EQ(kf_first_physical(h_, buf_), 6);
    ASSERT_EQ(kf_next_physical(h_, buf_), 0);
    ASSERT_EQ(kf_error, KF_E_END_OF_FILE);
    EXPECT_EQ(kf_lock(h_), 0);
    EXPECT_EQ(kf_error, KF_E_NO_CURRENT);
    EXPECT_EQ(kf_delete(h_, buf_), 0);
    EXPECT_EQ(kf_error, KF_E_NO_CURRENT);
    EXPECT_EQ(kf_rewrite(h_, "ADAM11", 6), 0);
    EXPECT_EQ(kf_error, KF_E_NO_CURRENT);
    EXPECT_EQ(read_file("m.fil"), before);
    // The walk itself still turns round.
    EXPECT_EQ(kf_prev_physical(h_, buf_), 6);
    ASSERT_EQ(kf_prev_physical(h_, buf_), 0);
    ASSERT_EQ(kf_error, KF_E_START_OF_FILE);
    EXPECT_EQ(kf_lock(h_), 0);
    EXPECT_EQ(kf_error, KF_E_NO_CURRENT);
    EXPECT_EQ(read_file("m.fil"), before);
}

// 4. Undelete never orphans a record nor links a deleted block into a chain.
TEST_F(Mended, UndeleteAfterTheChainChangedRestoresOutsideTheChain) {
    open_file(1);
    add("HEAD10");
    int32_t head = file().record_position;
    ASSERT_EQ(kf_append_continuation(h_, "one", 3), 1);
    int32_t one = file().record_position;
    ASSERT_EQ(kf_append_continuation(h_, "two", 3), 1);
    // Delete "one" (the current record is "two": make "one" current first).
    file().record_position = one;
    ASSERT_EQ(read_current_record(buf_), 3);
    ASSERT_EQ(kf_delete(h_, buf_), 1);
    // Append a new continuation behind the head: it goes where "one" was.
    file().record_position = head;
    ASSERT_EQ(read_current_record(buf_), 6);
    ASSERT_EQ(kf_append_continuation(h_, "new", 3), 1);
    int32_t fresh = file().record_position;
    file().record_position = one;
    ASSERT_EQ(read_current_record(buf_), 3);
    ASSERT_EQ(kf_undelete(h_, buf_), 1);
    // The chain from the head still holds the new record.
    std::string chain;
    file().record_position = head;
    ASSERT_GT(read_current_record(buf_), 0);
    while (kf_next_continuation(h_, buf_) > 0) chain += std::string(buf_, 3) + "|";
    EXPECT_EQ(chain, "new|two|");
    bytes f = read_file("m.fil");
    EXPECT_EQ(le32(f, static_cast<size_t>(one) + 1), 0);  // restored as a record of its own
    EXPECT_EQ(le32(f, static_cast<size_t>(one) + 5), 0);
    EXPECT_EQ(f[static_cast<size_t>(one)], 0x02);
    EXPECT_EQ(le32(f, static_cast<size_t>(head) + 5), fresh);
}

// The old copy a grown rewrite left of a chain head, whose key changed, comes
// back as a record of its own: the chain stays with the new copy.
TEST_F(Mended, UndeleteOfAMovedHeadsOldCopyLeavesTheChainToTheNewCopy) {
    open_file(1);
    add("HEAD10");
    int32_t old_copy = file().record_position;
    ASSERT_EQ(kf_append_continuation(h_, "one", 3), 1);
    int32_t one = file().record_position;
    ASSERT_EQ(kf_append_continuation(h_, "two", 3), 1);
    ASSERT_EQ(kf_find(h_, buf_, "HEAD"), 6);
    ASSERT_EQ(kf_rewrite(h_, "NEWK20 and more", 15), 15);
    int32_t new_copy = file().record_position;
    ASSERT_NE(new_copy, old_copy);
    ASSERT_EQ(kf_first_physical(h_, buf_), -6);  // the old copy, deleted
    ASSERT_EQ(kf_undelete(h_, buf_), 1);
    bytes f = read_file("m.fil");
    EXPECT_EQ(le32(f, static_cast<size_t>(old_copy) + 1), 0);
    EXPECT_EQ(le32(f, static_cast<size_t>(old_copy) + 5), 0);
    EXPECT_EQ(le32(f, static_cast<size_t>(one) + 1), new_copy);
    std::string chain;
    ASSERT_EQ(kf_find(h_, buf_, "NEWK"), 15);
    while (kf_next_continuation(h_, buf_) > 0) chain += std::string(buf_, 3) + "|";
    EXPECT_EQ(chain, "one|two|");
    ASSERT_EQ(kf_find(h_, buf_, "HEAD"), 6);
    EXPECT_EQ(kf_next_continuation(h_, buf_), 0);
    EXPECT_EQ(kf_error, 0);
}

// A continuation restored on its own while its head was deleted is no longer
// part of the chain: restoring the head brings back the continuations before
// it and ends the chain there.
TEST_F(Mended, UndeleteOfAHeadStopsAtAContinuationRestoredOnItsOwn) {
    open_file(1);
    add("HEAD10");
    ASSERT_EQ(kf_append_continuation(h_, "one", 3), 1);
    int32_t one = file().record_position;
    ASSERT_EQ(kf_append_continuation(h_, "two", 3), 1);
    int32_t two = file().record_position;
    ASSERT_EQ(kf_find(h_, buf_, "HEAD"), 6);
    ASSERT_EQ(kf_delete(h_, buf_), 1);
    ASSERT_EQ(kf_last_physical(h_, buf_), -3);  // "two"
    ASSERT_EQ(kf_undelete(h_, buf_), 1);        // on its own: "one" is deleted
    ASSERT_EQ(kf_first_physical(h_, buf_), -6);
    ASSERT_EQ(kf_undelete(h_, buf_), 1);
    bytes f = read_file("m.fil");
    EXPECT_EQ(le32(f, static_cast<size_t>(one) + 5), 0);  // the chain ends at "one"
    EXPECT_EQ(f[static_cast<size_t>(one)], 0x02);
    EXPECT_EQ(f[static_cast<size_t>(two)], 0x02);
    std::string chain;
    ASSERT_EQ(kf_find(h_, buf_, "HEAD"), 6);
    while (kf_next_continuation(h_, buf_) > 0) chain += std::string(buf_, 3) + "|";
    EXPECT_EQ(chain, "one|");
}

// 5. A call that finds a record gives a new position: the adjustment a
// folding delete left for the next step no longer applies. Deleting SMIT
// folds SMYT up (it lies after: the next step would look at its slot again),
// deleting SMYT folds SMIT up (it lies before).
TEST_F(Mended, AFindAfterAFoldClearsTheAdjustment) {
    const struct {
        const char *call;
        std::function<int16_t(int16_t, char *, const char *)> find;
    } finds[] = {
        {"kf_find", [](int16_t h, char *b, const char *k) { return kf_find(h, b, k); }},
        {"kf_find_ge", [](int16_t h, char *b, const char *k) { return kf_find_ge(h, b, k); }},
        {"kf_find_le", [](int16_t h, char *b, const char *k) { return kf_find_le(h, b, k); }},
        {"kf_exists", [](int16_t h, char *, const char *k) { return kf_exists(h, k); }},
        {"kf_is_locked", [](int16_t h, char *, const char *k) { return static_cast<int16_t>(kf_is_locked(h, k) == 0 && kf_error == 0); }},
    };
    for (bool survivor_after : {true, false}) {
        for (const auto &f : finds) {
            SCOPED_TRACE(std::string(f.call) + (survivor_after ? " after SMIT's delete" : " after SMYT's delete"));
            open_file();
            for (const char *r : {"ADAM10", "SMIT20", "SMYT30", "ZULU40"}) add(r);
            ASSERT_EQ(kf_find(h_, buf_, survivor_after ? "SMIT" : "SMYT"), 6);
            ASSERT_EQ(kf_delete(h_, buf_), 1);
            ASSERT_EQ(file().last_direction, survivor_after ? 2 : 1);
            ASSERT_GT(f.find(h_, buf_, survivor_after ? "SMYT" : "SMIT"), 0);
            if (survivor_after) EXPECT_EQ(got(kf_next(h_, buf_)), "ZULU");
            else EXPECT_EQ(got(kf_prev(h_, buf_)), "ADAM");
            kf_close(h_);
            unlink("m.fil");
        }
    }
}

// A prefix find that meets the survivor of a fold as its single record ends
// the scan at once, in either direction.
TEST_F(Mended, APrefixFindAfterAFoldClearsTheAdjustment) {
    for (bool survivor_after : {true, false}) {
        SCOPED_TRACE(survivor_after ? "after SMIT's delete" : "after SMYT's delete");
        open_file();
        for (const char *r : {"ADAM10", "SMIT20", "SMYT30", "ZULU40"}) add(r);
        ASSERT_EQ(kf_find(h_, buf_, survivor_after ? "SMIT" : "SMYT"), 6);
        ASSERT_EQ(kf_delete(h_, buf_), 1);
        ASSERT_EQ(got(kf_find_prefix(h_, buf_, "S", nullptr)), survivor_after ? "SMYT" : "SMIT");
        EXPECT_EQ(survivor_after ? kf_next_prefix(h_, buf_) : kf_prev_prefix(h_, buf_), 0);
        EXPECT_EQ(kf_error, 0);
        kf_close(h_);
        unlink("m.fil");
    }
}

// 6. A prefix find that meets its single record early leaves the position at
// that record's slot, so the next prefix step ends the scan.
TEST_F(Mended, PrefixFindOfASingleRecordEndsTheScanBothWays) {
    open_file();
    for (const char *r : {"SMIT10", "SMYT20", "SNOW30"}) add(r);
    ASSERT_EQ(got(kf_find_prefix(h_, buf_, "SNO")), "SNOW");
    EXPECT_EQ(kf_prev_prefix(h_, buf_), 0);
    EXPECT_EQ(kf_error, 0);
    ASSERT_EQ(got(kf_find_prefix(h_, buf_, "SNO")), "SNOW");
    EXPECT_EQ(kf_next_prefix(h_, buf_), 0);
    EXPECT_EQ(kf_error, 0);
}

// 7. Deleting and undeleting a chain head changes only the deleted bit of its continuations.
TEST_F(Mended, ChainHeadDeleteKeepsTheContinuationsLocks) {
    open_file(1);
    add("HEAD10");
    int32_t head = file().record_position;
    ASSERT_EQ(kf_append_continuation(h_, "page", 4), 1);
    int32_t page = file().record_position;
    ASSERT_EQ(kf_lock(h_), 1);
    file().record_position = head;
    ASSERT_EQ(read_current_record(buf_), 6);
    ASSERT_EQ(kf_delete(h_, buf_), 1);
    EXPECT_EQ(read_file("m.fil")[static_cast<size_t>(page)], 0x83);
    ASSERT_EQ(kf_undelete(h_, buf_), 1);
    EXPECT_EQ(read_file("m.fil")[static_cast<size_t>(page)], 0x03);
}

}  // namespace

namespace {

// kf_exists and kf_is_locked that reach the very record a physical walk
// stopped at make it current again, as kf_find does.
TEST_F(Mended, ExistsAtTheRecordAWalkStoppedAtMakesItCurrent) {
    const struct {
        const char *call;
        std::function<int16_t(int16_t, char *)> find;
        int16_t result;
    } finds[] = {
        {"kf_find", [](int16_t h, char *b) { return kf_find(h, b, "ABCD"); }, 6},
        {"kf_exists", [](int16_t h, char *) { return kf_exists(h, "ABCD"); }, 6},
        {"kf_is_locked", [](int16_t h, char *) { return kf_is_locked(h, "ABCD"); }, 0},
    };
    for (const auto &f : finds) {
        SCOPED_TRACE(f.call);
        open_file();
        add("ABCD10");
        ASSERT_EQ(kf_prev_physical(h_, buf_), 0);
        ASSERT_EQ(kf_error, KF_E_START_OF_FILE);
        ASSERT_EQ(f.find(h_, buf_), f.result);
        ASSERT_EQ(kf_error, KF_OK);
        memcpy(buf_, "ABCD10", 6);
        EXPECT_EQ(kf_delete(h_, buf_), 1) << kf_error;
        EXPECT_EQ(kf_exists(h_, "ABCD"), 0);
        kf_close(h_);
        unlink("m.fil");
    }
    // The same after a forward walk ran off the end.
    open_file();
    add("ABCD10");
    ASSERT_EQ(kf_first_physical(h_, buf_), 6);
    ASSERT_EQ(kf_next_physical(h_, buf_), 0);
    ASSERT_EQ(kf_exists(h_, "ABCD"), 6);
    EXPECT_EQ(kf_lock(h_), 1) << kf_error;
}

// Every prefix find clears the adjustment a fold left, the failing ones too.
TEST_F(Mended, AFailedPrefixFindClearsTheAdjustment) {
    const struct {
        const char *prefix;
        int16_t error;
    } cases[] = {
        {"B", KF_E_NOT_FOUND},   // an empty slot at the root
        {"SZ", KF_E_NOT_FOUND},  // an empty slot below it
        {"ADX", KF_E_NOT_FOUND}, // a single record without the rest of the prefix
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prefix);
        open_file();
        for (const char *r : {"ADAM10", "SMIT20", "SMYT30", "ZULU40"}) add(r);
        ASSERT_EQ(kf_find(h_, buf_, "SMIT"), 6);
        ASSERT_EQ(kf_delete(h_, buf_), 1);
        ASSERT_EQ(file().last_direction, 2);
        EXPECT_EQ(kf_find_prefix(h_, buf_, c.prefix, nullptr), 0);
        EXPECT_EQ(kf_error, c.error);
        EXPECT_EQ(file().last_direction, 0);
        kf_close(h_);
        unlink("m.fil");
    }
}

// A step that fails at the end of the key order leaves the adjustment a fold
// left for the step the other way: after deleting the last record, a kf_next
// that meets the end must not make the kf_prev after it skip the survivor
// the fold moved into the position's slot (and the same at the start).
TEST_F(Mended, AStepThatMeetsTheEndKeepsTheAdjustmentForTheOtherWay) {
    const struct {
        const char *records[3];
        const char *deleted;
        int16_t side;          // last_direction after the delete
        bool forward_first;    // the step that meets the end
        int16_t end;
        const char *survivor;  // what the step the other way gives
    } cases[] = {
        {{"ADAM10", "SMIT20", "SMYT30"}, "SMYT", 1, true, KF_E_END_OF_KEYS, "SMIT"},
        {{"SMIT10", "SMYT20", "ZULU30"}, "SMIT", 2, false, KF_E_START_OF_KEYS, "SMYT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.deleted);
        open_file();
        for (const char *r : c.records) add(r);
        ASSERT_EQ(kf_find(h_, buf_, c.deleted), 6);
        ASSERT_EQ(kf_delete(h_, buf_), 1);
        ASSERT_EQ(file().last_direction, c.side);
        EXPECT_EQ(c.forward_first ? kf_next(h_, buf_) : kf_prev(h_, buf_), 0);
        EXPECT_EQ(kf_error, c.end);
        EXPECT_EQ(got(c.forward_first ? kf_prev(h_, buf_) : kf_next(h_, buf_)), c.survivor);
        kf_close(h_);
        unlink("m.fil");
    }
}

}  // namespace
