/*
 * file_io.cpp - reads, writes and syncs at absolute positions on the current
 * file. Reads come from a memory view of the file where one could be made,
 * else from pread. A handle that may write has the view writable: a write
 * wholly inside file_length (a slot, a link, a status byte, data rewritten in
 * place) is a store into it, and what grows the file is one pwrite/pwritev
 * (Linux keeps the view and those calls coherent: both are the page cache).
 * Without a view every write is a pwrite/pwritev. A handle holding the file
 * (kf_hold_file) gathers its appends instead: it grows the file ahead of its
 * end in large steps, its blocks allocated, and stores what it appends into
 * the view, which other handles see once the call publishes the new length;
 * what lies past that length is cut off again before another handle may
 * change the file or a sync makes the length durable. No read ever reaches
 * past file_length, the length the engine knows the file to have. The view's
 * address never leaves the engine.
 */
#include <atomic>

#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io_seam.h"
#include "kf_internal.h"
#include "shared_call.h"

const kf_io_ops *kf_io_override = nullptr;

ssize_t system_pread(int fd, void *buffer, size_t n, off_t position) {
    if (kf_io_override) return kf_io_override->pread(fd, buffer, n, position);
    return pread(fd, buffer, n, position);
}

ssize_t system_pwritev(int fd, const iovec *parts, int count, off_t position) {
    if (kf_io_override) return kf_io_override->pwritev(fd, parts, count, position);
    // One buffer spares the kernel the vector: an add's record block and new
    // nodes, gathered here, cost a pwrite about a sixth less than a pwritev.
    if (count == 1) return pwrite(fd, parts[0].iov_base, parts[0].iov_len, position);
    constexpr size_t gather_limit = 4096;
    uint8_t gathered[gather_limit];
    size_t total = 0;
    for (int i = 0; i < count; i++) total += parts[i].iov_len;
    if (total > gather_limit) return pwritev(fd, parts, count, position);
    size_t at = 0;
    for (int i = 0; i < count; i++) {
        memcpy(gathered + at, parts[i].iov_base, parts[i].iov_len);
        at += parts[i].iov_len;
    }
    return pwrite(fd, gathered, total, position);
}

int system_open(const char *path, int flags, mode_t mode) {
    if (kf_io_override && kf_io_override->open) return kf_io_override->open(path, flags, mode);
    return open(path, flags, mode);
}

int system_close(int fd) {
    if (kf_io_override && kf_io_override->close) return kf_io_override->close(fd);
    return close(fd);
}

int system_fstat(int fd, struct stat *st) {
    if (kf_io_override && kf_io_override->fstat) return kf_io_override->fstat(fd, st);
    return fstat(fd, st);
}

int system_lstat(const char *path, struct stat *st) {
    if (kf_io_override && kf_io_override->lstat) return kf_io_override->lstat(path, st);
    return lstat(path, st);
}

int system_ftruncate(int fd, off_t length) {
    if (kf_io_override && kf_io_override->ftruncate) return kf_io_override->ftruncate(fd, length);
    return ftruncate(fd, length);
}

int system_unlink(const char *path) {
    if (kf_io_override && kf_io_override->unlink) return kf_io_override->unlink(path);
    return unlink(path);
}

int32_t read_fully(int fd, void *buffer, int32_t n, int64_t position) {
    int32_t done = 0;
    while (done < n) {
        ssize_t got = system_pread(fd, static_cast<uint8_t *>(buffer) + done, static_cast<size_t>(n - done), position + done);
        if (got <= 0) break;
        done += static_cast<int32_t>(got);
    }
    return done;
}

