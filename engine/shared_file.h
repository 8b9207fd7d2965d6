/*
 * shared_file.h - what lets any number of handles, in one process or in
 * many, use one keyed file at once (docs/sharing.md): a small lock file
 * beside the data file (FILE-lock) whose one page, mapped by every handle,
 * holds a process-shared robust mutex that serialises writers, a change
 * counter that lets a reader see without a system call whether a writer ran
 * while it read, the file's length as the last writer left it, and which
 * data file the page belongs to.
 */
#ifndef ORVANEL_ENGINE_SHARED_FILE_H
#define ORVANEL_ENGINE_SHARED_FILE_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

// The page of the lock file. Every field but the mutex is read and written
// with atomic operations; the counter is even between changes and odd while
// a writer is changing the file. The fields lie in three cache lines by who
// writes them how often: a writer's every change writes the counter, the
// length and the tail, and every read reads the counter (a catch-up the
// length too), so they share a line of their own; which file the page
// describes, read by every catch-up, is written only when the page is made
// or the file replaced; the mutex and its holder change hands at a
// writer's lock and unlock, which must not make a reader's counter or
// identity miss.
struct shared_page {
    uint32_t magic;        // set last by the process that initialised the page
    uint32_t layout;       // sizeof(shared_page): a page of another layout is made anew
    pthread_mutex_t writer;
    int32_t holder_pid;    // who holds the writer mutex (0: nobody), for a waiter to
                           // tell a dead or foreign holder from one at work
    uint32_t unrecovered;  // a dead holder's change was found by a handle that could not take it back
    alignas(64) uint64_t device;  // the data file this page describes
    uint64_t inode;
    alignas(64) uint64_t counter; // +1 when a writer starts a change, +1 when it ends
    int64_t length;        // the data file's length after the last change
    uint64_t tail;         // the file's last 8 bytes at `length`: a cut from outside shows
};

// The lock file's second part, behind the page: the bytes the change in
// progress replaced inside the published length, as change_undo.cpp keeps
// them (each entry the old bytes, then their position and count), so that
// whoever takes the mutex from a writer that died puts them back.
struct change_journal {
    uint64_t counter;      // the odd counter of the change these entries belong to
    int64_t start_length;  // the published length when that change began
    uint32_t used;         // bytes of entries
    uint32_t spare;
};
// With the journal the lock file is 128 KiB: a change's in-place bytes, with
// their positions, fit easily (a rewrite in place of the longest record and
// the entries of ten keys).
constexpr uint32_t journal_room = 124 * 1024 - sizeof(change_journal);
// The page, then the journal: the lock file's one length.
constexpr size_t lock_page_bytes = 4096;
constexpr size_t lock_file_bytes = lock_page_bytes + sizeof(change_journal) + journal_room;

// One handle's part in the sharing.
struct share_state {
    shared_page *page;      // the lock file's page, or null (lifetime lock instead)
    int lock_fd;            // the lock file, -1 without one
    char *lock_path;        // its name (FILE-lock), removed by the last handle to close
    int owner;              // the process that opened the handle (a child inherits it, not the lock file)
    uint64_t seen;          // the counter the handle's state was last brought up to
    uint64_t device, inode; // the data file this handle has open
    bool holding;           // this handle holds the writer mutex
    bool in_place;          // the change in progress has written inside the published length
    bool read_only_page;    // the lock file could only be opened for reading
    bool lifetime_lock;     // no lock file: an OFD lock on the data file for the handle's life
    bool data_writable;     // the data file is open for writing: this handle can recover a dead writer
    bool alone;             // the handle made the page afresh at its open: no other handle had the file
    change_journal *journal; // behind the page
};

// Joins the sharing of the file open on fd (at kf_open): maps its lock file,
// making and initialising it when it does not exist yet. Where no lock file
// can be made or opened for writing, the handle instead takes an OFD lock on
// the data file for its whole life: a read lock, for a handle that then
// refuses every write (read_only is set), or a write lock when `writable`
// (the handle then has the file to itself). 1, or 0 with the open's error code
// in *code (KF_E_ACCESS: the file is in use in a way this handle cannot share).
int16_t share_attach(share_state &s, int fd, const char *path, bool writable, bool *read_only, int16_t *code);
void share_detach(share_state &s);

