// copy_test.cpp - kfcopy's copy on small files made with the engine: what
// reaches the new file and in which order (chains behind their heads),
// what is refused and reported, what is left out, the stop and the failures;
// the results checked with the structure checker and read back.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kfcopy/copy_records.h"
#include "kfcopy/key_definitions.h"
#include "fault_seam.h"
#include "io_seam.h"
#include "kf.h"
#include "read_back.h"
#include "test_files.h"

namespace {

using kfcopy::CopyEnd;

// ASSERT_EQ leaves only this helper when it fails, not the test that called it, so the streamed
// record is what identifies the failing setup step in the output.
void add(int16_t h, const std::string& record) { ASSERT_EQ(kf_add(h, record.data(), int16_t(record.size())), 1) << record; }
void add_unkeyed(int16_t h, const std::string& record) {
    ASSERT_EQ(kf_add_unkeyed(h, record.data(), int16_t(record.size())), 1) << record;
}
// Extends the chain of the handle's current record. After an add that is the record just added;
// for an earlier record the caller must find it first, or the part joins the wrong chain. The
// tests that build chains make their files with prefix flag 1.
void append(int16_t h, const std::string& record) {
    ASSERT_EQ(kf_append_continuation(h, record.data(), int16_t(record.size())), 1) << record << " " << kf_error;
}

class Recorder : public kfcopy::CopyObserver {
public:
    void block_read(int32_t next_position, int32_t file_length) override {
        percents.push_back(kfcopy::percent_of(next_position, file_length));
    }
    // Keeps its own copy of the bytes, and notes kf_error during the call, so that a test can
    // compare the engine's global with r.error as it stood at that moment. The counter drops
    // before the comparison: go_on_for = 0 becomes -1 and stops the copy at the first refusal,
    // while 1 lets one pass and stops at the second.
    bool record_refused(const kfcopy::RefusedRecord& r) override {
        refused.push_back({std::string(r.data.begin(), r.data.end()), r.error});
        errors_seen.push_back(kf_error);
        return --go_on_for >= 0;
    }
    // Returns nothing, so unlike a refusal a dropped chain member gives the observer no chance to
    // stop the copy.
    void continuation_dropped(const kfcopy::RefusedRecord& r) override {
        dropped.emplace_back(r.data.begin(), r.data.end());
    }
    struct Refusal {
        std::string data;
        int16_t error;
        bool operator==(const Refusal&) const = default;
    };
    std::vector<int> percents;
    std::vector<Refusal> refused;
    std::vector<std::string> dropped;
    std::vector<int16_t> errors_seen;
    int go_on_for = 1000;  // refusals passed before the copy is stopped
};

// Records of 12 bytes: name (ALPHABETIC 4 at 0), number (NUMERIC 3 at 4),
// town (ALPHABETIC 5 at 7).
class CopyTest : public ScratchDir {
protected:
    void make_old(int16_t prefix = 0) {
        old_ = create_and_open("old.fil", {{ALPHABETIC, 4, 0}, {NUMERIC, 3, 4}}, prefix);
    }
    // The new file under the given keys, the old one reopened read-only
    // as rekey opens it.
    void make_new(std::initializer_list<std::initializer_list<int16_t>> keys) {
        // The prefix flag must be read before the close, because it comes from the handle record
        // of the open old file. The new file gets the same flag.
        const int16_t prefix = handle_table[old_ - 1]->prefix_length;
        ASSERT_EQ(kf_close(old_), 1);
        old_ = kf_open("old.fil", 0, 0);
        ASSERT_GT(old_, 0);
        new_ = create_and_open("new.fil", keys, prefix);
    }
    kfcopy::CopyResult copy(kfcopy::CopyOptions options = {}) {
        return kfcopy::copy_records(old_, new_, buffer_, recorder_, options);
    }
    // The checker is given the file by name and not through the handle, so what was written
    // through new_ is committed first.
    void expect_sound() {
        kf_commit(new_);
        EXPECT_EQ(problems_of("new.fil"), "");
    }

    int16_t old_ = 0, new_ = 0;
    // Shared by copy() and by the tests' own find and delete calls, so a found record is gone from
    // it once another call fills it.
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kfcopy::record_buffer_size);
    Recorder recorder_;
};

