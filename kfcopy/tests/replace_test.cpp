// replace_test.cpp - the backup name, the temporary file beside the old one,
// and the renames of the replacement: each step that can fail, and where
// the old data and the new file are afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "kfcopy/replace_file.h"
#include "failing_renames.h"
#include "kf.h"
#include "other_user.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using kfcopy::ReplaceStep;

// Reads the whole file as bytes. A file that cannot be opened gives "", so a match with a
// non-empty text also shows that the file exists.
std::string content(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// The stream is a temporary, so the text is written out and the file closed before the next
// statement. An existing file is cut to the new text.
void put(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
mode_t mode_of(const std::string& name) {
    struct stat st;
    EXPECT_EQ(stat(name.c_str(), &st), 0) << name;
    // The mask drops the file type and keeps the permission bits with set-id and sticky: 0100640
    // becomes 0640.
    return st.st_mode & 07777;
}

TEST(BackupName, TheLastComponentsExtensionBecomesBak) {
    struct Case {
        const char* name;
        const char* backup;
    };
    // Only a dot in the last component counts: "/v1.0/ACCOUNTS" gains ".bak" and its directory
    // stays whole. "a.b.c" loses only ".c", and the bare final dot of "dir/x." is itself an
    // extension to replace.
    for (const Case& c : {Case{"ACCOUNTS.fil", "ACCOUNTS.bak"}, Case{"ACCOUNTS", "ACCOUNTS.bak"},
                          Case{"/v1.0/ACCOUNTS.FIL", "/v1.0/ACCOUNTS.bak"}, Case{"/v1.0/ACCOUNTS", "/v1.0/ACCOUNTS.bak"},
                          Case{"a.b.c", "a.b.bak"}, Case{"dir/x.", "dir/x.bak"}})
        EXPECT_EQ(kfcopy::backup_name(c.name), c.backup) << c.name;
    EXPECT_EQ(kfcopy::directory_of("a.fil"), "");
    EXPECT_EQ(kfcopy::directory_of("d.x/a.fil"), "d.x/");
    EXPECT_EQ(kfcopy::directory_of("/x/y.fil"), "/x/");
}

class TemporaryFileTest : public ScratchDir {
protected:
    const std::vector<int16_t> keys_ = {ALPHABETIC, 4, 0, -1};
};

TEST_F(TemporaryFileTest, IsMadeInTheOldFilesDirectoryUnderTheFirstFreeName) {
    fs::create_directory("sub");
    put("sub/old.fil", "old");
    put("sub/TMP1.$$$", "someone else's");
    // A directory holds a name just as a file does. With TMP1 and TMP2 both taken, n goes on to 3.
    fs::create_directory("sub/TMP2.$$$");
    const kfcopy::TemporaryFile t = kfcopy::create_temporary_file("sub/old.fil", 1, 1, keys_.data());
    ASSERT_TRUE(t.made) << t.error;
    EXPECT_EQ(t.name, "sub/TMP3.$$$");
    EXPECT_EQ(content("sub/TMP1.$$$"), "someone else's");
    EXPECT_FALSE(fs::exists("TMP1.$$$")) << "nothing in the current directory";
    const int16_t h = kf_open(t.name.c_str(), 1, 0);
    ASSERT_GT(h, 0) << "an empty keyed file";
    // Handles count from 1 and the table from 0. The prefix length shows that the prefix flag of 1
    // given above reached the new file.
    EXPECT_EQ(handle_table[h - 1]->prefix_length, 8);
}

TEST_F(TemporaryFileTest, RefusedDefinitionsLeaveNothingBehind) {
    put("old.fil", "old");
    // The list is the one that works above; the key count of 0 alone makes the definitions
    // refused.
    const kfcopy::TemporaryFile t = kfcopy::create_temporary_file("old.fil", 0, 0, keys_.data());
    EXPECT_FALSE(t.made);
    EXPECT_EQ(t.error, KF_E_BAD_KEY_LIST);
    EXPECT_FALSE(fs::exists("TMP1.$$$"));
}

// Holds every process that opens a file in a directory until the mode the
// file has at that moment is noted (fanotify permission events), so that a
// file's mode from the instant it exists can be read without a race. Needs
// CAP_SYS_ADMIN; available() says whether it could be set up.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& directory) {
        // Permission events need a content class group. Where the system refuses one, fan_ stays
        // -1, available() is false and the destructor has nothing to undo.
        fan_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        if (fan_ < 0) return;
        // The mark covers the files directly in the directory, not those in its subdirectories. If
        // the mark or the pipe fails, fan_ goes back to -1, so that the object is either fully set
        // up or not available.
        if (fanotify_mark(fan_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, directory.c_str()) != 0 ||
            pipe2(stop_, O_CLOEXEC) != 0) {
            close(fan_);
            fan_ = -1;
            return;
        }
        // Started last, when both descriptors are ready. Being in the constructor's body, it also
        // runs after lock_ and modes_ are constructed, though they are declared after watcher_.
        watcher_ = std::thread([this] { watch(); });
    }
    ~OpenWatch() {
        if (fan_ < 0) return;
        (void)!write(stop_[1], "x", 1);
        // The byte in the pipe wakes the thread from its poll. It must have ended before the
        // descriptors are closed, or it could poll or read a closed one.
        watcher_.join();
        close(fan_);
        close(stop_[0]);
        close(stop_[1]);
    }
    bool available() const { return fan_ >= 0; }
    // The permission bits each file had when it was first opened since the
    // last call, by name.
    std::map<std::string, mode_t> take_first_modes() {
        std::lock_guard<std::mutex> hold(lock_);
        // Hands the map over and leaves an empty one. Without that, a name used again in a later
        // round would still show its mode from the earlier one.
        return std::exchange(modes_, {});
    }

private:
    // Runs in the watcher thread until the stop pipe has something to read. Any process opening a
    // file in the directory waits meanwhile for the answer written here, so nothing in this loop
    // may itself open a file there.
    void watch() {
        alignas(fanotify_event_metadata) char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{fan_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            const ssize_t got = read(fan_, buffer, sizeof buffer);
            if (got <= 0) continue;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            // One read can bring several events. FAN_EVENT_NEXT takes each event's length off
            // `left`, and FAN_EVENT_OK ends the loop when no whole event remains.
            for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                // An event without a descriptor, such as a queue overflow, has no file to note and
                // no opener to answer.
                if (event->fd < 0) continue;
                // Noted before the answer: the opener is still held, so it cannot have changed the
                // mode through the descriptor it is waiting for. The descriptor is closed only
                // after the answer, which names the event by it.
                note(event->fd);
                const fanotify_response allow{event->fd, FAN_ALLOW};
                (void)!write(fan_, &allow, sizeof allow);
                close(event->fd);
            }
        }
    }
    void note(int fd) {
        struct stat st;
        // readlink adds no final zero. The zeroed array, with one byte kept back from the call,
        // supplies it.
        char path[PATH_MAX] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        if (fstat(fd, &st) != 0 || readlink(link.c_str(), path, sizeof path - 1) < 0) return;
        std::lock_guard<std::mutex> hold(lock_);
        // emplace leaves an entry that is already there, so a later open of the same file does not
        // replace the mode first seen. The key is the bare file name, without its directory.
        modes_.emplace(fs::path(path).filename().string(), st.st_mode & 07777);
    }

    int fan_ = -1;
    int stop_[2] = {-1, -1};
    std::thread watcher_;
    std::mutex lock_;
    std::map<std::string, mode_t> modes_;
};