// How long a handle waits for a writer mutex held by a live process of
// another user, or, on a lock file it may only read, for a writer to finish,
// before the call fails with KF_E_BUSY.
constexpr int share_wait_seconds = 5;

// Takes the writer mutex (waiting for another writer to finish). A holder
// that died leaves the file to the next taker that may write it, which puts
// it back to what the last finished change left: the published length when
// the counter is even; the journal's bytes put back first when it is odd.
// 1, or 0 with *code 64 (the data file at this name is no longer the one
// this handle opened), KF_E_BUSY (another user's process holds the mutex and
// does not let go), KF_E_WRITE (a dead holder's change could not be put
// back: the next taker tries again) or KF_E_READ (the mutex cannot be had
// at all), and nothing held.
int16_t share_lock(share_state &s, int fd, int16_t *code);
// The same without waiting, unless `wait`: -1 (nothing held) while another
// handle holds the mutex.
int16_t share_try_lock(share_state &s, int fd, int16_t *code, bool wait);
// At the start of a change, with the mutex held: 1 while the file still ends
// as the last change left it (its last 8 bytes, compared through `view`, the
// handle's memory view of the file, or null for an fstat); 0 (the caller
// fails the change with KF_E_READ, having written nothing) when it was cut
// from outside below the published length, which now is the file's own.
int16_t share_check_end(share_state &s, int fd, const uint8_t *view);
// Releases the mutex after a call that wrote nothing and publishes nothing,
// or whose change share_end_change has ended.
void share_release(share_state &s);
// Ends the change (share_end_change) and releases the mutex.
void share_unlock(share_state &s, int32_t file_length, uint64_t tail);
// The journal: a change begins (forgetting the entries of the one before),
// and an entry of it, as change_undo.cpp makes them; false when the
// journal has no room (the change must not go on).
void share_journal_begin(share_state &s, int32_t start_length);
bool share_journal_note(share_state &s, const uint8_t *entry, uint32_t n);
// The counter of a lock file this handle may only read stays odd: true while
// the writer that made it odd is alive (the caller waits), false when it died
// and nobody may put its change back (the file is read as it stands).
bool share_writer_alive(const share_state &s);
// Called before a write of the change in progress lands inside the length
// readers know (a slot, a link, a status byte, data rewritten in place, or
// their undo): the counter goes odd, once per change, so that every read
// that overlaps the writes runs again. What a change appends lies past that
// length and is not seen until the change ends, so it needs no mark.
void share_note_in_place(share_state &s);
// Ends a change: publishes the file's new length and makes the counter even
// again (moving it on when only the length changed); a change that wrote
// nothing leaves the counter as it was.
void share_end_change(share_state &s, int32_t file_length, uint64_t tail);
// The file's length and last 8 bytes as the page has them: the change that
// starts checks that the file still ends with them.
inline uint64_t share_tail(const share_state &s) { return __atomic_load_n(&s.page->tail, __ATOMIC_RELAXED); }

// The counter as a reader starts: an even value, or odd while a writer works.
inline uint64_t share_counter(const share_state &s) { return __atomic_load_n(&s.page->counter, __ATOMIC_ACQUIRE); }
// True when no writer started a change since the reader read `counter`.
inline bool share_unchanged(const share_state &s, uint64_t counter) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer knows no fences; a sequentially consistent load
    // orders the reads before it as well.
    return __atomic_load_n(&s.page->counter, __ATOMIC_SEQ_CST) == counter;
#else
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    return __atomic_load_n(&s.page->counter, __ATOMIC_RELAXED) == counter;
#endif
}
inline int64_t share_length(const share_state &s) { return __atomic_load_n(&s.page->length, __ATOMIC_RELAXED); }
// True when the page still describes the data file this handle has open.
inline bool share_same_file(const share_state &s) {
    return __atomic_load_n(&s.page->device, __ATOMIC_RELAXED) == s.device &&
           __atomic_load_n(&s.page->inode, __ATOMIC_RELAXED) == s.inode;
}
// After a file was put in place of the one at `path` (a rebuild), while its
// writer mutex is held: the page now describes the file at path, so that
// every handle of the old one learns it was replaced.
void share_replaced(share_state &s, const char *path);

#endif
