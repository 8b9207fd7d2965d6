/*
 * store_test.cpp - handles, create/open/close/commit/select key, the record
 * store (unkeyed adds, continuation chains, locks, read limit, counts) and the
 * physical walks, against the exact bytes the format lays down.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "io_seam.h"
#include "kf_internal.h"
#include "other_user.h"
#include "test_files.h"

namespace {

using Store = ScratchDir;

TEST_F(Store, InvalidHandlesGiveError9AndTouchNoFile) {
    int16_t h = create_and_open("a", {{ALPHABETIC, 10, 0}});
    bytes before = read_file("a.fil");
    kf_close(h);
    char buffer[64];
    // Zero, a negative number, a number no open has given out, and a handle that was good until
    // the close above: a closed handle must fail just like one that never existed.
    for (int16_t bad : {int16_t(0), int16_t(-3), int16_t(7), h}) {
        kf_error = 0;
        EXPECT_EQ(kf_first_physical(bad, buffer), 0);
        EXPECT_EQ(kf_error, KF_E_BAD_HANDLE);
        EXPECT_EQ(kf_add_unkeyed(bad, "x", 1), 0);
        EXPECT_EQ(kf_error, KF_E_BAD_HANDLE);
        EXPECT_EQ(kf_file_size(bad), 0);
        EXPECT_EQ(kf_count_records(bad, 0), 0);
        for (auto read : {kf_next_physical, kf_last_physical, kf_prev_physical, kf_next_continuation,
                          kf_prev_continuation}) {
            kf_error = 0;
            EXPECT_EQ(read(bad, buffer), 0);
            EXPECT_EQ(kf_error, KF_E_BAD_HANDLE);
        }
    }
    EXPECT_EQ(read_file("a.fil"), before);
}

TEST_F(Store, OpenTakesTheLowestEmptySlotAndValidationClearsTheError) {
    auto keys = key_list({{ALPHABETIC, 10, 0}});
    ASSERT_EQ(kf_create("a", 0, 1, keys.data()), 1);
    int16_t h1 = kf_open("a", 1, 0), h2 = kf_open("a", 1, 0), h3 = kf_open("a", 1, 0);
    EXPECT_EQ(h1, 1);
    EXPECT_EQ(h2, 2);
    EXPECT_EQ(h3, 3);
    // Closing the middle handle leaves a hole at 2, which the next open fills instead of taking 4,
    // so the table stays at three entries.
    EXPECT_EQ(kf_close(h2), 1);
    EXPECT_EQ(kf_open("a", 1, 0), 2);
    EXPECT_EQ(handle_table_size, 3);
    // This failure is there to leave a code behind: the valid call after it must reset kf_error to
    // 0.
    kf_close(99);
    EXPECT_EQ(kf_error, KF_E_BAD_HANDLE);
    EXPECT_EQ(kf_file_size(h1), 139);
    EXPECT_EQ(kf_error, 0);
}

// The sizes add up as 6 bytes of header, a 10-byte key table and, at 16, the root node: the byte
// '0', 120 zero bytes and a 2-byte length. That length counts the whole node, 1 + 120 + 2 = 123,
// and 16 + 123 = 139.
TEST_F(Store, CreateWritesThe139ByteFile) {
    auto keys = key_list({{ALPHABETIC, 10, 0}});
    ASSERT_EQ(kf_create("one", 0, 1, keys.data()), 1);
    bytes b = read_file("one.fil");
    ASSERT_EQ(b.size(), 139u);
    EXPECT_EQ(b[0], 'R');
    EXPECT_EQ(b[1], 'V');
    EXPECT_EQ(le16(b, 2), 1);
    EXPECT_EQ(le16(b, 4), 10);
    const int16_t table[] = {16, 0, 1, 10, 0};
    for (int i = 0; i < 5; i++) EXPECT_EQ(le16(b, 6 + 2 * i), table[i]) << i;
    EXPECT_EQ(b[16], '0');
    for (int i = 17; i < 137; i++) ASSERT_EQ(b[i], 0) << i;
    EXPECT_EQ(le16(b, 137), 123);
    int16_t h = kf_open("one", 1, 0);
    EXPECT_EQ(handle_table[h - 1]->data_start, 139);
    EXPECT_EQ(handle_table[h - 1]->min_record_length, 10);
}

TEST_F(Store, PrefixedFileAndItsFirstRecordBlock) {
    int16_t h = create_and_open("pre", {{ALPHABETIC, 10, 0}}, 2);
    EXPECT_EQ(handle_table[h - 1]->prefix_length, 8);
    char data[20];
    for (int i = 0; i < 20; i++) data[i] = static_cast<char>('A' + i);
    ASSERT_EQ(kf_add(h, data, 20), 1);
    // The block is a status byte, the 8-byte prefix, data length and spare length of 2 bytes each,
    // the data, and the block length in the last 2 bytes: 1 + 8 + 2 + 2 + 20 + 2 = 35.
    bytes b = read_file("pre.fil");
    ASSERT_EQ(b.size(), 139u + 35u);
    EXPECT_EQ(b[0], 'S');
    EXPECT_EQ(b[139], 0x00);
    for (int i = 140; i < 148; i++) EXPECT_EQ(b[i], 0);
    EXPECT_EQ(le16(b, 148), 20);
    EXPECT_EQ(le16(b, 150), 0);
    EXPECT_EQ(std::memcmp(&b[152], data, 20), 0);
    EXPECT_EQ(le16(b, 172), 35);
}

TEST_F(Store, DefaultExtensionRule) {
    auto keys = key_list({{NUMERIC, 3, 0}});
    const struct { const char *given, *made; } cases[] = {
        {"MYDATA", "MYDATA.fil"}, {"MYDATA.DAT", "MYDATA.DAT"}, {"MYDATA.", "MYDATA."}};
    // A dot in the given name, even as its last character, keeps ".fil" from being added. The
    // handle must hold the completed name.
    for (auto &c : cases) {
        ASSERT_EQ(kf_create(c.given, 0, 1, keys.data()), 1) << c.given;
        EXPECT_TRUE(file_exists(c.made)) << c.made;
        int16_t h = kf_open(c.given, 0, 0);
        ASSERT_GT(h, 0);
        EXPECT_STREQ(handle_table[h - 1]->path, c.made);
        kf_close(h);
    }
    // 55 characters and ".fil" make 59, which fits; one more is refused, never cut.
    std::string fits(55, 'n'), too_long(56, 'n');
    EXPECT_EQ(kf_create(fits.c_str(), 0, 1, keys.data()), 1);
    EXPECT_EQ(kf_create(too_long.c_str(), 0, 1, keys.data()), 0);
    EXPECT_EQ(kf_error, KF_E_ACCESS);
    EXPECT_FALSE(file_exists(too_long + ".fil"));
    EXPECT_EQ(kf_open(too_long.c_str(), 0, 0), 0);
    EXPECT_EQ(kf_error, KF_E_CANT_OPEN);
}

TEST_F(Store, CreateRefusesBadDefinitionsBeforeTouchingAnyFile) {
    // The count is passed apart from the list, so 0 and 11 are refused although the parts listed
    // are well formed. The last case starts at 32760 and is 10 long, so it ends at 32770, beyond
    // the 32767 a signed 16-bit number can hold.
    const struct {
        std::vector<int16_t> list;
        int16_t count;
    } cases[] = {
        {key_list({{0, 5, 0}}), 0},
        {key_list({{0, 5, 0}, {0, 5, 0}, {0, 5, 0}, {0, 5, 0}, {0, 5, 0}, {0, 5, 0}, {0, 5, 0}, {0, 5, 0}, {0, 5, 0}, {0, 5, 0}, {0, 5, 0}}), 11},
        {key_list({{0, 5, 0}, {4, 5, 0}}), 2},   // type 4
        {key_list({{0, 0, 0}}), 1},              // length 0
        {key_list({{0, 5, -2}}), 1},             // negative start
        {key_list({{3, 10, 32760}}), 1},         // a part no block can hold
    };
    for (auto &c : cases) {
        kf_error = 0;
        EXPECT_EQ(kf_create("bad", 0, c.count, c.list.data()), 0);
        EXPECT_EQ(kf_error, KF_E_BAD_KEY_LIST);
        EXPECT_FALSE(file_exists("bad.fil"));
    }
}

TEST_F(Store, CreateNeverOverwrites) {
    write_file("old.fil", {'k', 'e', 'e', 'p'});
    auto keys = key_list({{0, 5, 0}});
    EXPECT_EQ(kf_create("old", 0, 1, keys.data()), 0);
    EXPECT_EQ(kf_error, KF_E_EXISTS);
    EXPECT_EQ(read_file("old.fil"), (bytes{'k', 'e', 'e', 'p'}));
}

// An existing file is in the way whatever this user may do with it or with
// its directory; as root everything may be written, so a child that has
// given up root tries it.
TEST_F(Store, CreateOnAFileThisUserMayNotWriteSaysItExists) {
    write_file("readonly.fil", {'k', 'e', 'e', 'p'});
    chmod("readonly.fil", 0444);
    write_file("private.fil", {'k', 'e', 'e', 'p'});
    chmod("private.fil", 0600);
    mkdir("closed", 0755);
    write_file("closed/inside.fil", {'k', 'e', 'e', 'p'});
    chmod("closed", 0555);  // not even its owner may make files there
    // The other user must be able to enter the scratch folder and make files in it; otherwise the
    // folder, not the file's mode, could be what refuses the create.
    chmod(".", 0777);
    pid_t child = fork();
    // The child reports by exit status alone, since a failed gtest assertion in it would not reach
    // the parent, and leaves with _exit so that it runs none of the parent's exit handlers.
    if (child == 0) {
        if (geteuid() == 0 && !become_other_user()) _exit(90);
        auto keys = key_list({{0, 5, 0}});
        const struct {
            const char *name;
            int16_t error;
        } cases[] = {
            {"readonly", KF_E_EXISTS},       // may only be read
            {"private", KF_E_EXISTS},        // may not even be read (when root made it)
            {"closed/inside", KF_E_EXISTS},  // in a directory this user may not write
            {"closed/new", KF_E_ACCESS},     // there a new file cannot be made
        };
        int status = 0;
        for (const auto &c : cases) {
            // Counted before the check, so that the exit status names the failed case from 1 to 4
            // and 0 is left for success.
            status++;
            if (kf_create(c.name, 0, 1, keys.data()) != 0 || kf_error != c.error) _exit(status);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // This comes before the assertions because a failed ASSERT or a skip returns from the test at
    // once.
    chmod("closed", 0755);  // so that the scratch folder can go
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 90) GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "case " << WEXITSTATUS(status) << " failed";
    for (const char *name : {"readonly.fil", "private.fil", "closed/inside.fil"})
        EXPECT_EQ(read_file(name), (bytes{'k', 'e', 'e', 'p'})) << name;
    EXPECT_FALSE(file_exists("closed/new.fil"));
}

TEST_F(Store, OpenRefusals) {
    write_file("empty.fil", {});
    // 200 bytes are more than the 139 of a real one-key file, so this one is refused for its
    // signature and not for being short.
    write_file("other.fil", bytes(200, 'x'));
    auto keys = key_list({{0, 5, 0}, {1, 3, 0}});
    ASSERT_EQ(kf_create("two", 0, 2, keys.data()), 1);
    const struct { const char *name; int16_t key, error; } cases[] = {
        {"empty", 0, KF_E_EMPTY_FILE}, {"other", 0, KF_E_NOT_KEYED_FILE}, {"two", 2, KF_E_KEY_NUMBER},
        {"two", -1, KF_E_KEY_NUMBER},  {"missing", 0, KF_E_CANT_OPEN}};
    for (auto &c : cases) {
        EXPECT_EQ(kf_open(c.name, 0, c.key), 0) << c.name;
        EXPECT_EQ(kf_error, c.error) << c.name;
    }
    EXPECT_EQ(kf_open("two", 0, 1), 1);  // every refusal left the slot free
}

TEST_F(Store, SecondVariantSignaturesOpenLikeTheFirst) {
    for (char first : {'R', 'S'}) {
        auto keys = key_list({{0, 5, 0}});
        ASSERT_EQ(kf_create("v", first == 'S', 1, keys.data()), 1);
        bytes b = read_file("v.fil");
        b[1] = 'W';
        write_file("v.fil", b);
        int16_t h = kf_open("v", 1, 0);
        ASSERT_GT(h, 0);
        EXPECT_EQ(handle_table[h - 1]->prefix_length, first == 'S' ? 8 : 0);
        EXPECT_EQ(kf_add(h, "HELLO", 5), 1);
        char buf[16];
        EXPECT_EQ(kf_find(h, buf, "hello"), 5);
        kf_close(h);
        // kf_create never overwrites, so the file must go before the second round makes it again.
        unlink("v.fil");
    }
}

TEST_F(Store, ReadOnlyOpenRefusesWrites) {
    int16_t h = create_and_open("ro", {{0, 5, 0}});
    ASSERT_EQ(kf_add_unkeyed(h, "abc", 3), 1);
    kf_close(h);
    // The second argument 0 asks for reading only. The refusals below come from how this handle
    // was opened, as the file itself may be written.
    h = kf_open("ro", 0, 0);
    EXPECT_EQ(kf_add(h, "ABCDE", 5), 0);
    EXPECT_EQ(kf_error, KF_E_READ_ONLY);
    EXPECT_EQ(kf_add_unkeyed(h, "ABCDE", 5), 0);
    EXPECT_EQ(kf_error, KF_E_READ_ONLY);
    // Locks do not ask for write permission.
    char buf[16];
    ASSERT_EQ(kf_first_physical(h, buf), 3);
    EXPECT_EQ(kf_lock(h), 1);
    // The lock is looked up on disk, not in the handle: the block starts at 139 with its status
    // byte, so the lock was written through a handle that refuses adds.
    bytes b = read_file("ro.fil");
    EXPECT_EQ(b[139], 0x03);
}

// As root every file may be written, so the file only this user may read is
// tried in a child that has given up root.
TEST_F(Store, FileThisUserMayOnlyReadOpensReadOnly) {
    int16_t h = create_and_open("page", {{0, 5, 0}});
    ASSERT_EQ(kf_add(h, "INTRO", 5), 1);
    kf_close(h);
    chmod("page.fil", 0444);
    chmod(".", 0755);
    bytes before = read_file("page.fil");
    pid_t child = fork();
    if (child == 0) {
        // Root reads and writes whatever the mode says: it becomes nobody.
        if (geteuid() == 0 && !become_other_user()) _exit(90);
        char buf[16];
        // Asking to write must fail outright and not fall back to a read-only handle. Exit
        // statuses 1 to 6 tell the parent which step went wrong.
        if (kf_open("page", 1, 0) != 0 || kf_error != KF_E_ACCESS) _exit(1);
        int16_t r = kf_open("page", 0, 0);
        if (r <= 0) _exit(2);
        if (kf_find(r, buf, "INTRO") != 5) _exit(3);
        if (kf_lock(r) != 0 || kf_error != KF_E_READ_ONLY) _exit(4);
        if (kf_unlock(r) != 0 || kf_error != KF_E_READ_ONLY) _exit(5);
        // A lock that could not be written must leave no trace in the status held in memory
        // either.
        if (handle_table[r - 1]->status != 0) _exit(6);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 90) GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file("page.fil"), before);
}

// The system calls of kf_create and kf_open go through the seam too: each
// refused once gives its code and leaves no file, handle or descriptor.
namespace seam_calls {
// Each value but `none` names one call to refuse. header_read and table_read are the first and
// second read of a kf_open, told apart only by the `reads` counter, which must be zeroed before
// each case.
enum Call { none, open_call, write_call, fstat_call, header_read, table_read };
Call failing = none;
// Only a refused open has its errno chosen per case, because kf_open answers ENOENT with
// KF_E_CANT_OPEN and EACCES with KF_E_ACCESS.
int open_errno = 0;
int opens = 0, closes = 0, reads = 0;
const kf_io_ops refusing = {
    [](int fd, void *b, size_t n, off_t p) -> ssize_t {
        ++reads;
        if ((failing == header_read && reads == 1) || (failing == table_read && reads == 2)) {
            errno = EIO;
            return -1;
        }
        return pread(fd, b, n, p);
    },
    [](int fd, const iovec *v, int c, off_t p) -> ssize_t {
        if (failing == write_call) {
            errno = ENOSPC;
            return -1;
        }
        return pwritev(fd, v, c, p);
    },
    [](int fd) { return fdatasync(fd); },
    [](const char *path, int flags, mode_t mode) {
        if (failing == open_call) {
            errno = open_errno;
            return -1;
        }
        int fd = open(path, flags, mode);
        // An open that fails gives no descriptor and is not counted, so `opens` and `closes` must
        // match even when the open itself is refused.
        if (fd >= 0) ++opens;
        return fd;
    },
    [](int fd) {
        ++closes;
        return close(fd);
    },
    [](int fd, struct stat *st) {
        if (failing == fstat_call) {
            errno = EIO;
            return -1;
        }
        return fstat(fd, st);
    },
};
}  // namespace seam_calls

TEST_F(Store, CreateAndOpenMakeTheirSystemCallsThroughTheSeam) {
    using namespace seam_calls;
    auto keys = key_list({{0, 5, 0}});
    ASSERT_EQ(kf_create("there", 0, 1, keys.data()), 1);
    const bytes there = read_file("there.fil");
    const struct {
        Call call;
        int err;
        bool create;
        int16_t code;
    } cases[] = {
        {open_call, EACCES, true, KF_E_ACCESS},    {write_call, 0, true, KF_E_WRITE},
        {open_call, ENOENT, false, KF_E_CANT_OPEN}, {open_call, EACCES, false, KF_E_ACCESS},
        {fstat_call, 0, false, KF_E_CANT_OPEN},    {header_read, 0, false, KF_E_NOT_KEYED_FILE},
        {table_read, 0, false, KF_E_KEY_TABLE},
    };
    kf_io_override = &refusing;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.call) + (c.create ? " in kf_create" : " in kf_open"));
        failing = c.call;
        open_errno = c.err;
        opens = closes = reads = 0;
        if (c.create) {
            EXPECT_EQ(kf_create("new", 0, 1, keys.data()), 0);
            // For write_call the open has already made the file when the write fails, so kf_create
            // must remove it again.
            EXPECT_FALSE(file_exists("new.fil"));
        } else {
            EXPECT_EQ(kf_open("there", 1, 0), 0);
        }
        EXPECT_EQ(kf_error, c.code);
        EXPECT_EQ(opens, closes) << "every descriptor opened is closed";
        // No handle is open at this point of the test, so every slot must be null: a failed open
        // may not keep the slot it took.
        for (int16_t h = 1; h <= handle_table_size; h++) EXPECT_EQ(handle_table[h - 1], nullptr);
    }
    // Without a refusal the same calls work, each open closed again.
    failing = none;
    opens = closes = 0;
    ASSERT_EQ(kf_create("new", 0, 1, keys.data()), 1);
    int16_t h = kf_open("new", 1, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(kf_close(h), 1);
    // One open belongs to kf_create and one to kf_open, so kf_create must close its own
    // descriptor.
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(closes, 2);
    kf_io_override = nullptr;
    EXPECT_EQ(read_file("there.fil"), there);
}

TEST_F(Store, SelectKeyResetsThePositionOnlyForAnotherKey) {
    int16_t h = create_and_open("sel", {{0, 5, 0}, {1, 3, 5}});
    kf_handle_record &f = *handle_table[h - 1];
    // 7 and -1234 are marks that no reset would give: if they survive a select, the position was
    // kept.
    f.current_digit = 7;
    f.node_position = -1234;
    EXPECT_EQ(kf_select_key(h, 0), 1);
    EXPECT_EQ(f.current_digit, 7);
    EXPECT_EQ(kf_select_key(h, 1), 1);
    EXPECT_EQ(kf_select_key(h, 0), 1);
    EXPECT_EQ(f.current_digit, 0);
    // The node position is the file offset with its sign turned: 6 bytes of header and two 10-byte
    // table entries put the first root at 26.
    EXPECT_EQ(f.node_position, -26);  // key 0's root follows the 20-byte table
    EXPECT_EQ(kf_select_key(h, 2), 0);
    EXPECT_EQ(kf_error, KF_E_KEY_NUMBER);
    EXPECT_EQ(f.current_key, 0);
}

const kf_io_ops failing_sync = {
    [](int fd, void *b, size_t n, off_t p) { return pread(fd, b, n, p); },
    [](int fd, const iovec *v, int c, off_t p) { return pwritev(fd, v, c, p); },
    [](int) { errno = EIO; return -1; },
};

TEST_F(Store, CommitReportsAFailedSync) {
    int16_t h = create_and_open("c", {{0, 5, 0}});
    EXPECT_EQ(kf_commit(h), 1);
    EXPECT_EQ(kf_add(h, "ABCDE", 5), 1);
    kf_io_override = &failing_sync;
    EXPECT_EQ(kf_commit(h), 0);
    EXPECT_EQ(kf_error, KF_E_SYNC);
    // kf_lock fails with the sync's code too, so a lock is not reported as taken when its sync
    // fails.
    EXPECT_EQ(kf_lock(h), 0);
    EXPECT_EQ(kf_error, KF_E_SYNC);
    kf_io_override = nullptr;
    // The failed sync takes nothing back: the record is still found by its key.
    char buf[8];
    EXPECT_EQ(kf_find(h, buf, "ABCDE"), 5);
}

TEST_F(Store, UnkeyedAddAndOversizedData) {
    for (int16_t prefix : {0, 1}) {
        std::string name = prefix ? "u1" : "u0";
        int16_t h = create_and_open(name.c_str(), {{0, 5, 0}}, prefix);
        EXPECT_EQ(kf_add_unkeyed(h, "z", 1), 1);
        // One data byte costs 8 bytes in the file: 1 status, 2 data length, 2 spare length, 1 data
        // and 2 block length. The prefix adds 8 more.
        EXPECT_EQ(kf_file_size(h), 139 + 8 + 8 * prefix);
        EXPECT_EQ(kf_add_unkeyed(h, "z", 0), 0);
        EXPECT_EQ(kf_error, KF_E_BAD_LENGTH);
        std::vector<char> big(32767, 'q');
        // The whole block may be at most 32767 bytes, the largest signed 16-bit number. Seven
        // bytes of overhead leave 32760 for data, and the prefix lowers that to 32752; one byte
        // more is refused by both kinds of add.
        int16_t most = static_cast<int16_t>(32767 - 7 - 8 * prefix);
        EXPECT_EQ(kf_add_unkeyed(h, big.data(), static_cast<int16_t>(most + 1)), 0);
        EXPECT_EQ(kf_error, KF_E_BAD_LENGTH);
        EXPECT_EQ(kf_add(h, big.data(), static_cast<int16_t>(most + 1)), 0);
        EXPECT_EQ(kf_error, KF_E_BAD_LENGTH);
        EXPECT_EQ(kf_add_unkeyed(h, big.data(), most), 1);
        std::vector<char> back(32767);
        ASSERT_EQ(kf_first_physical(h, back.data()), 1);
        EXPECT_EQ(back[0], 'z');
        EXPECT_EQ(kf_next_physical(h, back.data()), most);
        EXPECT_EQ(kf_next_physical(h, back.data()), 0);
        EXPECT_EQ(kf_error, KF_E_END_OF_FILE);
    }
}

// Reads the chain from the head at `head` with the continuation walk.
std::string chain_from(int16_t h, int32_t head) {
    char buf[64];
    handle_table[h - 1]->record_position = head;
    // A status left over from the record that was current before must not count for this one: the
    // continuation walk refuses when the current record is deleted.
    handle_table[h - 1]->status = 0;
    read_current_record(buf);  // takes the head's own links
    std::string order(1, buf[0]);
    while (kf_next_continuation(h, buf) > 0) order += buf[0];
    return order;
}

TEST_F(Store, ContinuationChainsInsertBehindTheCurrentRecord) {
    int16_t h = create_and_open("ch", {{0, 1, 0}}, 1);
    kf_handle_record &f = *handle_table[h - 1];
    ASSERT_EQ(kf_add(h, "A", 1), 1);
    // Each append makes the new record current, so C lands behind B and not behind A, and the
    // positions must be copied before the next call moves them.
    int32_t a = f.record_position;
    ASSERT_EQ(kf_append_continuation(h, "B", 1), 1);
    int32_t b = f.record_position;
    ASSERT_EQ(kf_append_continuation(h, "C", 1), 1);
    EXPECT_EQ(chain_from(h, a), "ABC");
    char buf[8];
    // With A current again, D goes between A and B, which means that B's back link has to change
    // as well as A's forward link.
    ASSERT_EQ(kf_find(h, buf, "A"), 1);
    ASSERT_EQ(kf_append_continuation(h, "D", 1), 1);
    int32_t d = f.record_position;
    EXPECT_EQ(chain_from(h, a), "ADBC");
    EXPECT_EQ(le32(read_file("ch.fil"), static_cast<size_t>(b) + 1), d);  // B's prev_link names D
    // The chain's end, and back from the first continuation to its head.
    f.record_position = d;
    read_current_record(buf);
    EXPECT_EQ(kf_prev_continuation(h, buf), 1);
    EXPECT_EQ(buf[0], 'A');
    // A is the head, so nothing comes before it. A return of 0 with kf_error 0 marks the end of a
    // chain, as distinct from a failure.
    EXPECT_EQ(kf_prev_continuation(h, buf), 0);
    EXPECT_EQ(kf_error, 0);
}

TEST_F(Store, ContinuationRefusals) {
    int16_t h = create_and_open("np", {{0, 1, 0}});
    char buf[8];
    // This file has no prefix either, yet the code is KF_E_NO_CURRENT: the missing record is
    // noticed before the missing prefix.
    EXPECT_EQ(kf_append_continuation(h, "B", 1), 0);
    EXPECT_EQ(kf_error, KF_E_NO_CURRENT);
    ASSERT_EQ(kf_add(h, "A", 1), 1);
    EXPECT_EQ(kf_append_continuation(h, "B", 1), 0);
    EXPECT_EQ(kf_error, KF_E_NO_PREFIX);
    EXPECT_EQ(kf_next_continuation(h, buf), 0);
    EXPECT_EQ(kf_error, KF_E_NO_PREFIX);
    kf_close(h);
    h = create_and_open("wp", {{0, 1, 0}}, 1);
    ASSERT_EQ(kf_add(h, "A", 1), 1);
    EXPECT_EQ(kf_append_continuation(h, "B", 0), 0);
    EXPECT_EQ(kf_error, KF_E_BAD_LENGTH);
    EXPECT_EQ(kf_next_continuation(h, buf), 0);
    EXPECT_EQ(kf_error, 0);
    ASSERT_EQ(kf_delete(h, "A\0"), 1);
    // The deleted record stays current, which is why the code is KF_E_DELETED and not
    // KF_E_NO_CURRENT.
    EXPECT_EQ(kf_append_continuation(h, "B", 1), 0);
    EXPECT_EQ(kf_error, KF_E_DELETED);
    EXPECT_EQ(kf_next_continuation(h, buf), 0);
    EXPECT_EQ(kf_error, KF_E_DELETED);
}

// Walks the whole file both ways and checks that they meet the same record
// blocks in reverse orders, with deleted ones negated.
TEST_F(Store, PhysicalWalksMeetEveryBlockOnceBothWays) {
    int16_t h = create_and_open("walk", {{0, 4, 0}, {1, 2, 4}}, 1);
    char buf[128];
    const char *records[] = {"ABCD12", "ABCE13", "ABDD14", "XYZW15", "XYZZ16"};
    for (const char *r : records) ASSERT_EQ(kf_add(h, r, 6), 1);
    ASSERT_EQ(kf_append_continuation(h, "continued", 9), 1);
    ASSERT_EQ(kf_find(h, buf, "ABCE"), 6);
    ASSERT_EQ(kf_delete(h, buf), 1);
    ASSERT_EQ(kf_find(h, buf, "ABDD"), 6);
    // 29 bytes do not fit the block made for 6, so the old block is marked deleted and a new one
    // goes to the end of the file, behind the continuation.
    ASSERT_EQ(kf_rewrite(h, "ABDD14 and a good deal longer", 29), 29);
    ASSERT_EQ(kf_find(h, buf, "XYZW"), 6);
    // The second key covers bytes 4 and 5, so no keyed record may be shorter than 6. The padded
    // record fits its old block and stays where it is.
    ASSERT_EQ(kf_rewrite(h, "XYZW1", 5), 6);  // short: a zero byte is added
    ASSERT_EQ(kf_add_unkeyed(h, "loose", 5), 1);

    std::vector<int> forward, backward;
    // Deleted blocks come back as negative lengths, so both loops must end on 0 and not on the
    // first value below 1.
    for (int16_t n = kf_first_physical(h, buf); n != 0; n = kf_next_physical(h, buf)) forward.push_back(n);
    EXPECT_EQ(kf_error, KF_E_END_OF_FILE);
    EXPECT_EQ(kf_next_physical(h, buf), 0);
    EXPECT_EQ(kf_error, KF_E_END_OF_FILE);
    for (int16_t n = kf_last_physical(h, buf); n != 0; n = kf_prev_physical(h, buf)) backward.push_back(n);
    EXPECT_EQ(kf_error, KF_E_START_OF_FILE);
    // In file order these are ABCD, the deleted ABCE, the old ABDD block, XYZW, XYZZ, its
    // continuation, the moved ABDD and the unkeyed record.
    EXPECT_EQ(forward, (std::vector<int>{6, -6, -6, 6, 6, 9, 29, 5}));
    EXPECT_EQ(std::vector<int>(backward.rbegin(), backward.rend()), forward);
    // 0 counts all eight blocks, 1 the six live ones and -1 the two deleted ones.
    EXPECT_EQ(kf_count_records(h, 0), 8);
    EXPECT_EQ(kf_count_records(h, 1), 6);
    EXPECT_EQ(kf_count_records(h, -1), 2);
}

TEST_F(Store, RewriteInPlaceKeepsTheBlockAndMovesTheDifferenceToSpare) {
    int16_t h = create_and_open("rw", {{0, 4, 0}});
    std::string thirty(30, 'x');
    thirty.replace(0, 4, "KEYS");
    ASSERT_EQ(kf_add(h, thirty.data(), 30), 1);
    ASSERT_EQ(kf_rewrite(h, "KEYS and twenty bytes", 20), 20);
    bytes b = read_file("rw.fil");
    // Without a prefix the data length follows the status byte directly, at 139 + 1, and the spare
    // length comes next. 20 + 10 still makes the 30 bytes of room, so the block length at the end
    // stays 30 + 7 = 37.
    EXPECT_EQ(le16(b, 140), 20);
    EXPECT_EQ(le16(b, 142), 10);
    EXPECT_EQ(le16(b, 139 + 37 - 2), 37);
    // Growing back uses up the spare bytes, so the record does not move and the file keeps its
    // size.
    ASSERT_EQ(kf_rewrite(h, thirty.data(), 30), 30);
    EXPECT_EQ(kf_file_size(h), 139 + 37);
}

TEST_F(Store, ReadLimit) {
    int16_t h = create_and_open("lim", {{0, 10, 0}});
    std::string thirty = "ABCDEFGHIJ" + std::string(20, 'z');
    ASSERT_EQ(kf_add(h, thirty.data(), 30), 1);
    // The key takes bytes 0 to 9, so a limit of 9 would cut it short; 10 is the lowest positive
    // limit this file accepts.
    EXPECT_EQ(kf_set_read_limit(h, 9), 0);
    EXPECT_EQ(kf_error, KF_E_BAD_LENGTH);
    EXPECT_EQ(kf_set_read_limit(h, -1), 0);
    EXPECT_EQ(kf_set_read_limit(h, 10), 10);
    char buf[40];
    std::memset(buf, '#', sizeof buf);
    // The return is the record's full length, 30, though only 10 bytes are copied. The '#' left at
    // index 10 shows where the copy stopped, so a caller may not take the return as the count of
    // bytes filled.
    EXPECT_EQ(kf_first_physical(h, buf), 30);
    EXPECT_EQ(std::string(buf, 11), "ABCDEFGHIJ#");
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(kf_find(h, buf, "abcdefghij"), 30);
    EXPECT_EQ(buf[10], '#');
    // Zero is accepted although it lies below the minimum, and the call answers 10, not 0.
    EXPECT_EQ(kf_set_read_limit(h, 0), 10);
}

TEST_F(Store, NextPhysicalWithNoBlockReadYetStartsAtTheRecordArea) {
    int16_t h = create_and_open("np0", {{0, 1, 0}});
    ASSERT_EQ(kf_add(h, "A", 1), 1);
    ASSERT_EQ(kf_add(h, "B", 1), 1);
    char buf[8];
    // The adds made their records current but read no block, so the walk begins with A instead of
    // going on behind B.
    EXPECT_EQ(kf_next_physical(h, buf), 1);
    EXPECT_EQ(buf[0], 'A');
}

}  // namespace