// Four blocks are written and one is deleted. The walk still passes the deleted block, hence four
// progress reports for three copied records. The unkeyed record counts as copied and keeps its
// status.
TEST_F(CopyTest, LiveRecordsInFileOrderUnderTheNewKeysDeletedOnesLeftOut) {
    make_old();
    add(old_, "SMIT001LEEDS");
    add(old_, "JONE002YORK");
    add(old_, "BROW003HULL");
    ASSERT_GT(kf::find(old_, buffer_.data(), "JONE"), 0);
    // The delete is handed the buffer just as the find above filled it, so nothing may use the
    // buffer between the two.
    ASSERT_EQ(kf_delete(old_, buffer_.data()), 1);
    add_unkeyed(old_, "free text");
    make_new({{ALPHABETIC, 5, 7}});

    const kfcopy::CopyResult r = copy();
    EXPECT_EQ(r.end, CopyEnd::whole_file);
    EXPECT_EQ(r.records_copied, 3);
    EXPECT_EQ(blocks(new_), (std::vector<Block>{{"SMIT001LEEDS", 0}, {"BROW003HULL", 0}, {"free text", KF_STATUS_UNKEYED}}));
    EXPECT_GT(kf::find(new_, buffer_.data(), "hull"), 0) << "indexed under the new key";
    EXPECT_EQ(recorder_.percents.size(), 4u) << "one progress report per record block, copied or not";
    EXPECT_EQ(recorder_.percents.back(), 100);
    expect_sound();
}

// The numbers 001, 002 and 003 differ, so the first new key accepts all three records; LEEDS then
// collides under the second. Keys count from 0 in the error code, which gives KF_E_ADD_DUPLICATE +
// 1. The refused record must also leave no trace under the first key, which the block list and the
// structure check confirm.
TEST_F(CopyTest, ADuplicateUnderANewKeyIsReportedAndLeftOutTheRestGoesOn) {
    make_old();
    add(old_, "SMIT001LEEDS");
    add(old_, "JONE002LEEDS");
    add(old_, "BROW003HULL");
    make_new({{NUMERIC, 3, 4}, {ALPHABETIC, 5, 7}});

    const kfcopy::CopyResult r = copy();
    EXPECT_EQ(r.end, CopyEnd::whole_file);
    EXPECT_EQ(r.records_refused, 1);
    EXPECT_EQ(recorder_.refused, (std::vector<Recorder::Refusal>{{"JONE002LEEDS", KF_E_ADD_DUPLICATE + 1}}));
    EXPECT_EQ(recorder_.errors_seen, std::vector<int16_t>{KF_E_ADD_DUPLICATE + 1}) << "kf_error tells the key";
    EXPECT_EQ(blocks(new_), (std::vector<Block>{{"SMIT001LEEDS", 0}, {"BROW003HULL", 0}}));
    expect_sound();
}

// SMIT001 is copied, JONE002 collides on LEEDS and the observer answers false. The two progress
// reports belong to these two blocks; BROW003 is not reached.
TEST_F(CopyTest, TheObserverCanStopTheCopy) {
    make_old();
    add(old_, "SMIT001LEEDS");
    add(old_, "JONE002LEEDS");
    add(old_, "BROW003HULL");
    make_new({{ALPHABETIC, 5, 7}});
    recorder_.go_on_for = 0;
    const kfcopy::CopyResult r = copy();
    EXPECT_EQ(r.end, CopyEnd::stopped);
    EXPECT_FALSE(r.whole());
    EXPECT_EQ(r.records_copied, 1);
    EXPECT_EQ(recorder_.percents.size(), 2u) << "nothing read after the stop";
}

