/*
 * view_store_test.cpp - writes that the system refuses while the engine
 * stores into its view of the file. A file system with no room left cannot
 * give a page to a store into a hole of the file: the call fails with
 * KF_E_WRITE, the change taken back, the file byte for byte as before and
 * the handle usable. A file cut short by another descriptor between a find
 * and the change fails the change with KF_E_READ and is left as it was cut.
 * And kf_commit's sync leaves no page dirtied by a store unwritten. The full
 * file system is a small ext4 image mounted in a mount namespace of
 * a child process; where that cannot be made, the test is skipped.
 */
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "check.h"
#include "test_files.h"

namespace {

using ViewStore = ScratchDir;

constexpr int32_t page = 4096;
constexpr int16_t big_length = 12008;  // a name of 8, then 12000 bytes over three pages
constexpr int skipped = 77;

std::string big_record(const char *name, char fill) { return std::string(name) + std::string(big_length - 8, fill); }

void expect_sound(const char *path) {
    auto problems = kfcheck::check_file(path);
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems, the first at " << problems.front().position << ": "
                                  << problems.front().what;
}

// Runs `scenario` in a child process that has a 4 MiB ext4 file system of its
// own mounted at "m"; the child's test failures are reported on its standard
// error and fail the test here. Skips where no such mount can be made (no
// loop devices, no right to mount).
template <class Scenario> void with_small_file_system(Scenario scenario) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(skipped);
        if (system("truncate -s 4M fs.img && mkfs.ext4 -q -F fs.img >/dev/null 2>&1 && mkdir -p m && "
                   "mount -o loop fs.img m 2>/dev/null") != 0)
            _exit(skipped);
        scenario();
        const bool failed = ::testing::Test::HasFailure();
        if (umount("m") != 0) _exit(3);
        _exit(failed ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == skipped) GTEST_SKIP() << "no file system of its own can be mounted here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failures are above";
}

// Fills the file system until it refuses another byte.
void fill_up(const char *path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    static const char chunk[65536] = {};
    for (size_t size = sizeof chunk; size >= 512; size /= 2)
        while (write(fd, chunk, size) == static_cast<ssize_t>(size)) {
        }
    close(fd);
}

// A rewrite whose data would land on a page of the file the full file
// system cannot allocate (a hole punched there): 60, nothing changed. With
// a changed name the old entry was taken out before the store; the undo
// puts it back.
TEST_F(ViewStore, AStoreTheFileSystemHasNoRoomForFailsWith60AndChangesNothing) {
    const struct {
        const char *what;
        const char *new_name;
        bool held;  // the calls made while the handle holds the file
    } cases[] = {
        {"same name", "BIGREC01", false},
        {"changed name", "BIGREC02", false},
        {"same name, held", "BIGREC01", true},
        {"changed name, held", "BIGREC02", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        with_small_file_system([&] {
            auto keys = key_list({{ALPHANUMERIC, 8, 0}});
            ASSERT_EQ(kf_create("m/big.fil", 0, 1, keys.data()), 1) << kf_error;
            ASSERT_EQ(kf_create("m/other.fil", 0, 1, keys.data()), 1) << kf_error;
            int16_t h = kf_open("m/big.fil", 1, 0);
            ASSERT_GT(h, 0) << kf_error;
            for (int i = 0; i < 40; i++) {
                const std::string r = "SMALL" + std::to_string(100 + i) + std::string(50, 's');
                ASSERT_EQ(kf_add(h, r.data(), static_cast<int16_t>(r.size())), 1) << kf_error;
            }
            const int32_t block = kf_file_size(h);
            const std::string old = big_record("BIGREC01", 'b');
            ASSERT_EQ(kf_add(h, old.data(), big_length), 1) << kf_error;

            // The first whole page after the name: inside the data, clear of
            // the block's head and trailer.
            const int32_t data = block + 1 + 4;
            const int32_t hole = (data + 8 + page - 1) / page * page;
            ASSERT_LE(hole + page, data + big_length);
            int fd = open("m/big.fil", O_RDWR);
            ASSERT_EQ(fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, hole, page), 0);
            close(fd);
            fill_up("m/filler");
            const bytes before = read_file("m/big.fil");

            // A file whose lock file cannot be given its page is refused, not a signal.
            EXPECT_EQ(kf_open("m/other.fil", 1, 0), 0);
            EXPECT_EQ(kf_error, KF_E_WRITE);

            char buffer[big_length];
            if (c.held) {
                ASSERT_EQ(kf_hold_file(h), 1) << kf_error;
            }
            ASSERT_EQ(kf_find(h, buffer, "BIGREC01", nullptr), big_length) << kf_error;
            const std::string held(buffer, big_length);  // the hole reads as zeros
            const std::string fresh = big_record(c.new_name, 'c');
            EXPECT_EQ(kf_rewrite(h, fresh.data(), big_length), 0);
            EXPECT_EQ(kf_error, KF_E_WRITE);
            EXPECT_EQ(read_file("m/big.fil"), before);

            // The handle is as it was: the record is found as the file holds it.
            EXPECT_EQ(kf_find(h, buffer, c.new_name, nullptr), strcmp(c.new_name, "BIGREC01") == 0 ? big_length : 0);
            ASSERT_EQ(kf_find(h, buffer, "BIGREC01", nullptr), big_length) << kf_error;
            EXPECT_EQ(std::string(buffer, big_length), held);

            // With room again the same rewrite goes through.
            ASSERT_EQ(unlink("m/filler"), 0);
            EXPECT_EQ(kf_rewrite(h, fresh.data(), big_length), big_length) << kf_error;
            ASSERT_EQ(kf_find(h, buffer, c.new_name, nullptr), big_length) << kf_error;
            EXPECT_EQ(std::string(buffer, big_length), fresh);
            if (c.held) {
                EXPECT_EQ(kf_release_file(h), 1) << kf_error;
            }
            ASSERT_EQ(kf_close(h), 1);
            expect_sound("m/big.fil");
        });
    }
}