// The engine creates files with every bit the umask lets through; the new
// file must not be readable by others even for the instant before anything
// could narrow it, whatever the user's umask.
TEST_F(TemporaryFileTest, IsCreatedForItsOwnerAloneWhateverTheUmask) {
    OpenWatch watch(dir_);
    if (!watch.available()) GTEST_SKIP() << "fanotify permission events need CAP_SYS_ADMIN";
    put("old.fil", "old");
    // The umask can be read only by setting it, so the call that fetches the user's mask also
    // clears it. The check in the loop reads it the same way, and the user's mask is put back at
    // the end.
    const mode_t users_mask = umask(0);
    // A mask of 077 gives an owner-only file by itself; 0 and 022 are the ones that show the
    // narrowing. The old file's mode must make no difference either: even beside a read-only 0444
    // file the new one is 0600.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        for (const mode_t old_mode : {mode_t{0600}, mode_t{0640}, mode_t{0444}}) {
            SCOPED_TRACE(testing::Message() << std::oct << "umask " << mask << ", old file " << old_mode);
            chmod("old.fil", old_mode);
            umask(mask);
            const kfcopy::TemporaryFile t = kfcopy::create_temporary_file("old.fil", 0, 1, keys_.data());
            EXPECT_EQ(umask(0), mask) << "the umask is given back";
            ASSERT_TRUE(t.made);
            // The map also holds old.fil, opened by put before the first round, so the checks look
            // up the new file by its name.
            const std::map<std::string, mode_t> seen = watch.take_first_modes();
            ASSERT_EQ(seen.count(t.name), 1u) << "the watch saw the file made";
            EXPECT_EQ(seen.at(t.name), mode_t{0600}) << "when it was made";
            EXPECT_EQ(mode_of(t.name), mode_t{0600}) << "while it is filled";
            // Frees the name, so that the next round starts from TMP1 again.
            unlink(t.name.c_str());
        }
    }
    umask(users_mask);
}

