/*
 * limits_test.cpp - the edges of what a file can be: a file at its 2 GiB
 * size limit (a sparse file cut to just under 2^31 bytes, so the test takes
 * no disk), where every call that would grow it past the limit is refused
 * with KF_E_FILE_LIMIT and writes nothing; and a damaged chain link, through
 * which an append must not write.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "kf_internal.h"
#include "test_files.h"

namespace {

constexpr int32_t limit = INT32_MAX;

// The bytes that hold data in a sparse file: its head and its tail.
struct Sparse {
    bytes head, tail;
    int64_t size = 0;
    bool operator==(const Sparse &o) const { return head == o.head && tail == o.tail && size == o.size; }
};

Sparse snapshot(const char *path, size_t head_length, off_t tail_from) {
    Sparse s;
    int fd = open(path, O_RDONLY);
    EXPECT_GE(fd, 0);
    s.size = lseek(fd, 0, SEEK_END);
    s.head.resize(head_length);
    EXPECT_EQ(pread(fd, s.head.data(), head_length, 0), static_cast<ssize_t>(head_length));
    s.tail.resize(static_cast<size_t>(s.size - tail_from));
    EXPECT_EQ(pread(fd, s.tail.data(), s.tail.size(), tail_from), static_cast<ssize_t>(s.tail.size()));
    close(fd);
    return s;
}

class Limits : public ScratchDir {};

TEST_F(Limits, CallsThatWouldPassTwoGigabytesAreRefusedAndWriteNothing) {
    int16_t h = create_and_open("big", {{ALPHANUMERIC, 8, 0}}, 1);
    ASSERT_EQ(kf_add(h, "A0000000", 8), 1);
    const int32_t content = kf_file_size(h);
    kf_close(h);
    // Everything from here on is appended behind a hole of zeros.
    const off_t hole_end = limit - 40000;
    ASSERT_EQ(truncate("big.fil", hole_end), 0);
    h = kf_open("big", 1, 0);
    ASSERT_GT(h, 0) << kf_error;

    std::string data(32000, 'x');
    auto record = [&](const char *key, size_t n) {
        std::string r = data.substr(0, n);
        memcpy(r.data(), key, 8);
        return r;
    };
    const std::string b = record("B0000000", 9000);
    ASSERT_EQ(kf_add(h, b.data(), 9000), 1) << kf_error;
    // A record deleted while there is room, to be undeleted when there is
    // none: back beside B0000000 it needs seven nodes again.
    ASSERT_EQ(kf_add(h, "B0000001", 8), 1) << kf_error;
    ASSERT_EQ(kf_delete(h, "B0000001"), 1) << kf_error;
    const int32_t deleted = handle_table[h - 1]->record_position;
    // An unkeyed record that leaves exactly `room` bytes below the limit.
    auto leave_room = [&](int32_t room) {
        int32_t block = limit - kf_file_size(h) - room;
        ASSERT_GE(block, 16);
        ASSERT_LE(block, 32000);
        ASSERT_EQ(kf_add_unkeyed(h, data.data(), static_cast<int16_t>(block - 15)), 1) << kf_error;
        ASSERT_EQ(kf_file_size(h), limit - room);
    };
    auto refused = [&](const char *what, auto call) {
        const Sparse before = snapshot("big.fil", static_cast<size_t>(content), hole_end);
        EXPECT_EQ(call(), 0) << what;
        EXPECT_EQ(kf_error, KF_E_FILE_LIMIT) << what;
        EXPECT_EQ(kf_file_size(h), before.size) << what;
        EXPECT_TRUE(snapshot("big.fil", static_cast<size_t>(content), hole_end) == before) << what;
    };

    // The record block fits, the node its key needs (it shares "B") does not.
    leave_room(9015 + 100);
    const std::string b1 = record("B0000001", 9000);
    refused("add needing a node", [&] { return kf_add(h, b1.data(), 9000); });

    leave_room(9014);  // one byte short of a block of 9000 data bytes
    const std::string c = record("C0000000", 9000);
    refused("add", [&] { return kf_add(h, c.data(), 9000); });
    refused("unkeyed add", [&] { return kf_add_unkeyed(h, data.data(), 9000); });
    char buffer[9000];
    ASSERT_EQ(kf_find(h, buffer, "A0000000"), 8);
    refused("continuation", [&] { return kf_append_continuation(h, data.data(), 9000); });
    const std::string a_grown = record("A0000000", 9000);
    refused("grown rewrite", [&] { return kf_rewrite(h, a_grown.data(), 9000); });

    // A block that ends on the last position the format can name fits.
    const std::string d = record("D0000000", 8999);
    ASSERT_EQ(kf_add(h, d.data(), 8999), 1) << kf_error;
    EXPECT_EQ(kf_file_size(h), limit);
    refused("add to a full file", [&] { return kf_add_unkeyed(h, "z", 1); });
    // Walked to backwards (the hole before the first appended block is no block).
    std::string walked(32768, '\0');
    int16_t n = kf_last_physical(h, walked.data());
    while (n != 0 && handle_table[h - 1]->record_position != deleted) n = kf_prev_physical(h, walked.data());
    ASSERT_EQ(n, -8);
    refused("undelete needing nodes", [&] { return kf_undelete(h, "B0000001"); });

    kf_close(h);
    h = kf_open("big", 1, 0);
    ASSERT_GT(h, 0) << kf_error;
    EXPECT_EQ(kf_file_size(h), limit);
    for (const char *key : {"A0000000", "B0000000", "D0000000"}) EXPECT_GT(kf_find(h, buffer, key), 0) << key;
    EXPECT_EQ(kf_find(h, buffer, "C0000000"), 0);
    EXPECT_EQ(kf_error, KF_E_NOT_FOUND);
}

// A head record whose next_link was damaged to point anywhere but at a
// record block: appending a continuation writes nothing, not even the new
// block, and says the file is damaged.
// A file longer than any keyed file can be (grown by something else) is
// refused at open with the code that says so, for reading and for writing.
TEST_F(Limits, AFileLongerThanTheFormatAllowsIsRefusedWith63) {
    int16_t h = create_and_open("huge", {{ALPHANUMERIC, 8, 0}});
    ASSERT_EQ(kf_add(h, "A0000000", 8), 1);
    kf_close(h);
    ASSERT_EQ(truncate("huge.fil", off_t{limit} + 1), 0);
    for (int16_t writable : {0, 1}) {
        EXPECT_EQ(kf_open("huge", writable, 0), 0);
        EXPECT_EQ(kf_error, KF_E_FILE_LIMIT) << "writable " << writable;
    }
    ASSERT_EQ(truncate("huge.fil", limit), 0);
    h = kf_open("huge", 0, 0);
    EXPECT_GT(h, 0) << "the longest file a position can reach opens: " << kf_error;
    kf_close(h);
}

TEST_F(Limits, AppendThroughADamagedLinkWritesNothing) {
    int16_t h = create_and_open("chain", {{ALPHABETIC, 4, 0}}, 1);
    ASSERT_EQ(kf_add(h, "ADAM", 4), 1);
    const int32_t head = handle_table[h - 1]->record_position;
    ASSERT_EQ(kf_append_continuation(h, "more", 4), 1);
    const int32_t continuation = handle_table[h - 1]->record_position;
    const int32_t root = handle_table[h - 1]->data_start - kf_format::node_block_length(kf_format::slots_by_type[ALPHABETIC]);
    kf_close(h);
    const bytes sound = read_file("chain.fil");
    ASSERT_EQ(le32(sound, static_cast<size_t>(head + kf_format::next_link_offset)), continuation);

    const struct {
        const char *what;
        int32_t link;
    } damage[] = {
        {"1 GiB past the end", 1 << 30},
        {"into the key definition table", kf_format::key_table_offset},
        {"into the root node", root},
        {"into the middle of the continuation", continuation + 3},
        {"negative", -5},
    };
    for (const auto &c : damage) {
        bytes damaged = sound;
        kf_format::put32(damaged.data() + head + kf_format::next_link_offset, c.link);
        write_file("chain.fil", damaged);
        h = kf_open("chain", 1, 0);
        ASSERT_GT(h, 0) << c.what;
        char buffer[16];
        ASSERT_EQ(kf_find(h, buffer, "ADAM"), 4) << c.what;
        EXPECT_EQ(kf_append_continuation(h, "next", 4), 0) << c.what;
        EXPECT_EQ(kf_error, KF_E_READ) << c.what;
        kf_close(h);
        EXPECT_EQ(read_file("chain.fil"), damaged) << c.what;
    }
}

}  // namespace
