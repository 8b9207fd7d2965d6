/*
 * shared_file.cpp - the lock file beside a keyed file and the locks that
 * keep handles of one file, in one process or in many, from stepping on
 * each other (docs/sharing.md): making and initialising the lock file
 * without a race, the writer mutex and what a holder that died leaves, the
 * change counter, the journal that lets the next writer take back the
 * change of one that died, the checks that a lock file found in place was
 * made by someone who may write the data file (else it is not used), and
 * the whole-life OFD locks of a handle for which no lock file can be had.
 * Works on the descriptors it is given; knows nothing of the format.
 */
#include "shared_file.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "kf.h"

namespace {

constexpr uint32_t page_magic = 0x4b464c4bu;  // "KLFK" in the file's bytes
constexpr size_t page_bytes = lock_page_bytes;
static_assert(sizeof(shared_page) <= page_bytes, "the shared state fits one page");
static_assert(lock_file_bytes % 4096 == 0, "the lock file is whole pages");

// The two bytes of the data file's OFD locks (locks need no bytes behind
// them): every handle that uses the lock file holds a read lock on
// `protocol_byte` for its life; a handle without a lock file holds one on
// `lone_byte` (a write lock when it may write). Each side takes its own byte
// before it looks at the other's, so that of two handles opening at once at
// least one sees the other.
constexpr off_t lone_byte = 0;
constexpr off_t protocol_byte = 1;

int ofd_lock(int fd, short type, off_t at, bool test_only) {
    struct flock l;
    memset(&l, 0, sizeof l);
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = at;
    l.l_len = 1;
    if (!test_only) return fcntl(fd, F_OFD_SETLK, &l);
    if (fcntl(fd, F_OFD_GETLK, &l) != 0) return -1;
    return l.l_type == F_UNLCK ? 0 : -1;
}

// The 8 bytes before `length` in the file open on fd (0 where it is shorter).
uint64_t tail_of(int fd, int64_t length) {
    uint64_t tail = 0;
    if (length >= 8 && pread(fd, &tail, sizeof tail, length - 8) != sizeof tail) tail = 0;
    return tail;
}

void publish_length(shared_page *page, int fd, int64_t length) {
    __atomic_store_n(&page->length, length, __ATOMIC_RELAXED);
    __atomic_store_n(&page->tail, tail_of(fd, length), __ATOMIC_RELAXED);
}

void store_identity(shared_page *page, int fd, const struct stat &st) {
    __atomic_store_n(&page->device, static_cast<uint64_t>(st.st_dev), __ATOMIC_RELAXED);
    __atomic_store_n(&page->inode, static_cast<uint64_t>(st.st_ino), __ATOMIC_RELAXED);
    publish_length(page, fd, static_cast<int64_t>(st.st_size));
}

// A fresh page: the robust, process-shared mutex and the data file it describes.
bool initialise_page(shared_page *page, int fd, const struct stat &data) {
    memset(page, 0, sizeof *page);
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return false;
    bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutex_init(&page->writer, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    if (!ok) return false;
    page->layout = sizeof(shared_page);
    store_identity(page, fd, data);
    __atomic_store_n(&page->magic, page_magic, __ATOMIC_RELEASE);
    return true;
}

// Puts the file back to what the last finished change left, after its
// writer died holding the mutex (the caller holds it now). Whatever that
// writer had not finished lies past the published length or, when the
// counter is odd, was written in place with the bytes it replaced in the
// journal: those go back newest first, then the file is cut to the length
// the change began at. Nothing a finished call wrote is cut: every finished
// change published its length before it let go. Until it is done the page
// says so (`unrecovered`), for the next taker: this one may not write the
// data file (not_mine), or a write failed (failed).
enum class recovery { done, not_mine, failed };
recovery recover(share_state &s, int fd) {
    shared_page *page = s.page;
    const uint64_t counter = __atomic_load_n(&page->counter, __ATOMIC_RELAXED);
    __atomic_store_n(&page->unrecovered, 1u, __ATOMIC_RELAXED);
    if (!s.data_writable) return recovery::not_mine;
    // While the counter is odd the published length is still the one the
    // change began at; a journal of another change (its counter or its
    // length not these) is not put back.
    const int64_t length = __atomic_load_n(&page->length, __ATOMIC_RELAXED);
    change_journal *j = s.journal;
    if ((counter & 1) && j->counter == counter && j->start_length == length && j->used <= journal_room) {
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(j + 1);
        for (uint32_t end = j->used; end >= 8;) {
            int32_t pos, n;
            memcpy(&pos, bytes + end - 8, 4);
            memcpy(&n, bytes + end - 4, 4);
            if (n < 0 || static_cast<uint32_t>(n) + 8 > end) break;
            end -= 8 + static_cast<uint32_t>(n);
            if (pwrite(fd, bytes + end, static_cast<size_t>(n), pos) != n) return recovery::failed;
        }
    }
    struct stat st;
    if (fstat(fd, &st) != 0) return recovery::failed;
    if (st.st_size > length && ftruncate(fd, static_cast<off_t>(length)) != 0) return recovery::failed;
    // A file cut from outside below the published length keeps its length.
    publish_length(page, fd, st.st_size < length ? static_cast<int64_t>(st.st_size) : length);
    j->counter = 0;
    __atomic_store_n(&page->unrecovered, 0u, __ATOMIC_RELAXED);
    // Moved on (to even), so that every handle catches up with the file as it is now.
    __atomic_store_n(&page->counter, (counter | 1) + 1, __ATOMIC_RELEASE);
    return recovery::done;
}

// This process's id, without a system call per change (a forked child
// learns its own at the fork).
// (Plain C programs link the engine: no C++ runtime guard for a static.)
pid_t process_id_cache = 0;
pthread_once_t fork_watch = PTHREAD_ONCE_INIT;
void forget_process_id() { __atomic_store_n(&process_id_cache, 0, __ATOMIC_RELAXED); }
void watch_forks() {
    if (pthread_atfork(nullptr, nullptr, forget_process_id) != 0) {
        // Without the handler a forked child would name its parent as the
        // holder: such a page's holder only decides how long a waiter waits.
    }
}
pid_t this_process() {
    pid_t pid = __atomic_load_n(&process_id_cache, __ATOMIC_RELAXED);
    if (pid == 0) {
        pid = getpid();
        __atomic_store_n(&process_id_cache, pid, __ATOMIC_RELAXED);
    }
    return pid;
}

// True when the process that holds the mutex runs as another user (its
// /proc entry belongs to its effective user), who this one cannot end.
bool held_by_another_user(const shared_page *page) {
    const int32_t pid = __atomic_load_n(&page->holder_pid, __ATOMIC_RELAXED);
    if (pid <= 0) return false;
    char name[32];
    snprintf(name, sizeof name, "/proc/%d", static_cast<int>(pid));
    struct stat st;
    return stat(name, &st) == 0 && st.st_uid != geteuid();
}

// Takes the mutex: 0 (a holder that died, its change put back first where
// this handle may write the file), EIO (nothing held) when putting it back
// failed, or ETIMEDOUT when a live process of another user has held it for
// share_wait_seconds (a holder of this user's own is waited for: a rebuild
// holds the file as long as its copy takes, and the user may end it).
// Without `wait`, EBUSY (nothing held) while another handle holds it.
int take_mutex(share_state &s, int fd, bool wait = true) {
    shared_page *page = s.page;
    int rc = pthread_mutex_trylock(&page->writer);
    if (rc == EBUSY && !wait) return EBUSY;
    int waited = 0;
    while (rc == EBUSY || rc == ETIMEDOUT) {
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 1;
        rc = pthread_mutex_timedlock(&page->writer, &until);
        if (rc == ETIMEDOUT && ++waited >= share_wait_seconds && held_by_another_user(page)) return ETIMEDOUT;
    }
    if (rc != 0 && rc != EOWNERDEAD) return rc;
    if (rc == EOWNERDEAD) pthread_mutex_consistent(&page->writer);
    if ((rc == EOWNERDEAD || __atomic_load_n(&page->unrecovered, __ATOMIC_RELAXED)) &&
        recover(s, fd) == recovery::failed) {
        pthread_mutex_unlock(&page->writer);
        return EIO;
    }
    __atomic_store_n(&page->holder_pid, static_cast<int32_t>(this_process()), __ATOMIC_RELAXED);
    return 0;
}

void give_mutex(shared_page *page) {
    __atomic_store_n(&page->holder_pid, 0, __ATOMIC_RELAXED);
    pthread_mutex_unlock(&page->writer);
}

// True when a user `uid` is a member of group `gid` (by the user database).
bool user_in_group(uid_t uid, gid_t gid) {
    struct passwd entry, *found = nullptr;
    char text[4096];
    if (getpwuid_r(uid, &entry, text, sizeof text, &found) != 0 || !found) return false;
    if (found->pw_gid == gid) return true;
    gid_t groups[256];
    int count = 256;
    if (getgrouplist(found->pw_name, found->pw_gid, groups, &count) < 0) return false;
    for (int i = 0; i < count; i++)
        if (groups[i] == gid) return true;
    return false;
}

// A lock file can be trusted when nobody who may not write the data file
// could have made it or could change it: whatever its page says (a length,
// a mutex, a holder) is then the word of someone who could have changed the
// data anyway. Its owner may write the data file (its owner, root, the
// caller itself, a member of a group that may write it, anyone when everyone
// may); nobody else may write it (its group and others may write it only
// where they may write the data); it is one regular file of the lock file's
// length (or empty, just made). `own_size` allows the caller's own lock
// file any size, to be made the right one (left by an older layout).
bool lock_file_trusted(const struct stat &lock, const struct stat &data) {
    if (!S_ISREG(lock.st_mode) || lock.st_nlink != 1) return false;
    const bool everyone_writes = (data.st_mode & S_IWOTH) != 0;
    const bool group_writes = (data.st_mode & S_IWGRP) != 0;
    const bool owner_ok = lock.st_uid == data.st_uid || lock.st_uid == 0 || lock.st_uid == geteuid() ||
                          everyone_writes || (group_writes && user_in_group(lock.st_uid, data.st_gid));
    if (!owner_ok) return false;
    if ((lock.st_mode & S_IWOTH) && !everyone_writes) return false;
    if ((lock.st_mode & S_IWGRP) && !everyone_writes && !(group_writes && lock.st_gid == data.st_gid)) return false;
    return lock.st_size == 0 || lock.st_size == static_cast<off_t>(lock_file_bytes) || lock.st_uid == geteuid();
}

// True while the lock file open on fd is the one the name leads to.
bool still_named(int fd, const char *name) {
    struct stat open_one, named;
    return fstat(fd, &open_one) == 0 && stat(name, &named) == 0 && open_one.st_dev == named.st_dev &&
           open_one.st_ino == named.st_ino;
}

// A handle for which no lock file can be had: an OFD lock for its life,
// refused while a handle that uses the lock file has the file open.
int16_t lone_attach(share_state &s, int fd, bool writable, bool *read_only, int16_t *code) {
    const short type = writable ? F_WRLCK : F_RDLCK;
    if (ofd_lock(fd, type, lone_byte, false) != 0 || ofd_lock(fd, F_WRLCK, protocol_byte, true) != 0) {
        *code = KF_E_ACCESS;
        return 0;
    }
    s.lifetime_lock = true;
    if (!writable) *read_only = true;
    return 1;
}

// Opens FILE-lock when it can be trusted (lock_file_trusted): -1 when there
// is none that this handle may use, with *made set when this call made it.
// A handle that may not write the data file makes none: it would belong to
// someone whose page nobody else may trust. Whoever makes it gives it the
// data file's permission bits (under the umask) and group, and as root its
// owner, the way a shared-memory file beside a database is made: whoever may
// write the data may write the lock file, nobody else.
int open_lock_file(const char *lock_path, const struct stat &data, bool data_writable, bool *page_writable) {
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;  // a FIFO in its place neither blocks nor is used
    int lock_fd = -1;
    bool made = false;
    if (data_writable) {
        lock_fd = open(lock_path, O_RDWR | O_CREAT | O_EXCL | flags, data.st_mode & 0666);
        made = lock_fd >= 0;
        if (made) {
            // The data file's own bits, whatever the umask took: a lock file
            // those who may write the data may not write would keep them out.
            // Its group (membership allows that; root may give the owner too),
            // or else no group writes it.
            if (geteuid() == 0 && fchown(lock_fd, data.st_uid, data.st_gid) != 0) {
                // The page is still this process's own; the checks below hold.
            }
            struct stat st;
            mode_t bits = data.st_mode & 0666;
            if (fstat(lock_fd, &st) == 0 && st.st_gid != data.st_gid &&
                fchown(lock_fd, static_cast<uid_t>(-1), data.st_gid) != 0)
                bits &= ~static_cast<mode_t>(S_IWGRP);
            if (fchmod(lock_fd, bits) != 0) {
                // Left with the bits open() gave, under the umask: narrower.
            }
        }
    }
    *page_writable = true;
    if (lock_fd < 0) lock_fd = open(lock_path, O_RDWR | flags);
    if (lock_fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        lock_fd = open(lock_path, O_RDONLY | flags);
        *page_writable = false;
    }
    if (lock_fd < 0) return -1;
    struct stat lock;
    if (made) return lock_fd;
    if (fstat(lock_fd, &lock) != 0 || !lock_file_trusted(lock, data)) {
        close(lock_fd);
        return -1;
    }
    return lock_fd;
}

}  // namespace

int16_t share_attach(share_state &s, int fd, const char *path, bool writable, bool *read_only, int16_t *code) {
    s = share_state{};
    s.lock_fd = -1;
    s.seen = UINT64_MAX;  // the first call brings the handle up to the page
    struct stat data;
    if (fstat(fd, &data) != 0) {
        *code = KF_E_CANT_OPEN;
        return 0;
    }
    s.device = static_cast<uint64_t>(data.st_dev);
    s.inode = static_cast<uint64_t>(data.st_ino);
    s.owner = getpid();
    pthread_once(&fork_watch, watch_forks);
    const int access = fcntl(fd, F_GETFL);
    s.data_writable = access >= 0 && (access & O_ACCMODE) == O_RDWR;

    size_t length = strlen(path);
    char *lock_path = static_cast<char *>(malloc(length + sizeof "-lock"));
    if (!lock_path) {
        *code = KF_E_NO_MEMORY;
        return 0;
    }
    memcpy(lock_path, path, length);
    memcpy(lock_path + length, "-lock", sizeof "-lock");
    bool page_writable = false;
    int lock_fd = open_lock_file(lock_path, data, s.data_writable, &page_writable);
    if (lock_fd < 0) {
        // None to be had, or one that someone who may not write the data
        // file could have made: the locks on the data file itself.
        free(lock_path);
        const bool was_writable = s.data_writable;
        const int16_t result = lone_attach(s, fd, writable, read_only, code);
        s.data_writable = was_writable;
        return result;
    }
    s.lock_path = lock_path;

    auto fail = [&](int16_t error) -> int16_t {
        if (s.page) munmap(s.page, lock_file_bytes);
        s.page = nullptr;
        s.journal = nullptr;
        s.lock_fd = -1;
        free(s.lock_path);
        s.lock_path = nullptr;
        close(lock_fd);
        *code = error;
        return 0;
    };
    if (ofd_lock(fd, F_RDLCK, protocol_byte, false) != 0 || ofd_lock(fd, F_WRLCK, lone_byte, true) != 0)
        return fail(KF_E_ACCESS);
    struct stat lock_st;
    if (fstat(lock_fd, &lock_st) != 0) return fail(KF_E_CANT_OPEN);
    // The page's blocks are allocated, not just its length set: a store into
    // a page a full file system cannot give would raise SIGBUS. Only the
    // caller's own lock file may need a length other than its own.
    if (page_writable && lock_st.st_size != static_cast<off_t>(lock_file_bytes) &&
        (lock_st.st_size != 0 && lock_st.st_uid == geteuid()) && ftruncate(lock_fd, 0) != 0)
        return fail(KF_E_WRITE);
    if (page_writable ? posix_fallocate(lock_fd, 0, static_cast<off_t>(lock_file_bytes)) != 0
                      : lock_st.st_size != static_cast<off_t>(lock_file_bytes))
        return fail(page_writable ? KF_E_WRITE : KF_E_ACCESS);
    void *view = mmap(nullptr, lock_file_bytes, page_writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, lock_fd, 0);
    if (view == MAP_FAILED) return fail(KF_E_NO_MEMORY);
    s.page = static_cast<shared_page *>(view);
    s.journal = reinterpret_cast<change_journal *>(static_cast<uint8_t *>(view) + page_bytes);
    // Every handle holds a shared flock on the lock file for its life. The
    // one that can take it exclusively is alone with the file: it makes the
    // page anew from the file itself, which may have been changed, cut or
    // replaced while no handle had it open (and a page left half made by a
    // process that died is made again).
    for (int tries = 0;; tries++) {
        if (tries > 0 && !still_named(lock_fd, s.lock_path)) {
            // The last handle of the file removed this lock file before we
            // held it: open the one that has the name now.
            munmap(s.page, lock_file_bytes);
            s.page = nullptr;
            close(lock_fd);
            char *name = s.lock_path;
            s.lock_path = nullptr;
            int16_t result = share_attach(s, fd, path, writable, read_only, code);
            free(name);
            return result;
        }
        const bool made = __atomic_load_n(&s.page->magic, __ATOMIC_ACQUIRE) == page_magic &&
                          s.page->layout == sizeof(shared_page);
        if (page_writable && flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
            // A mutex held while no handle has the file (each holds the
            // flock for its life) was held when the system stopped: its
            // holder's robust list went with it, and the page, written
            // back at no particular moment, says nothing sure about the
            // file, which is taken as it stands (a torn tail is cut at
            // the open) with the page made anew.
            const int rc = made ? pthread_mutex_trylock(&s.page->writer) : EBUSY;
            if (rc == EBUSY) {
                memset(s.journal, 0, sizeof *s.journal);  // nothing of an earlier page's life is put back
                if (!initialise_page(s.page, fd, data)) return fail(KF_E_ACCESS);
            } else {
                // A writer that died holding the mutex: its change is taken
                // back first, when the page still describes this file (the
                // lengths and journal of another file mean nothing here).
                bool left = false;  // for a handle that may write the data file
                const bool pending = rc == 0 && __atomic_load_n(&s.page->unrecovered, __ATOMIC_RELAXED);
                if (rc == EOWNERDEAD || pending) left = share_same_file(s) && recover(s, fd) != recovery::done;
                if (rc == EOWNERDEAD) pthread_mutex_consistent(&s.page->writer);
                if (rc == 0 || rc == EOWNERDEAD) give_mutex(s.page);
                if (!left) {
                    if (fstat(fd, &data) != 0) return fail(KF_E_CANT_OPEN);
                    store_identity(s.page, fd, data);
                    __atomic_store_n(&s.page->unrecovered, 0u, __ATOMIC_RELAXED);
                    s.journal->counter = 0;
                    const uint64_t counter = __atomic_load_n(&s.page->counter, __ATOMIC_RELAXED);
                    __atomic_store_n(&s.page->counter, (counter | 1) + 1, __ATOMIC_RELEASE);
                }
            }
            if (flock(lock_fd, LOCK_SH) != 0) return fail(KF_E_CANT_OPEN);
            if (!still_named(lock_fd, s.lock_path)) continue;
            s.alone = true;
            break;
        }
        if (flock(lock_fd, LOCK_SH) != 0) return fail(KF_E_CANT_OPEN);
        if (!still_named(lock_fd, s.lock_path)) continue;
        if (__atomic_load_n(&s.page->magic, __ATOMIC_ACQUIRE) == page_magic && s.page->layout == sizeof(shared_page))
            break;
        // Not made, though another handle holds the file: its maker is still
        // at work, or died before it finished.
        flock(lock_fd, LOCK_UN);
        if (tries == 1000) return fail(KF_E_ACCESS);
        const struct timespec moment = {0, 1000000};
        nanosleep(&moment, nullptr);
    }
    s.lock_fd = lock_fd;
    if (!page_writable) {
        // Without the mutex this handle can only read, and waits out writers.
        if (writable) return fail(KF_E_ACCESS);
        s.read_only_page = true;
        *read_only = true;
        return 1;
    }
    if (!share_same_file(s)) {
        // The page describes a file that was at this name before (removed and
        // made anew, or put in place by a rename without the lock): it now
        // describes this one, and the handles of the old one learn that.
        if (take_mutex(s, fd) != 0) return fail(KF_E_BUSY);
        if (!share_same_file(s)) {
            uint64_t counter = __atomic_load_n(&s.page->counter, __ATOMIC_RELAXED);
            __atomic_store_n(&s.page->counter, counter + 1, __ATOMIC_RELEASE);
            store_identity(s.page, fd, data);
            __atomic_store_n(&s.page->counter, counter + 2, __ATOMIC_RELEASE);
        }
        give_mutex(s.page);
    }
    return 1;
}

void share_detach(share_state &s) {
    if (s.holding) give_mutex(s.page);
    if (s.page) munmap(s.page, lock_file_bytes);
    // The last handle of the file removes the lock file; one that opened it
    // meanwhile finds it no longer named and opens the next one.
    // A forked child closing a handle it inherited shares the parent's flock,
    // so it never counts as the last one.
    if (s.lock_fd >= 0 && !s.read_only_page && s.owner == getpid() && flock(s.lock_fd, LOCK_EX | LOCK_NB) == 0 &&
        still_named(s.lock_fd, s.lock_path))
        unlink(s.lock_path);
    if (s.lock_fd >= 0) close(s.lock_fd);
    free(s.lock_path);
    // The OFD locks on the data file go with its descriptor.
    s = share_state{};
    s.lock_fd = -1;
}

int16_t share_lock(share_state &s, int fd, int16_t *code) { return share_try_lock(s, fd, code, true); }

int16_t share_try_lock(share_state &s, int fd, int16_t *code, bool wait) {
    const int rc = take_mutex(s, fd, wait);
    if (rc == EBUSY && !wait) return -1;
    if (rc != 0) {
        *code = rc == ETIMEDOUT ? KF_E_BUSY : rc == EIO ? KF_E_WRITE : KF_E_READ;
        return 0;
    }
    if (!share_same_file(s)) {
        give_mutex(s.page);
        *code = KF_E_REPLACED;
        return 0;
    }
    s.holding = true;
    s.in_place = false;
    // No entry of an earlier change may be taken for one of this one.
    share_journal_begin(s, static_cast<int32_t>(share_length(s)));
    return 1;
}

int16_t share_check_end(share_state &s, int fd, const uint8_t *view) {
    const int64_t length = share_length(s);
    if (view && length >= 8) {
        uint64_t tail;
        memcpy(&tail, view + length - 8, sizeof tail);  // a page cut away faults: the caller's guard
        if (tail == share_tail(s)) return 1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size >= length) {
        // Not cut: the same length, and bytes changed in place from outside
        // (or no view to compare): the page takes the file's own.
        if (view) __atomic_store_n(&s.page->tail, tail_of(fd, length), __ATOMIC_RELAXED);
        return 1;
    }
    // Cut from outside: the change that meets it fails, having written
    // nothing, and every handle learns the length the file now has.
    const uint64_t counter = __atomic_load_n(&s.page->counter, __ATOMIC_RELAXED);
    __atomic_store_n(&s.page->counter, counter + 1, __ATOMIC_SEQ_CST);
    publish_length(s.page, fd, static_cast<int64_t>(st.st_size));
    __atomic_store_n(&s.page->counter, counter + 2, __ATOMIC_RELEASE);
    return 0;
}

void share_note_in_place(share_state &s) {
    if (s.in_place) return;
    s.in_place = true;
    uint64_t counter = __atomic_load_n(&s.page->counter, __ATOMIC_RELAXED);
    // The journal's entries so far belong to the change that now goes odd.
    s.journal->counter = counter + 1;
    // Sequentially consistent: the odd counter is visible before the write that follows.
    __atomic_store_n(&s.page->counter, counter + 1, __ATOMIC_SEQ_CST);
    // The writes that follow may be plain stores into the view, which a
    // weakly ordered processor could otherwise make visible first (a
    // release fence keeps every later store behind the counter's; x86 keeps
    // stores in order by itself).
#if !defined(__x86_64__) && !defined(__i386__)
    __atomic_thread_fence(__ATOMIC_RELEASE);
#endif
}

void share_journal_begin(share_state &s, int32_t start_length) {
    change_journal *j = s.journal;
    j->start_length = start_length;
    __atomic_store_n(&j->used, 0u, __ATOMIC_RELAXED);
}

bool share_journal_note(share_state &s, const uint8_t *entry, uint32_t n) {
    change_journal *j = s.journal;
    const uint32_t used = j->used;
    if (n > journal_room - used) return false;
    memcpy(reinterpret_cast<uint8_t *>(j + 1) + used, entry, n);
    // The entry is in place before the write it covers (which comes later in
    // program order, in this process: a process that dies has made every
    // store it made, and a taker reads them after the mutex).
    __atomic_store_n(&j->used, used + n, __ATOMIC_RELEASE);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    return true;
}

bool share_writer_alive(const share_state &s) {
    const int32_t pid = __atomic_load_n(&s.page->holder_pid, __ATOMIC_RELAXED);
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

void share_end_change(share_state &s, int32_t file_length, uint64_t tail) {
    uint64_t counter = __atomic_load_n(&s.page->counter, __ATOMIC_RELAXED);
    const bool same_file = share_same_file(s);
    const bool grew = same_file && share_length(s) != file_length;
    if (!s.in_place && !grew) return;
    // A page that now describes a replacement keeps the replacement's length.
    if (same_file) {
        __atomic_store_n(&s.page->length, static_cast<int64_t>(file_length), __ATOMIC_RELAXED);
        __atomic_store_n(&s.page->tail, tail, __ATOMIC_RELAXED);
    }
    counter += s.in_place ? 1 : 2;
    __atomic_store_n(&s.page->counter, counter, __ATOMIC_RELEASE);
    s.in_place = false;
    // The change is finished: its entries must never be put back.
    if (same_file) share_journal_begin(s, file_length);
    // This handle made the change: its own state is already the new file's.
    s.seen = counter;
}

void share_release(share_state &s) {
    s.holding = false;
    s.in_place = false;
    give_mutex(s.page);
}

void share_unlock(share_state &s, int32_t file_length, uint64_t tail) {
    share_end_change(s, file_length, tail);
    s.holding = false;
    give_mutex(s.page);
}

void share_replaced(share_state &s, const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return;
    if (static_cast<uint64_t>(st.st_dev) == s.device && static_cast<uint64_t>(st.st_ino) == s.inode) return;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // Marked as a change, so that every handle looks at the page again.
    uint64_t counter = __atomic_load_n(&s.page->counter, __ATOMIC_RELAXED);
    __atomic_store_n(&s.page->counter, counter + 1, __ATOMIC_SEQ_CST);
    store_identity(s.page, fd, st);
    __atomic_store_n(&s.page->counter, counter + 2, __ATOMIC_RELEASE);
    if (fd >= 0) close(fd);
}
