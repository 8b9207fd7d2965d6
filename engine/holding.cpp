/*
 * holding.cpp - kf_hold_file and kf_release_file: a handle keeping the
 * file's writer mutex across calls (shared_file.h), so that no other handle
 * changes the file while it works on it, and telling the others when it put
 * a new file in the old one's place.
 */
#include "kf_internal.h"
#include "shared_call.h"

int16_t kf_hold_file(int16_t handle) {
    if (!validate_handle(handle)) return 0;
    share_state &s = priv().share;
    // Without a lock file a handle has the file to itself already, or
    // shares it with readers only.
    if (!s.page || s.read_only_page || s.holding) return 1;
    int16_t code = KF_OK;
    if (!share_lock(s, current_file->dos_handle, &code)) {
        set_error(code);
        return 0;
    }
    const uint64_t counter = share_counter(s);
    if (counter != s.seen && !catch_up(counter)) {
        share_unlock(s, current_file->file_length, file_tail(true));
        return 0;
    }
    return 1;
}

int16_t kf_release_file(int16_t handle) {
    if (!validate_handle(handle)) return 0;
    share_state &s = priv().share;
    if (!s.holding) return 1;
    share_replaced(s, current_file->path);
    share_unlock(s, current_file->file_length, file_tail(true));
    return 1;
}