// The renames of one replacement count in this order: 1, the old file to the backup name; 2, the
// new file to the old name; 3, after a failed second, the backup back to the old name.
kfcopy::ReplaceResult replace_failing(unsigned calls) {
    return kfcopy::replace_with_backup("data.fil", "TMP1.$$$", renames_failing_on(calls));
}

// The two files have different contents, so each test can tell by reading which of them a name now
// stands for.
class ReplaceTest : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        put("data.fil", "old data");
        put("TMP1.$$$", "new data");
    }
    // Says nothing of data.bak, whose expected state differs from test to test; each checks it
    // where it matters.
    void expect_untouched_except_backup() {
        EXPECT_EQ(content("data.fil"), "old data");
        EXPECT_EQ(content("TMP1.$$$"), "new data");
    }
};

TEST_F(ReplaceTest, TheNewFileTakesTheNameTheOldOneBecomesTheBackup) {
    put("data.bak", "older backup");
    chmod("data.fil", 0640);
    const kfcopy::ReplaceResult r = kfcopy::replace_with_backup("data.fil", "TMP1.$$$");
    ASSERT_TRUE(r.ok()) << int(r.failed);
    EXPECT_EQ(r.backup, "data.bak");
    EXPECT_EQ(content("data.fil"), "new data");
    EXPECT_EQ(content("data.bak"), "old data");
    EXPECT_FALSE(fs::exists("TMP1.$$$"));
    EXPECT_EQ(mode_of("data.fil"), mode_t{0640}) << "the old file's permission bits";
}