// Another descriptor cuts the file at the page where the found record's
// block starts, between the find and the change: the change cannot read
// what it needs, fails with 18, and the file stays exactly as it was cut.
TEST_F(ViewStore, AFileCutShortBetweenTheFindAndTheChangeStaysAsCut) {
    const struct {
        const char *what;
        bool remove;
    } cases[] = {
        {"rewrite", false},
        {"delete", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto keys = key_list({{ALPHANUMERIC, 8, 0}, {NUMERIC, 6, 8}});
        ASSERT_EQ(kf_create("cut.fil", 0, 2, keys.data()), 1) << kf_error;
        int16_t h = kf_open("cut.fil", 1, 0);
        ASSERT_GT(h, 0) << kf_error;
        int32_t target_block = 0;
        for (int i = 0; i < 600; i++) {
            if (i == 300) target_block = kf_file_size(h);
            const std::string r = "N" + std::to_string(1000000 + i) + std::to_string(100000 + i) + std::string(40, 'x');
            ASSERT_EQ(kf_add(h, r.data(), static_cast<int16_t>(r.size())), 1) << kf_error;
        }
        char buffer[128];
        const int16_t found = kf_find(h, buffer, "N1000300", nullptr);
        ASSERT_GT(found, 0) << kf_error;

        ASSERT_EQ(truncate("cut.fil", target_block / page * page), 0);
        const bytes cut = read_file("cut.fil");
        std::string fresh(buffer, static_cast<size_t>(found));
        fresh.back() = 'y';
        kf_error = KF_OK;
        const int16_t result = c.remove ? kf_delete(h, buffer) : kf_rewrite(h, fresh.data(), found);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(kf_error, KF_E_READ);
        EXPECT_EQ(read_file("cut.fil"), cut);
        ASSERT_EQ(kf_close(h), 1);
        ASSERT_EQ(unlink("cut.fil"), 0);
    }
}

// The pages of the file the kernel holds dirty (cachestat, Linux 6.5 on:
// the same call number on every architecture), or -1 where it cannot say.
long dirty_pages(int16_t handle) {
    struct {
        uint64_t offset, length;
    } range = {0, 0};
    struct {
        uint64_t cached, dirty, writeback, evicted, recently_evicted;
    } state = {};
    constexpr long cachestat_call = 451;
    if (syscall(cachestat_call, handle_table[handle - 1]->dos_handle, &range, &state, 0) != 0) return -1;
    return static_cast<long>(state.dirty);
}

// The stores into the view dirty the file's pages; kf_commit's sync writes
// every one of them.
TEST_F(ViewStore, KfCommitLeavesNoPageDirtiedByAStore) {
    int16_t h = create_and_open("synced", {{ALPHANUMERIC, 8, 0}});
    for (int i = 0; i < 3000; i++) {
        const std::string r = "R" + std::to_string(1000000 + i) + std::string(40, 'a');
        ASSERT_EQ(kf_add(h, r.data(), static_cast<int16_t>(r.size())), 1) << kf_error;
    }
    ASSERT_EQ(kf_commit(h), 1);
    if (dirty_pages(h) < 0) GTEST_SKIP() << "the kernel cannot say which pages are dirty";
    ASSERT_EQ(dirty_pages(h), 0);
    char buffer[64];
    for (int i = 0; i < 3000; i += 7) {
        const std::string name = "R" + std::to_string(1000000 + i);
        const int16_t n = kf_find(h, buffer, name.c_str(), nullptr);
        ASSERT_GT(n, 0) << kf_error;
        buffer[n - 1] = 'b';
        ASSERT_EQ(kf_rewrite(h, buffer, n), n) << kf_error;
    }
    EXPECT_GT(dirty_pages(h), 0);
    ASSERT_EQ(kf_commit(h), 1);
    EXPECT_EQ(dirty_pages(h), 0);
}

}  // namespace