namespace {

// Positions are below 2 GiB by the format, so one reservation of that size
// covers every block the file can ever hold; pages past the end of the file
// are never touched because no read passes file_length.
constexpr size_t view_reservation = size_t(1) << 31;

// A write inside the length other handles know is marked for them first
// (shared_file.h): their reads that overlap it run again.
void mark_in_place(int32_t pos) {
    share_state &s = priv().share;
    if (s.holding && pos < current_file->file_length) share_note_in_place(s);
}

// A store that does not change the byte at `at` of the writable view: the
// system makes the page writable for this handle now (a page fault, or a
// SIGBUS where no page can be had, which the call's guard fails as a write).
void touch_for_store(uint8_t *at) { __atomic_fetch_or(at, uint8_t{0}, __ATOMIC_RELAXED); }

// Stores the pieces one after another at pos in the writable view. A store
// the system cannot carry out (the file cut short under the handle, no room
// on the file system for the page) raises SIGBUS inside the call's view
// guard; storing_in_view tells the fault path that a write failed
// (change_undo.cpp).
void store_in_view(int32_t pos, const iovec *parts, int count) {
    kf_handle_private &p = priv();
    uint8_t *to = const_cast<uint8_t *>(p.map) + pos;
    p.storing_in_view = true;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // A status byte, a slot or link, a cleared prefix: one store of its width,
    // which reaches the page whole.
    const size_t width = count == 1 ? parts[0].iov_len : 0;
    if (width == 1) {
        memcpy(to, parts[0].iov_base, 1);
    } else if (width == 4) {
        memcpy(to, parts[0].iov_base, 4);
    } else if (width == 8) {
        memcpy(to, parts[0].iov_base, 8);
    } else {
        for (int i = 0; i < count; i++) {
            memcpy(to, parts[i].iov_base, parts[i].iov_len);
            to += parts[i].iov_len;
        }
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    p.storing_in_view = false;
}

// How far a holder grows the file ahead of an append that passes what it
// grew before: an eighth of the file, at least 1 MiB and at most 64 MiB, so
// that a bulk load makes a few dozen growing calls however long it is, and
// what is cut off at the end of the hold stays small beside the file.
constexpr int32_t least_growth = int32_t{1} << 20;
constexpr int32_t most_growth = int32_t{64} << 20;
constexpr int64_t page_bytes = 4096;
// The room past the last block is then at most an append (below 64 KiB)
// and a step, rounded up to a page.
static_assert(most_growth + (int32_t{64} << 10) + page_bytes <= most_grown_ahead, "a crash's zeros are recognised");

// True when an append that is to end at `end` may be a store into the view:
// the handle holds the file through its lock file and has a writable view,
// and the file is grown far enough (grown here when it is not).
bool room_grown_for(int32_t end) {
    kf_handle_private &p = priv();
    if (!p.map_writable || !p.held || !p.share.holding || p.growing_refused || kf_io_override) return false;
    if (end <= p.grown_length) return true;
    const kf_handle_record &f = *current_file;
    int64_t growth = f.file_length / 8;
    if (growth < least_growth) growth = least_growth;
    if (growth > most_growth) growth = most_growth;
    int64_t target = (int64_t{end} + growth + page_bytes - 1) / page_bytes * page_bytes;
    if (target > kf_format::max_file_length) target = kf_format::max_file_length;
    const int32_t from = p.grown_length > f.file_length ? p.grown_length : f.file_length;
    // The blocks are allocated, not just the length set: a store into a page
    // that a full file system cannot give would fault, where a write fails
    // with a code. Where the system cannot give the room (a full disk, a size
    // limit, a file system that cannot allocate ahead) the appends of this
    // hold go out as writes, which fail where the room ends.
    if (fallocate(f.dos_handle, 0, from, target - from) != 0) {
        p.growing_refused = true;
        if (system_ftruncate(f.dos_handle, f.file_length) == 0) p.grown_length = 0;
        return false;
    }
    p.grown_length = static_cast<int32_t>(target);
    return true;
}

}  // namespace

int16_t cut_grown_tail(void) {
    kf_handle_private &p = priv();
    if (p.grown_length == 0) return 1;
    // Forgotten whether the cut succeeds or not: once the mutex goes, other
    // handles append past file_length, and a later cut to this handle's
    // length would take their blocks. Zeros a refused cut leaves are the
    // next lone open's to cut.
    p.grown_length = 0;
    return system_ftruncate(current_file->dos_handle, current_file->file_length) == 0;
}

void map_file(void) {
    kf_handle_private &p = priv();
    p.map = nullptr;
    p.map_size = 0;
    p.map_writable = false;
    p.storing_in_view = false;
    if (kf_io_override || getenv("KF_NO_MMAP")) return;
    // Only a handle that may write gets a view it can store into.
    const bool writable = current_file->writable && !p.read_only_fd;
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void *view = mmap(nullptr, view_reservation, protection, MAP_SHARED | MAP_NORESERVE, current_file->dos_handle, 0);
    if (view == MAP_FAILED) return;
    p.map = static_cast<const uint8_t *>(view);
    p.map_size = view_reservation;
    p.map_writable = writable;
}

void unmap_file(kf_handle_record *file) {
    kf_handle_private &p = *static_cast<kf_handle_private *>(file->internal);
    if (p.map) munmap(const_cast<uint8_t *>(p.map), p.map_size);
    p.map = nullptr;
}

void shared_call_detail::restore_view_after_landing(kf_handle_record *f, const view_guard &guard) {
    kf_handle_private &p = *static_cast<kf_handle_private *>(f->internal);
    if (p.map != guard.base) return;  // the read gave up this view already
    if (!restore_landed_view(guard, f->dos_handle, p.map_writable)) unmap_file(f);
}

int32_t read_at(int32_t pos, void *buffer, int32_t n) {
    int32_t length = current_file->file_length;
    if (pos < 0 || n <= 0 || pos >= length) return 0;
    if (n > length - pos) n = length - pos;
    const kf_handle_private &p = priv();
    if (p.map) {
        memcpy(buffer, p.map + pos, static_cast<size_t>(n));
        return n;
    }
    return read_fully(current_file->dos_handle, buffer, n, pos);
}

int16_t read_exact(int32_t pos, void *buffer, int32_t n) { return read_at(pos, buffer, n) == n; }

int16_t write_pieces_at(int32_t pos, const write_piece *pieces, int16_t pieces_count) {
    iovec parts[max_write_pieces];
    int count = 0;
    int32_t total = 0;
    for (int16_t i = 0; i < pieces_count && i < max_write_pieces; i++) {
        if (pieces[i].length <= 0) continue;
        parts[count].iov_base = const_cast<void *>(pieces[i].data);
        parts[count].iov_len = static_cast<size_t>(pieces[i].length);
        total += pieces[i].length;
        count++;
    }
    int32_t length = current_file->file_length;
    // Nothing may end past the largest position a block can have: such a
    // write is refused before it reaches the file.
    if (int64_t{pos} + total > kf_format::max_file_length) {
        set_error(KF_E_FILE_LIMIT);
        return 0;
    }
    // An in-place write keeps what it replaces, so that a change failing
    // later can put it back.
    if (pos < length && !note_replaced_bytes(pos, total < length - pos ? total : length - pos)) return 0;
    if (priv().map_writable && (int64_t{pos} + total <= length || (pos == length && room_grown_for(pos + total)))) {
        ready_for_stores(&pos, &total, 1);
        mark_in_place(pos);
        store_in_view(pos, parts, count);
        return 1;
    }
    mark_in_place(pos);
    ssize_t written = count ? system_pwritev(current_file->dos_handle, parts, count, pos) : 0;
    if (written == total) return 1;
    // A failed append must not leave a torn block behind the last whole one:
    // cut the file back to the length the engine knows.
    if (pos + total > length && !cut_file(current_file->file_length)) {
        // Nothing more can be done; the check of the file names the torn block.
    }
    forget_cached_node();
    set_error(KF_E_WRITE);
    return 0;
}

void ready_for_stores(const int32_t *at, const int32_t *n, int16_t count) {
    kf_handle_private &p = priv();
    // Only the stores ahead of a change's mark: once readers wait, a fault
    // costs them the same wherever it falls.
    if (!p.share.holding || p.share.in_place || !p.map_writable) return;
    const int32_t length = current_file->file_length;
    uint8_t *const view = const_cast<uint8_t *>(p.map);
    p.storing_in_view = true;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    for (int16_t i = 0; i < count; i++) {
        if (at[i] < 0 || n[i] <= 0 || int64_t{at[i]} + n[i] > length) continue;
        touch_for_store(view + at[i]);
        touch_for_store(view + at[i] + n[i] - 1);
    }
    // The last page, whose tail the change publishes as it ends (a page an
    // append just wrote is not in the view until it is first read).
    if (length >= 1) (void)*static_cast<const volatile uint8_t *>(view + length - 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    p.storing_in_view = false;
}

int16_t write_at(int32_t pos, const void *buffer, int32_t n) {
    const write_piece piece = {buffer, n};
    return write_pieces_at(pos, &piece, 1);
}

// Always a pwrite, never a store into the view: an undo after a store that
// faulted must not fault again.
int16_t write_back(int32_t pos, const void *buffer, int32_t n) {
    mark_in_place(pos);
    iovec part = {const_cast<void *>(buffer), static_cast<size_t>(n)};
    return system_pwritev(current_file->dos_handle, &part, 1, pos) == n;
}

uint64_t file_tail(bool after_fault) {
    const int32_t length = current_file->file_length;
    uint64_t tail = 0;
    if (length < 8) return 0;
    const kf_handle_private &p = priv();
    if (p.map && !after_fault)
        memcpy(&tail, p.map + length - 8, sizeof tail);
    else if (read_fully(current_file->dos_handle, &tail, 8, length - 8) != 8)
        tail = 0;
    return tail;
}

int16_t cut_file(int32_t length) {
    if (system_ftruncate(current_file->dos_handle, length) != 0) return 0;
    priv().grown_length = 0;  // whatever was grown ahead went with it
    return 1;
}

int16_t sync_file(void) {
    int fd = current_file->dos_handle;
    // The data and what it takes to read it back (the length); not the times.
    int rc = kf_io_override ? kf_io_override->sync(fd) : fdatasync(fd);
    if (rc == 0) return 1;
    set_error(KF_E_SYNC);
    return 0;
}
