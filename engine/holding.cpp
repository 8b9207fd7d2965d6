/*
 * holding.cpp - kf_hold_file and kf_release_file: a handle keeping the
 * file's writer mutex across calls (shared_file.h), so that no other handle
 * changes the file while it works on it, and telling the others when it put
 * a new file in the old one's place. While it holds the file its appends
 * are gathered into the view (file_io.cpp); what it grew the file by ahead
 * of them is cut off before it lets go.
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
    priv().held = true;
    priv().growing_refused = false;
    return 1;
}

int16_t kf_release_file(int16_t handle) {
    if (!validate_handle(handle)) return 0;
    share_state &s = priv().share;
    if (!s.holding) return 1;
    share_replaced(s, current_file->path);
    // Cut before the mutex goes: the next holder appends at the published
    // length, and a handle opening alone takes the file's own length.
    const int16_t cut = cut_grown_tail();
    priv().held = false;
    share_unlock(s, current_file->file_length, file_tail(true));
    if (!cut) set_error(KF_E_WRITE);
    return cut;
}
