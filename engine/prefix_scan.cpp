/*
 * prefix_scan.cpp - the prefix scans: kf_find_prefix (the first record
 * whose current key begins with the parts given) and kf_next_prefix /
 * kf_prev_prefix (steps confined to those records), each a read run in the
 * shared-call frame. The confined walk is traversal.cpp's.
 */
#include "entry_work.h"
#include "shared_call.h"

int16_t kf_find_prefix(int16_t handle, void *buffer, ...) {
    va_list parts;
    va_start(parts, buffer);
    int16_t result = shared_call_with_parts(handle, &parts, [&](va_list *again) {
        key_arg_source args = key_args_from_list(again);
        return find_prefix(handle, buffer, &args);
    });
    va_end(parts);
    return result;
}

int16_t kf_next_prefix(int16_t handle, void *buffer) {
    return shared_read_checked(handle, [=] { return step_in_prefix(buffer, true); });
}
int16_t kf_prev_prefix(int16_t handle, void *buffer) {
    return shared_read_checked(handle, [=] { return step_in_prefix(buffer, false); });
}
