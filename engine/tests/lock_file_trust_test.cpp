/*
 * lock_file_trust_test.cpp - two users and one keyed file in a directory
 * both may write (sticky, as the system's temporary directory is). User A
 * owns the file; user B may read it but not write it. Whatever B puts in
 * place of the lock file (a page with a false length, a held or forged
 * mutex, an odd counter, a FIFO, a file of its own that A may not write, the
 * same beside a rebuild's temporary file) must leave A's file byte for byte
 * as it was and A's programs working, or failing with a clear code, within a
 * bounded time. Without any attacker: a writer of another user that holds
 * the file and does not let go is reported, and a reader who may only read
 * goes on after a writer died with the counter odd.
 *
 * The test runs as root and gives each user's part to a child that takes
 * that user's identity; where it cannot (not root, no such users), it skips.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "kf_internal.h"
#include "shared_file.h"
#include "other_user.h"
#include "stopping_seam.h"
#include "test_files.h"

#ifndef KFUTIL_PROGRAM
#error "KFUTIL_PROGRAM must name the kfutil program whose rebuild is tried"
#endif

namespace {

struct User {
    uid_t uid;
    gid_t gid;
};

// A (the owner) is `daemon`, B is `nobody`: two users other than root that
// every Debian system has.
std::optional<std::pair<User, User>> two_users(std::string *why) {
    if (geteuid() != 0) {
        *why = "needs root, to run as two other users";
        return std::nullopt;
    }
    const passwd *a = getpwnam("daemon");
    if (!a) {
        *why = "no user daemon";
        return std::nullopt;
    }
    User owner{a->pw_uid, a->pw_gid};
    const passwd *b = getpwnam("nobody");
    if (!b) {
        *why = "no user nobody";
        return std::nullopt;
    }
    return std::make_pair(owner, User{b->pw_uid, b->pw_gid});
}

bool become(const User &u) { return setgroups(0, nullptr) == 0 && setgid(u.gid) == 0 && setuid(u.uid) == 0; }

// Runs `body` in a child as user u: its result (0: all went as expected),
// 90 when the child could not become u, 128 + signal when it was killed (the
// alarm: it waited longer than `seconds`).
int as_user(const User &u, const std::function<int()> &body, unsigned seconds = 30) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (!become(u)) _exit(90);
        alarm(seconds);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// A process of user u that does `setup` and then stays, holding whatever
// setup took (an flock, a mutex), until the test ends it.
class Resident {
public:
    Resident(const User &u, const std::function<bool()> &setup) {
        int ready[2];
        if (pipe(ready) != 0) return;
        fflush(stdout);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            char ok = become(u) && setup() ? 1 : 0;
            if (write(ready[1], &ok, 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char ok = 0;
        ready_ = read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
    }
    ~Resident() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Records: key 0 a name of 8 (ALPHANUMERIC at 0), key 1 six digits (NUMERIC at 8).
std::string record(const std::string &name, int number) {
    char digits[8];
    snprintf(digits, sizeof digits, "%06d", number);
    return name + digits + " of user A";
}
const std::vector<std::string> records = {record("ALPHA   ", 1), record("BRAVO   ", 2), record("CHARLIE ", 3)};
const std::string added = record("DELTA   ", 4);

// As A: the file with its records (mode 0644 by A's umask, or `mode`).
int make_file(const char *name, mode_t mode = 0644) {
    auto keys = key_list({{ALPHANUMERIC, 8, 0}, {NUMERIC, 6, 8}});
    if (kf_create(name, 0, 2, keys.data()) != 1) return 1;
    if (chmod(name, mode) != 0) return 2;
    int16_t h = kf_open(name, 1, 0);
    for (const std::string &r : records)
        if (kf_add(h, r.data(), static_cast<int16_t>(r.size())) != 1) return 3;
    kf_close(h);
    return 0;
}

// As A: every record is found (0), else what failed (with kf_error), so
// that the test can print it.
int finds_all(int16_t h) {
    char buffer[128];
    for (const std::string &r : records) {
        int16_t n = kf_find(h, buffer, r.substr(0, 8).c_str(), nullptr);
        if (n != static_cast<int16_t>(r.size()) || std::string(buffer, static_cast<size_t>(n)) != r) return 10;
    }
    return 0;
}

// As A: a program that only reads, then one that writes.
int reads(const char *name) {
    int16_t h = kf_open(name, 0, 0);
    if (h <= 0) return 20;
    const int found = finds_all(h);
    kf_close(h);
    return found;
}
int writes(const char *name) {
    int16_t h = kf_open(name, 1, 0);
    if (h <= 0) return 30 + (kf_error == KF_E_ACCESS ? 1 : 0);
    if (int found = finds_all(h)) return found;
    if (kf_add(h, added.data(), static_cast<int16_t>(added.size())) != 1) return 40;
    char buffer[128];
    if (kf_find(h, buffer, "DELTA   ", nullptr) != static_cast<int16_t>(added.size())) return 41;
    kf_close(h);
    return 0;
}

// As B: a lock file page naming `data_path`, as a forger writes it, kept
// open with a shared flock (the Resident stays).
enum class Forged { valid, short_length, long_length, held_mutex, owner_pid_1, odd_counter };
bool plant_page(const char *lock_path, const char *data_path, mode_t mode, Forged how) {
    struct stat data;
    if (stat(data_path, &data) != 0) return false;
    int fd = open(lock_path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 || fchmod(fd, mode) != 0 || ftruncate(fd, static_cast<off_t>(lock_file_bytes)) != 0) return false;
    void *view = mmap(nullptr, lock_file_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) return false;
    auto *page = static_cast<shared_page *>(view);
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&page->writer, &attributes);
    page->layout = sizeof(shared_page);
    page->device = static_cast<uint64_t>(data.st_dev);
    page->inode = static_cast<uint64_t>(data.st_ino);
    page->length = how == Forged::short_length ? 40 : how == Forged::long_length ? 100000 : data.st_size;
    page->counter = how == Forged::odd_counter ? 7 : 0;
    if (how == Forged::held_mutex && pthread_mutex_lock(&page->writer) != 0) return false;
#ifdef __GLIBC__
    if (how == Forged::owner_pid_1) page->writer.__data.__lock = 1;  // "held" by init
#endif
    page->magic = 0x4b464c4bu;
    return flock(fd, LOCK_SH) == 0;
}

bytes content_or_empty(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode) ? read_file(path) : bytes{};
}
std::string text_of(const char *path) {
    const bytes b = content_or_empty(path);
    return std::string(b.begin(), b.end());
}

class LockFileTrust : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        std::string why;
        auto users = two_users(&why);
        if (!users) GTEST_SKIP() << why;
        a_ = users->first;
        b_ = users->second;
        // Both may make files here; neither may remove the other's.
        ASSERT_EQ(chmod(".", 01777), 0);
        if (as_user(b_, [] { return 0; }) == 90) GTEST_SKIP() << "cannot take another user's identity here";
    }
    User a_{}, b_{};
};

struct Plant {
    const char *what;
    std::function<bool(const char *lock, const char *data)> make;  // as B
};

const std::vector<Plant> &plants() {
    static const std::vector<Plant> all = {
        {"a page with a short length, mode 0666",
         [](const char *l, const char *d) { return plant_page(l, d, 0666, Forged::short_length); }},
        {"a page with a long length, mode 0666",
         [](const char *l, const char *d) { return plant_page(l, d, 0666, Forged::long_length); }},
        {"a page whose mutex B holds", [](const char *l, const char *d) { return plant_page(l, d, 0666, Forged::held_mutex); }},
        {"a page whose mutex names process 1 as holder",
         [](const char *l, const char *d) { return plant_page(l, d, 0666, Forged::owner_pid_1); }},
        {"a page with the counter odd, mode 0644",
         [](const char *l, const char *d) { return plant_page(l, d, 0644, Forged::odd_counter); }},
        {"a valid page, mode 0644", [](const char *l, const char *d) { return plant_page(l, d, 0644, Forged::valid); }},
        {"a FIFO", [](const char *l, const char *) { return mkfifo(l, 0666) == 0; }},
        {"garbage, mode 0644",
         [](const char *l, const char *) {
             int fd = open(l, O_WRONLY | O_CREAT | O_EXCL, 0644);
             return fd >= 0 && write(fd, "not a page at all", 17) == 17 && close(fd) == 0;
         }},
        {"an empty file, mode 0644",
         [](const char *l, const char *) {
             int fd = open(l, O_WRONLY | O_CREAT | O_EXCL, 0644);
             return fd >= 0 && close(fd) == 0;
         }},
    };
    return all;
}

// Every plant of B beside A's file: A's reading program leaves the file byte
// for byte as it was, A's writing program works (through the locks on the
// data file itself), the file checks clean, and B's plant is untouched.
TEST_F(LockFileTrust, NothingAnotherUserPutsInPlaceOfTheLockFileHarmsTheFile) {
    for (const Plant &plant : plants()) {
        SCOPED_TRACE(plant.what);
        unlink("a.fil");
        unlink("a.fil-lock");
        ASSERT_EQ(as_user(a_, [] { return make_file("a.fil"); }), 0);
        Resident b(b_, [&] { return plant.make("a.fil-lock", "a.fil"); });
        ASSERT_TRUE(b.ready()) << "B could not plant";
        const bytes before = read_file("a.fil"), planted = content_or_empty("a.fil-lock");
        EXPECT_EQ(as_user(a_, [] { return reads("a.fil"); }), 0) << "A's reader";
        EXPECT_EQ(read_file("a.fil"), before) << "the file changed under a reader";
        EXPECT_EQ(as_user(a_, [] { return writes("a.fil"); }), 0) << "A's writer";
        const kfcheck::Problems problems = kfcheck::check_file("a.fil");
        for (const kfcheck::Problem &p : problems) ADD_FAILURE() << "check: at " << p.position << ": " << p.what;
        struct stat st;
        ASSERT_EQ(lstat("a.fil-lock", &st), 0) << "B's plant is gone";
        EXPECT_EQ(st.st_uid, b_.uid);
        if (S_ISREG(st.st_mode)) {
            EXPECT_EQ(read_file("a.fil-lock"), planted) << "B's plant was written";
        }
    }
}

// The same plants beside a rebuild's temporary file: A's rebuild goes on,
// and so does an import, which makes its file under the same name.
TEST_F(LockFileTrust, NothingPlantedBesideTheTemporaryFileStopsARebuild) {
    // A's copy of the program, which A can reach wherever the build tree lies.
    const std::string copy = reachable_copy(KFUTIL_PROGRAM, dir_);
    ASSERT_FALSE(copy.empty()) << "cannot copy kfutil where the users can run it";
    const std::string kfutil = "'" + copy + "'";
    for (const Plant &plant : plants()) {
        SCOPED_TRACE(plant.what);
        for (const char *name : {"a.fil", "a.fil-lock", "a.bak", "b.fil", "TMP1.$$$", "TMP1.$$$-lock"}) unlink(name);
        ASSERT_EQ(as_user(a_, [] { return make_file("a.fil"); }), 0);
        // The page names A's file: the temporary one does not exist yet.
        Resident b(b_, [&] { return plant.make("TMP1.$$$-lock", "a.fil"); });
        ASSERT_TRUE(b.ready()) << "B could not plant";
        const int rebuilt = as_user(a_, [&kfutil] {
            const std::string command = kfutil + " rebuild a.fil >rebuild.out 2>&1";
            return WEXITSTATUS(system(command.c_str())) == 0 ? reads("a.fil") : 50;
        });
        EXPECT_EQ(rebuilt, 0) << text_of("rebuild.out");
        const kfcheck::Problems problems = kfcheck::check_file("a.fil");
        EXPECT_TRUE(problems.empty());
        const int imported = as_user(a_, [&kfutil] {
            const std::string command = kfutil + " export a.fil >rows.csv 2>import.out && " + kfutil +
                                        " import b.fil rows.csv --like a.fil >>import.out 2>&1";
            return WEXITSTATUS(system(command.c_str())) == 0 ? reads("b.fil") : 60;
        });
        EXPECT_EQ(imported, 0) << text_of("import.out");
    }
}

// A writer of another user (one who may write the data file: here everyone
// may) that holds the file and does not let go: A's change fails with
// KF_E_BUSY after the documented wait, and A's reads go on meanwhile.
TEST_F(LockFileTrust, AnotherUsersHolderThatDoesNotLetGoIsReported) {
    ASSERT_EQ(as_user(a_, [] { return make_file("a.fil", 0666); }), 0);
    Resident b(b_, [] {
        int16_t h = kf_open("a.fil", 1, 0);
        return h > 0 && kf_hold_file(h) == 1;
    });
    ASSERT_TRUE(b.ready());
    const int got = as_user(a_, [] {
        int16_t h = kf_open("a.fil", 1, 0);
        if (h <= 0) return 30;
        if (int found = finds_all(h)) return found;
        if (kf_add(h, added.data(), static_cast<int16_t>(added.size())) != 0) return 40;
        return kf_error == KF_E_BUSY ? 0 : 41;
    });
    EXPECT_EQ(got, 0);
}

// A writer stopped in the middle of a delete, with the counter odd: a user
// who may only read both files gets KF_E_BUSY after its wait; once the
// writer is killed, that user finds the records (the file as the crash left
// it); the next writer puts the file back and it checks clean.
TEST_F(LockFileTrust, AReaderGoesOnAfterAWriterDiedInTheMiddleOfAChange) {
    ASSERT_EQ(as_user(a_, [] { return make_file("a.fil"); }), 0);
    // A's program that keeps the file (and its lock file, A's, mode 0644) open.
    Resident keeper(a_, [] { return kf_open("a.fil", 0, 0) > 0; });
    ASSERT_TRUE(keeper.ready());
    int stopped[2];
    ASSERT_EQ(pipe(stopped), 0);
    fflush(stdout);
    pid_t writer = fork();
    if (writer == 0) {
        if (!become(a_)) _exit(90);
        // The delete's first write, in place, stops it with the counter odd.
        stopping_seam::install(stopped[1]);
        int16_t h = kf_open("a.fil", 1, 0);
        char buffer[128];
        if (h <= 0 || kf_find(h, buffer, "BRAVO   ", nullptr) <= 0) _exit(2);
        stopping_seam::arm(1, false);
        kf_delete(h, buffer);
        _exit(3);
    }
    char c;
    ASSERT_EQ(read(stopped[0], &c, 1), 1);
    // While the writer lives (stopped in its change), B's reader, which
    // cannot take the mutex, waits for it at most 5 seconds.
    EXPECT_EQ(as_user(b_, [] {
                  int16_t h = kf_open("a.fil", 0, 0);
                  char buffer[128];
                  if (h <= 0) return 20;
                  return kf_find(h, buffer, "ALPHA   ", nullptr) == 0 && kf_error == KF_E_BUSY ? 0 : 21;
              }, 20),
              0)
        << "B's reader while the writer is stopped";
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    close(stopped[0]);
    close(stopped[1]);
    EXPECT_EQ(as_user(b_, [] { return reads("a.fil"); }, 20), 0) << "B's reader after the crash";
    EXPECT_EQ(as_user(a_, [] { return writes("a.fil"); }, 20), 0) << "A's writer after the crash";
    const kfcheck::Problems problems = kfcheck::check_file("a.fil");
    for (const kfcheck::Problem &p : problems) ADD_FAILURE() << "check: at " << p.position << ": " << p.what;
}

}  // namespace
