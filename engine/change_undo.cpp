/*
 * change_undo.cpp - taking back a change of the file that failed half-way.
 * While a change runs, every in-place write first notes the bytes it is about
 * to replace; when a later step of the same change fails, those bytes go back
 * newest first, the file is cut to the length it had, and the handle record
 * gets back the values it had, so that a failed call leaves no trace. Appended
 * blocks need no note: cutting the file removes them. After a fault in the
 * memory view the undo puts back only what differs from the file as it now
 * is, and never grows a file that was cut short. A handle sharing the file
 * keeps the same notes in the lock file's journal too, so that when the
 * process dies half-way the next writer puts them back (shared_file.h).
 * Touches the file only through file_io.cpp.
 */
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "kf_internal.h"

namespace {

constexpr size_t entry_trailer = 8;  // position and count after the bytes

// Room for `more` bytes in the log; false when memory ran out.
bool reserve(change_log &log, size_t more) {
    if (log.used + more <= log.capacity) return true;
    size_t capacity = log.capacity ? log.capacity : 1024;
    while (capacity < log.used + more) capacity *= 2;
    auto *grown = static_cast<uint8_t *>(engine_realloc(log.bytes, capacity));
    if (!grown) return false;
    log.bytes = grown;
    log.capacity = capacity;
    return true;
}

}  // namespace

void begin_change(void) {
    kf_handle_private &p = priv();
    change_log &log = p.undo;
    log.active = true;
    p.change_count++;  // outdates the key-order array
    log.used = 0;
    log.start_length = current_file->file_length;
    log.saved = *current_file;
    log.saved_walked_off_end = p.walked_off_end;
    if (p.share.holding) share_journal_begin(p.share, log.start_length);
}

void end_change(void) { priv().undo.active = false; }

int16_t note_replaced_bytes(int32_t pos, int32_t n) {
    kf_handle_private &p = priv();
    change_log &log = p.undo;
    if (!log.active) return 1;
    const size_t size = static_cast<size_t>(n) + entry_trailer;
    if (log.used + size > log.capacity && !reserve(log, size)) {
        // Without the note the change could not be undone: it stops here,
        // and what it wrote so far is taken back.
        set_error(KF_E_NO_MEMORY);
        return 0;
    }
    uint8_t *entry = log.bytes + log.used;
    // The bytes lie inside the length the handle knows (the caller writes in
    // place there): a view holds them, copied as a read of it would.
    if (p.map && pos >= 0 && n > 0 && int64_t{pos} + n <= current_file->file_length) {
        memcpy(entry, p.map + pos, static_cast<size_t>(n));
    } else if (!read_exact(pos, entry, n)) {
        set_error(KF_E_READ);
        return 0;
    }
    memcpy(entry + n, &pos, 4);
    memcpy(entry + n + 4, &n, 4);
    share_state &s = p.share;
    if (s.holding && !share_journal_note(s, entry, static_cast<uint32_t>(size))) {
        // The journal cannot hold it: a crash from here on could not be
        // taken back, so the change does not go on.
        set_error(KF_E_NO_MEMORY);
        return 0;
    }
    log.used += size;
    return 1;
}

namespace {

// Puts back the n bytes `old` at pos where the file now holds something else,
// reading it with pread (which cannot fault) and leaving alone what lies past
// its end. After a store into the view that faulted, the page the store could
// not reach still holds the old bytes, and writing them again could fail for
// the same reason; a file cut short under the handle must not grow again.
bool put_back_what_differs(int32_t pos, const uint8_t *old, int32_t n) {
    uint8_t now[512];
    for (int32_t done = 0; done < n;) {
        const int32_t want = n - done < int32_t{sizeof now} ? n - done : int32_t{sizeof now};
        const int32_t got = read_fully(current_file->dos_handle, now, want, int64_t{pos} + done);
        int32_t first = 0, last = got;
        while (first < got && now[first] == old[done + first]) first++;
        while (last > first && now[last - 1] == old[done + last - 1]) last--;
        if (first < last && !write_back(pos + done + first, old + done + first, last - first)) return false;
        if (got < want) return true;  // the file ends here
        done += got;
    }
    return true;
}

// The length to cut the file back to: the one it had, unless it is shorter now.
int32_t length_to_cut_to(int32_t had, bool after_fault) {
    if (!after_fault) return had;
    struct stat st;
    if (system_fstat(current_file->dos_handle, &st) == 0 && st.st_size < had) return static_cast<int32_t>(st.st_size);
    return had;
}

int16_t take_back(bool after_fault) {
    kf_handle_private &p = priv();
    change_log &log = p.undo;
    if (!log.active) return 0;
    log.active = false;
    forget_cached_node();
    bool restored = true;
    size_t end = log.used;
    while (end > 0 && restored) {
        int32_t pos, n;
        memcpy(&pos, log.bytes + end - entry_trailer, 4);
        memcpy(&n, log.bytes + end - entry_trailer + 4, 4);
        end -= entry_trailer + static_cast<size_t>(n);
        restored = after_fault ? put_back_what_differs(pos, log.bytes + end, n) : write_back(pos, log.bytes + end, n);
    }
    // A write that could not be put back leaves the file as a crash at that
    // point would have, appended blocks and all. Otherwise nothing leads to
    // what the change appended any more (a failed append may have left a
    // piece the writer could not cut off), and the file goes back to its
    // old length.
    if (restored) restored = cut_file(length_to_cut_to(log.start_length, after_fault));
    if (!restored) return 0;
    kf_handle_record *self = current_file;
    *self = log.saved;
    p.walked_off_end = log.saved_walked_off_end;
    return 0;
}

}  // namespace

int16_t abandon_change(void) { return take_back(false); }

int16_t take_back_after_view_fault(void) {
    kf_handle_private &p = priv();
    const int16_t code = p.storing_in_view ? KF_E_WRITE : KF_E_READ;
    p.storing_in_view = false;
    take_back(true);
    return code;
}

void free_change_log(kf_handle_private &p) {
    free(p.undo.bytes);
    p.undo.bytes = nullptr;
    p.undo.capacity = p.undo.used = 0;
}