// In the old file the order is HEAD, OTHR, first part, second part, LAST. The copy moves both
// parts up behind HEAD, and must pass over them when the walk reaches their old places, or they
// would be copied twice. HEAD has to be found again before the appends because OTHR was added
// after it.
TEST_F(CopyTest, ChainsFollowTheirHeadsAndAreSkippedWhenMetAgain) {
    make_old(1);
    add(old_, "HEAD001");
    add(old_, "OTHR002");
    ASSERT_GT(kf::find(old_, buffer_.data(), "HEAD"), 0);
    append(old_, "first part");
    append(old_, "second part");
    add(old_, "LAST003");
    make_new({{NUMERIC, 3, 4}});

    const kfcopy::CopyResult r = copy();
    EXPECT_EQ(r.end, CopyEnd::whole_file);
    EXPECT_EQ(r.records_copied, 3);
    EXPECT_EQ(r.continuations_copied, 2);
    EXPECT_EQ(blocks(new_), (std::vector<Block>{{"HEAD001", 0},
                                                {"first part", KF_STATUS_UNKEYED},
                                                {"second part", KF_STATUS_UNKEYED},
                                                {"OTHR002", 0},
                                                {"LAST003", 0}}));
    EXPECT_EQ(chain(new_, "001"), (std::vector<std::string>{"HEAD001", "first part", "second part"}));
    expect_sound();
}

// The key covers 4 bytes at offset 8, so both "red" records collide although they end after 3 of
// those bytes. Only the head counts as refused; its two parts count as dropped, once each, even
// though the walk meets their blocks again later.
TEST_F(CopyTest, ARefusedHeadTakesItsChainWithItEachMemberShownToTheObserver) {
    make_old(1);
    add(old_, "AAAA001 red");
    add(old_, "BBBB002 red");
    append(old_, "part of B");
    append(old_, "more of B");
    add(old_, "CCCC003 blue");
    make_new({{ALPHABETIC, 4, 8}});

    const kfcopy::CopyResult r = copy();
    EXPECT_EQ(r.end, CopyEnd::whole_file);
    EXPECT_EQ(r.records_refused, 1);
    EXPECT_EQ(r.continuations_dropped, 2);
    EXPECT_EQ(recorder_.refused.size(), 1u);
    EXPECT_EQ(recorder_.dropped, (std::vector<std::string>{"part of B", "more of B"})) << "in chain order";
    EXPECT_EQ(blocks(new_), (std::vector<Block>{{"AAAA001 red", 0}, {"CCCC003 blue", 0}}));
    expect_sound();
}

TEST_F(CopyTest, LockMarksAreDroppedUnlessAskedToKeepThem) {
    // Both rounds use the same fixture and file names, so the handles are closed and the files
    // removed at the end of each round before make_old starts afresh.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keep_locks" : "default");
        make_old(1);
        add(old_, "LOCK001");
        // The lock goes on the current record: first the head, then the part just appended. Both
        // marks are needed to show that chain members are treated like their heads.
        ASSERT_EQ(kf_lock(old_), 1);
        append(old_, "locked part");
        ASSERT_EQ(kf_lock(old_), 1);
        add(old_, "FREE002");
        make_new({{NUMERIC, 3, 4}});
        EXPECT_EQ(copy({keep}).end, CopyEnd::whole_file);
        const std::uint8_t locked = keep ? KF_STATUS_LOCKED : 0;
        EXPECT_EQ(blocks(new_), (std::vector<Block>{{"LOCK001", locked},
                                                    {"locked part", std::uint8_t(KF_STATUS_UNKEYED | locked)},
                                                    {"FREE002", 0}}));
        expect_sound();
        kf_close(old_);
        kf_close(new_);
        std::remove("old.fil");
        std::remove("new.fil");
    }
}

TEST_F(CopyTest, AnEmptyFileGivesAnEmptyNewFile) {
    make_old();
    make_new({{ASCII, 2, 0}, {ALPHANUMERIC, 1, 3}});
    const kfcopy::CopyResult r = copy();
    EXPECT_EQ(r.end, CopyEnd::whole_file);
    EXPECT_EQ(r.records_copied, 0);
    EXPECT_TRUE(recorder_.percents.empty());
    EXPECT_TRUE(blocks(new_).empty());
    expect_sound();
}

