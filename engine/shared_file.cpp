/*
 * shared_file.cpp - the lock file beside a keyed file and the locks that
 * keep handles of one file, in one process or in many, from stepping on
 * each other (docs/sharing.md): making and initialising the lock file
 * without a race, the writer mutex and what a holder that died leaves, the
 * change counter, and the whole-life OFD locks of a handle for which no
 * lock file can be made. Works on the descriptors it is given; knows nothing
 * of the format.
 */
#include "shared_file.h"

#include <errno.h>
#include <fcntl.h>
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
constexpr size_t page_bytes = 4096;
static_assert(sizeof(shared_page) <= page_bytes, "the shared state fits one page");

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

void store_identity(shared_page *page, const struct stat &st) {
    __atomic_store_n(&page->device, static_cast<uint64_t>(st.st_dev), __ATOMIC_RELAXED);
    __atomic_store_n(&page->inode, static_cast<uint64_t>(st.st_ino), __ATOMIC_RELAXED);
    __atomic_store_n(&page->length, static_cast<int64_t>(st.st_size), __ATOMIC_RELAXED);
}

// A fresh page: the robust, process-shared mutex and the data file it describes.
bool initialise_page(shared_page *page, const struct stat &data) {
    memset(page, 0, sizeof *page);
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return false;
    bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutex_init(&page->writer, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    if (!ok) return false;
    page->layout = sizeof(shared_page);
    store_identity(page, data);
    __atomic_store_n(&page->magic, page_magic, __ATOMIC_RELEASE);
    return true;
}

// Takes the mutex; a holder that died leaves the file as a crash at that
// moment would have, so its length is taken from the file itself and the
// counter, which it may have left odd, becomes even again.
bool take_mutex(shared_page *page, int fd) {
    int rc = pthread_mutex_lock(&page->writer);
    if (rc == EOWNERDEAD) {
        struct stat st;
        if (fstat(fd, &st) == 0)
            __atomic_store_n(&page->length, static_cast<int64_t>(st.st_size), __ATOMIC_RELAXED);
        uint64_t counter = __atomic_load_n(&page->counter, __ATOMIC_RELAXED);
        if (counter & 1) __atomic_store_n(&page->counter, counter + 1, __ATOMIC_RELEASE);
        pthread_mutex_consistent(&page->writer);
        return true;
    }
    return rc == 0;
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

    size_t length = strlen(path);
    char *lock_path = static_cast<char *>(malloc(length + sizeof "-lock"));
    if (!lock_path) {
        *code = KF_E_NO_MEMORY;
        return 0;
    }
    memcpy(lock_path, path, length);
    memcpy(lock_path + length, "-lock", sizeof "-lock");
    // Whoever may write the data file may write its lock file; whoever may
    // only read it, only read (the umask permitting).
    int lock_fd = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, data.st_mode & 0666);
    bool page_writable = lock_fd >= 0;
    if (lock_fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        lock_fd = open(lock_path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (lock_fd < 0) {
        free(lock_path);
        return lone_attach(s, fd, writable, read_only, code);
    }
    s.lock_path = lock_path;

    auto fail = [&](int16_t error) -> int16_t {
        if (s.page) munmap(s.page, page_bytes);
        s.page = nullptr;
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
    // a page a full file system cannot give would raise SIGBUS.
    if (page_writable ? posix_fallocate(lock_fd, 0, static_cast<off_t>(page_bytes)) != 0
                      : lock_st.st_size < static_cast<off_t>(page_bytes))
        return fail(page_writable ? KF_E_WRITE : KF_E_ACCESS);
    void *view = mmap(nullptr, page_bytes, page_writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, lock_fd, 0);
    if (view == MAP_FAILED) return fail(KF_E_NO_MEMORY);
    s.page = static_cast<shared_page *>(view);
    // Every handle holds a shared flock on the lock file for its life. The
    // one that can take it exclusively is alone with the file: it makes the
    // page anew from the file itself, which may have been changed, cut or
    // replaced while no handle had it open (and a page left half made by a
    // process that died is made again).
    for (int tries = 0;; tries++) {
        if (tries > 0 && !still_named(lock_fd, s.lock_path)) {
            // The last handle of the file removed this lock file before we
            // held it: open the one that has the name now.
            munmap(s.page, page_bytes);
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
            if (!made) {
                if (!initialise_page(s.page, data)) return fail(KF_E_ACCESS);
            } else {
                store_identity(s.page, data);
                const uint64_t counter = __atomic_load_n(&s.page->counter, __ATOMIC_RELAXED);
                __atomic_store_n(&s.page->counter, (counter | 1) + 1, __ATOMIC_RELEASE);
            }
            if (flock(lock_fd, LOCK_SH) != 0) return fail(KF_E_CANT_OPEN);
            if (!still_named(lock_fd, s.lock_path)) continue;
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
        if (!take_mutex(s.page, fd)) return fail(KF_E_ACCESS);
        if (!share_same_file(s)) {
            uint64_t counter = __atomic_load_n(&s.page->counter, __ATOMIC_RELAXED);
            __atomic_store_n(&s.page->counter, counter + 1, __ATOMIC_RELEASE);
            store_identity(s.page, data);
            __atomic_store_n(&s.page->counter, counter + 2, __ATOMIC_RELEASE);
        }
        pthread_mutex_unlock(&s.page->writer);
    }
    return 1;
}

void share_detach(share_state &s) {
    if (s.holding) pthread_mutex_unlock(&s.page->writer);
    if (s.page) munmap(s.page, page_bytes);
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

int16_t share_lock(share_state &s, int fd, int16_t *code) {
    if (!take_mutex(s.page, fd)) {
        *code = KF_E_READ;
        return 0;
    }
    if (!share_same_file(s)) {
        pthread_mutex_unlock(&s.page->writer);
        *code = KF_E_REPLACED;
        return 0;
    }
    s.holding = true;
    s.in_place = false;
    return 1;
}

void share_note_in_place(share_state &s) {
    if (s.in_place) return;
    s.in_place = true;
    uint64_t counter = __atomic_load_n(&s.page->counter, __ATOMIC_RELAXED);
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

void share_end_change(share_state &s, int32_t file_length) {
    uint64_t counter = __atomic_load_n(&s.page->counter, __ATOMIC_RELAXED);
    const bool same_file = share_same_file(s);
    const bool grew = same_file && share_length(s) != file_length;
    if (!s.in_place && !grew) return;
    // A page that now describes a replacement keeps the replacement's length.
    if (same_file) __atomic_store_n(&s.page->length, static_cast<int64_t>(file_length), __ATOMIC_RELAXED);
    counter += s.in_place ? 1 : 2;
    __atomic_store_n(&s.page->counter, counter, __ATOMIC_RELEASE);
    s.in_place = false;
    // This handle made the change: its own state is already the new file's.
    s.seen = counter;
}

void share_unlock(share_state &s, int32_t file_length) {
    share_end_change(s, file_length);
    s.holding = false;
    pthread_mutex_unlock(&s.page->writer);
}

void share_replaced(share_state &s, const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return;
    if (static_cast<uint64_t>(st.st_dev) == s.device && static_cast<uint64_t>(st.st_ino) == s.inode) return;
    // Marked as a change, so that every handle looks at the page again.
    uint64_t counter = __atomic_load_n(&s.page->counter, __ATOMIC_RELAXED);
    __atomic_store_n(&s.page->counter, counter + 1, __ATOMIC_SEQ_CST);
    store_identity(s.page, st);
    __atomic_store_n(&s.page->counter, counter + 2, __ATOMIC_RELEASE);
}