// Root may give the new file the old one's owner and group, and so its
// group's bits too; a user who cannot is covered by the new file's
// owner-only mode from its creation.
TEST_F(ReplaceTest, TheNewFileTakesTheOldOnesOwnerGroupAndBitsWhereTheSystemAllows) {
    if (geteuid() != 0) GTEST_SKIP() << "only root gives a file away";
    ASSERT_EQ(chown("data.fil", 65534, 65534), 0);
    chmod("data.fil", 0640);
    // The mode create_temporary_file leaves, so the 0640 found at the end must have come from the
    // old file.
    chmod("TMP1.$$$", 0600);
    ASSERT_TRUE(kfcopy::replace_with_backup("data.fil", "TMP1.$$$").ok());
    struct stat st;
    ASSERT_EQ(stat("data.fil", &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A user who may not give the new file the old one's group (nobody, and a
// file of root's group) gets the old bits without the group's: the group
// the new file has instead must not read what the old group could.
TEST_F(ReplaceTest, WithoutTheOldGroupTheNewFileGetsNoGroupBits) {
    if (geteuid() != 0) GTEST_SKIP() << "the files of another group are set up as root";
    fs::create_directory("shared");
    put("shared/data.fil", "old data");
    put("shared/TMP1.$$$", "new data");
    // The child must be able to pass through the scratch directory to reach "shared", which it
    // owns and can therefore rename in.
    chmod(".", 0755);
    ASSERT_EQ(chown("shared", 65534, 65534), 0);
    ASSERT_EQ(chown("shared/data.fil", 65534, 0), 0);
    ASSERT_EQ(chown("shared/TMP1.$$$", 65534, 65534), 0);
    chmod("shared/data.fil", 0640);
    chmod("shared/TMP1.$$$", 0600);
    // The change of user stays in the child, and this process remains root for the checks. Status
    // 90 tells a user that could not be changed from a replacement that failed, which gives 1.
    const pid_t child = fork();
    if (child == 0) {
        if (!become_other_user()) _exit(90);
        _exit(kfcopy::replace_with_backup("shared/data.fil", "shared/TMP1.$$$").ok() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 90) GTEST_SKIP() << "cannot become nobody here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st;
    ASSERT_EQ(stat("shared/data.fil", &st), 0);
    EXPECT_EQ(content("shared/data.fil"), "new data");
    EXPECT_EQ(st.st_gid, 65534u);
    // 0640 less the group's 0040 is 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the old bits less the group's";
}

TEST_F(ReplaceTest, AnExistingBackupToBeKeptStopsTheReplacementWithNothingDone) {
    put("data.bak", "the only good copy");
    const kfcopy::ReplaceResult r =
        kfcopy::replace_with_backup("data.fil", "TMP1.$$$", kfcopy::system_file_calls(), kfcopy::OldBackup::keep);
    EXPECT_EQ(r.failed, ReplaceStep::backup_exists);
    EXPECT_EQ(r.error, EEXIST);
    expect_untouched_except_backup();
    EXPECT_EQ(content("data.bak"), "the only good copy");
}

// The backup appears between the look for it and the rename: it is kept
// all the same, since the rename itself never replaces a file.
int backup_appears_then_rename(const char* from, const char* to) {
    put(to, "appeared meanwhile");
    return kfcopy::system_file_calls().rename_no_replace(from, to);
}

TEST_F(ReplaceTest, ABackupThatAppearsMeanwhileIsKeptToo) {
    // Only the third call is replaced, so this test also shows that keeping a backup depends on
    // rename_no_replace for the first rename. Its EEXIST is reported as backup_exists, not as
    // old_to_backup.
    const kfcopy::FileCalls racing{unlink, std::rename, backup_appears_then_rename};
    const kfcopy::ReplaceResult r = kfcopy::replace_with_backup("data.fil", "TMP1.$$$", racing, kfcopy::OldBackup::keep);
    EXPECT_EQ(r.failed, ReplaceStep::backup_exists);
    expect_untouched_except_backup();
    EXPECT_EQ(content("data.bak"), "appeared meanwhile");
}

TEST_F(ReplaceTest, WithNoBackupToKeepTheReplacementGoesAhead) {
    const kfcopy::ReplaceResult r =
        kfcopy::replace_with_backup("data.fil", "TMP1.$$$", kfcopy::system_file_calls(), kfcopy::OldBackup::keep);
    ASSERT_TRUE(r.ok()) << int(r.failed);
    EXPECT_EQ(content("data.fil"), "new data");
    EXPECT_EQ(content("data.bak"), "old data");
    EXPECT_FALSE(fs::exists("TMP1.$$$"));
}

TEST_F(ReplaceTest, ABackupNameHeldByADirectoryIsNeverRemoved) {
    fs::create_directories("data.bak/inside");
    const kfcopy::ReplaceResult r = kfcopy::replace_with_backup("data.fil", "TMP1.$$$");
    EXPECT_EQ(r.failed, ReplaceStep::remove_old_backup);
    // The errno of unlink on a directory differs between systems (EISDIR on Linux, EPERM in
    // POSIX), so only its presence is checked.
    EXPECT_NE(r.error, 0);
    expect_untouched_except_backup();
    EXPECT_TRUE(fs::exists("data.bak/inside"));
}

TEST_F(ReplaceTest, AFileNamedLikeItsBackupIsNotRemovedAsOne) {
    put("data.bak", "the only copy");
    // The backup name of "data.bak" is "data.bak" again. Removing the old backup, the default,
    // would delete the data itself, so the names must be compared before anything is removed.
    const kfcopy::ReplaceResult r = kfcopy::replace_with_backup("data.bak", "TMP1.$$$");
    EXPECT_EQ(r.failed, ReplaceStep::backup_is_the_file);
    EXPECT_EQ(content("data.bak"), "the only copy");
    EXPECT_EQ(content("TMP1.$$$"), "new data");
}

TEST_F(ReplaceTest, AFailedRenameOfTheOldFileLeavesItInPlace) {
    const kfcopy::ReplaceResult r = replace_failing(1u << 1);
    EXPECT_EQ(r.failed, ReplaceStep::old_to_backup);
    EXPECT_EQ(r.error, EIO);
    expect_untouched_except_backup();
}

TEST_F(ReplaceTest, AFailedRenameOfTheNewFileMovesTheOldOneBack) {
    const kfcopy::ReplaceResult r = replace_failing(1u << 2);
    EXPECT_EQ(r.failed, ReplaceStep::new_to_old);
    EXPECT_EQ(r.error, EIO);
    EXPECT_TRUE(r.old_file_restored);
    expect_untouched_except_backup();
    // The backup was moved back, not copied, so its name is free again.
    EXPECT_FALSE(fs::exists("data.bak"));
}

TEST_F(ReplaceTest, WhenTheMoveBackFailsTooTheOldDataIsUnderTheBackupName) {
    // Calls 2 and 3 fail and only the first rename takes effect: the old name is left empty, with
    // the data whole under the two other names.
    const kfcopy::ReplaceResult r = replace_failing(1u << 2 | 1u << 3);
    EXPECT_EQ(r.failed, ReplaceStep::new_to_old);
    EXPECT_FALSE(r.old_file_restored);
    EXPECT_EQ(content("data.bak"), "old data");
    EXPECT_EQ(content("TMP1.$$$"), "new data");
    EXPECT_FALSE(fs::exists("data.fil"));
}

TEST_F(ReplaceTest, ADirectoryTheUserCannotWriteStopsTheFirstRename) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any directory";
    fs::create_directory("locked");
    put("locked/data.fil", "old data");
    put("locked/TMP1.$$$", "new data");
    // Without write permission on the directory no entry in it can be renamed, whatever the files'
    // own modes. There is no data.bak to remove, so the first rename is the step that fails.
    chmod("locked", 0555);
    const kfcopy::ReplaceResult r = kfcopy::replace_with_backup("locked/data.fil", "locked/TMP1.$$$");
    // Write permission comes back before the checks, so that the directory's contents can be
    // removed afterwards whatever they find.
    chmod("locked", 0755);
    EXPECT_EQ(r.failed, ReplaceStep::old_to_backup);
    EXPECT_EQ(r.error, EACCES);
    EXPECT_EQ(content("locked/data.fil"), "old data");
    EXPECT_EQ(content("locked/TMP1.$$$"), "new data");
}

}  // namespace