TEST_F(CopyTest, ADamagedBlockEndsTheCopyWithTheEngineError) {
    make_old();
    add(old_, "SMIT001LEEDS");
    add(old_, "JONE002YORK");
    kf_close(old_);
    bytes file = read_file("old.fil");
    // The file's last two bytes hold the last block's length, low byte first, so bytes 0x20 0x00
    // would put its start 32 bytes before the end. This must be worked out before the next line
    // flips a bit in that length.
    const int32_t last_block = int32_t(file.size()) - (file[file.size() - 2] | file[file.size() - 1] << 8);
    file[file.size() - 1] ^= 0x40;  // the last block's trailer
    write_file("old.fil", file);
    old_ = kf_open("old.fil", 0, 0);
    ASSERT_GT(old_, 0);
    new_ = create_and_open("new.fil", {{ALPHABETIC, 4, 0}});
    const kfcopy::CopyResult r = copy();
    EXPECT_EQ(r.end, CopyEnd::failed);
    EXPECT_EQ(r.error, KF_E_READ);
    EXPECT_EQ(r.unread_block, last_block) << "the walk names the block it could not read";
    // Both records lie before the damaged block and still reach the new file, so a failed copy can
    // leave records behind in it.
    EXPECT_EQ(r.records_copied, 2);
}

// Both positions are taken right after their append, while record_position still names the new
// member. The link is written low byte first: a position of 0x1234 becomes 34 12 00 00. The file
// is closed before it is edited and opened again afterwards.
TEST_F(CopyTest, ACircularChainEndsTheCopyInsteadOfLooping) {
    make_old(1);
    add(old_, "HEAD001");
    append(old_, "first");
    const int32_t first = handle_table[old_ - 1]->record_position;
    append(old_, "second");
    const int32_t second = handle_table[old_ - 1]->record_position;
    kf_close(old_);
    bytes file = read_file("old.fil");
    // The second member's next link (block + 5) leads back to the first.
    for (int i = 0; i < 4; ++i) file[static_cast<size_t>(second + 5 + i)] = static_cast<uint8_t>(first >> (8 * i));
    write_file("old.fil", file);
    old_ = kf_open("old.fil", 0, 0);
    ASSERT_GT(old_, 0);
    new_ = create_and_open("new.fil", {{NUMERIC, 3, 4}}, 1);
    const kfcopy::CopyResult r = copy();
    EXPECT_EQ(r.end, CopyEnd::failed);
    EXPECT_EQ(r.error, KF_E_READ);
    EXPECT_EQ(r.unread_block, -1) << "a chain, not the file-order walk, failed";
}

// Writes that carry the bytes of broken_mark fail, as on a full disk.
std::string broken_mark = "BROKEN";
ssize_t pread_through(int fd, void* buffer, size_t n, off_t position) { return pread(fd, buffer, n, position); }
// Looks at one part at a time, so a mark split across two parts would go unnoticed. The failure
// comes before anything is written, and errno is set because the copy is expected to hand it on as
// system_error.
ssize_t pwritev_unless_broken(int fd, const struct iovec* parts, int count, off_t position) {
    for (int i = 0; i < count; ++i) {
        const std::string_view part(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len);
        if (part.find(broken_mark) != std::string_view::npos) {
            errno = ENOSPC;
            return -1;
        }
    }
    return pwritev(fd, parts, count, position);
}
int fsync_through(int fd) { return fsync(fd); }
const kf_io_ops failing_marked_writes{pread_through, pwritev_unless_broken, fsync_through};

