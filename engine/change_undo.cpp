/*
 * change_undo.cpp - taking back a change of the file that failed half-way.
 * While a change runs, every in-place write first notes the bytes it is about
 * to replace; when a later step of the same change fails, those bytes go back
 * newest first, the file is cut to the length it had, and the handle record
 * gets back the values it had, so that a failed call leaves no trace. Appended
 * blocks need no note: cutting the file removes them. Touches the file only
 * through file_io.cpp.
 */
#include <stdlib.h>
#include <string.h>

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
}

void end_change(void) { priv().undo.active = false; }

int16_t note_replaced_bytes(int32_t pos, int32_t n) {
    change_log &log = priv().undo;
    if (!log.active) return 1;
    if (!reserve(log, static_cast<size_t>(n) + entry_trailer)) {
        // Without the note the change could not be undone: it stops here,
        // and what it wrote so far is taken back.
        set_error(KF_E_NO_MEMORY);
        return 0;
    }
    uint8_t *entry = log.bytes + log.used;
    if (!read_exact(pos, entry, n)) {
        set_error(KF_E_READ);
        return 0;
    }
    memcpy(entry + n, &pos, 4);
    memcpy(entry + n + 4, &n, 4);
    log.used += static_cast<size_t>(n) + entry_trailer;
    return 1;
}

int16_t abandon_change(void) {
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
        restored = write_back(pos, log.bytes + end, n);
    }
    // A write that could not be put back leaves the file as a crash at that
    // point would have, appended blocks and all. Otherwise nothing leads to
    // what the change appended any more (a failed append may have left a
    // piece the writer could not cut off), and the file goes back to its
    // old length.
    if (restored) restored = cut_file(log.start_length);
    if (!restored) return 0;
    kf_handle_record *self = current_file;
    *self = log.saved;
    p.walked_off_end = log.saved_walked_off_end;
    return 0;
}

void free_change_log(kf_handle_private &p) {
    free(p.undo.bytes);
    p.undo.bytes = nullptr;
    p.undo.capacity = p.undo.used = 0;
}
