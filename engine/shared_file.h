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
#include <stdint.h>

// The page of the lock file. Every field but the mutex is read and written
// with atomic operations; the counter is even between changes and odd while
// a writer is changing the file.
struct shared_page {
    uint32_t magic;        // set last by the process that initialised the page
    uint32_t layout;       // sizeof(shared_page): a page of another layout is made anew
    pthread_mutex_t writer;
    uint64_t counter;      // +1 when a writer starts a change, +1 when it ends
    int64_t length;        // the data file's length after the last change
    uint64_t device, inode; // the data file this page describes
};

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

// Takes the writer mutex (waiting for another writer to finish). A holder
// that died leaves it to the next taker, who finds the file as a crash at
// that moment would have left it and takes its length from the file itself.
// 1, or 0 with *code 64 (the data file at this name is no longer the one
// this handle opened) and nothing held.
int16_t share_lock(share_state &s, int fd, int16_t *code);
// Ends the change (share_end_change) and releases the mutex.
void share_unlock(share_state &s, int32_t file_length);
// Called before a write of the change in progress lands inside the length
// readers know (a slot, a link, a status byte, data rewritten in place, or
// their undo): the counter goes odd, once per change, so that every read
// that overlaps the writes runs again. What a change appends lies past that
// length and is not seen until the change ends, so it needs no mark.
void share_note_in_place(share_state &s);
// Ends a change: publishes the file's new length and makes the counter even
// again (moving it on when only the length changed); a change that wrote
// nothing leaves the counter as it was.
void share_end_change(share_state &s, int32_t file_length);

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