// A write the new file cannot take ends the copy: the record is not
// refused (only a duplicate key refuses one), nothing after it is read, and
// the system's reason comes back with the engine's.
TEST_F(CopyTest, AFailedWriteEndsTheCopyAndNoRecordIsCountedAsRefused) {
    struct Case {
        const char* what;
        const char* broken;  // the record whose write fails
        int64_t copied;      // records and continuations copied before it
    };
    // The copy order is HEAD001, its three parts, NEXT002, the unkeyed record, LAST003. The counts
    // follow from it: 1 + 3 before NEXT002, 1 + 1 before the second part, 1 + 3 + 1 before the
    // unkeyed record. Whole record texts serve as marks, since "BROKEN" alone would match all
    // three.
    for (const Case& c : {Case{"a record", "NEXT002 BROKEN", 1 + 3}, Case{"a continuation", "BROKEN part", 1 + 1},
                          Case{"an unkeyed record", "BROKEN unkeyed", 1 + 3 + 1}}) {
        SCOPED_TRACE(c.what);
        make_old(1);
        add(old_, "HEAD001");
        append(old_, "good part");
        append(old_, "BROKEN part");
        append(old_, "last part");
        add(old_, "NEXT002 BROKEN");
        add_unkeyed(old_, "BROKEN unkeyed");
        add(old_, "LAST003");
        make_new({{NUMERIC, 3, 4}});
        // Set only once both files are ready, because building the old file writes the same marked
        // bytes. It is a global, so it is cleared straight after the copy, before the closes and
        // the next round.
        kf_io_override = &failing_marked_writes;
        broken_mark = c.broken;
        recorder_ = Recorder{};
        const kfcopy::CopyResult r = copy();
        kf_io_override = nullptr;
        EXPECT_EQ(r.end, CopyEnd::failed);
        EXPECT_EQ(r.error, KF_E_WRITE);
        EXPECT_EQ(r.system_error, ENOSPC);
        EXPECT_TRUE(recorder_.refused.empty());
        EXPECT_EQ(r.records_refused, 0);
        EXPECT_EQ(r.records_copied + r.continuations_copied, c.copied);
        kf_close(old_);
        kf_close(new_);
        std::remove("old.fil");
        std::remove("new.fil");
    }
}

// The locked record is already counted when the sync of its mark fails, hence one copied record;
// JONE002 does not follow. The seam is created after the setup so that the failing sync falls
// within the copy.
TEST_F(CopyTest, ALockMarkThatCannotBeMadeDurableEndsTheCopy) {
    make_old();
    add(old_, "SMIT001");
    ASSERT_EQ(kf_lock(old_), 1);
    add(old_, "JONE002");
    make_new({{ALPHABETIC, 4, 0}});
    FaultSeam seam;
    seam.fail_sync = 1;
    const kfcopy::CopyResult r = copy(kfcopy::CopyOptions{.keep_locks = true});
    EXPECT_TRUE(seam.fired);
    EXPECT_EQ(r.end, CopyEnd::failed);
    EXPECT_EQ(r.error, KF_E_SYNC);
    EXPECT_EQ(r.system_error, EIO);
    EXPECT_EQ(r.records_copied, 1);
}

TEST(PercentOf, TruncatesAndNeverOverflows) {
    struct Case {
        int32_t position, length;
        int percent;
    };
    // 21474837 is the smallest position whose product with 100 exceeds INT32_MAX (2147483700
    // against 2147483647), so 32-bit arithmetic would fail there. A length of 0 yields 100 instead
    // of a division by zero.
    for (const Case& c : {Case{0, 100, 0}, Case{99, 100, 99}, Case{100, 100, 100}, Case{1, 3, 33},
                          Case{21474837, 21474838, 99}, Case{INT32_MAX, INT32_MAX, 100}, Case{5, 0, 100}})
        EXPECT_EQ(kfcopy::percent_of(c.position, c.length), c.percent) << c.position << "/" << c.length;
}

class KeyDefinitionsTest : public ScratchDir {};

TEST_F(KeyDefinitionsTest, ReadBackAsTheListTheFileWasMadeWith) {
    // An entry is a key type, then length and offset pairs, then -1. The second key has two
    // segments, 3 bytes at 4 and 2 bytes at 10, and so takes 1 + 2 * 2 + 1 = 6 words, the value
    // entry_words(2) must give.
    const std::vector<int16_t> list = {ALPHABETIC, 4, 0, -1, NUMERIC, 3, 4, 2, 10, -1, ASCII, 1, 0, -1};
    ASSERT_EQ(kf_create("keys.fil", 0, 3, list.data()), 1);
    const int16_t h = kf_open("keys.fil", 0, 0);
    ASSERT_GT(h, 0);
    const std::vector<kfcopy::KeyDefinition> keys = kfcopy::key_definitions(*handle_table[h - 1]);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1], (kfcopy::KeyDefinition{NUMERIC, {{3, 4}, {2, 10}}}));
    EXPECT_EQ(kfcopy::definition_list(keys), list);
    EXPECT_EQ(kfcopy::entry_words(2), 6);
}

}  // namespace
