/*
 * find.cpp - the finds by key: kf_find (exactly the key), kf_find_ge and
 * kf_find_le (at or after, at or before it), kf_exists and kf_is_locked
 * (the record with exactly the key, without reading it). Each takes the key
 * as variadic parts and runs in the shared-call frame, which may read the
 * parts again from the start; the walk down the trie is trie_search.cpp's.
 */
#include "entry_work.h"
#include "format.h"
#include "shared_call.h"

int16_t kf_find(int16_t handle, void *buffer, ...) {
    va_list parts;
    va_start(parts, buffer);
    int16_t result = shared_find_with_parts(handle, &parts, [&](va_list *again) {
        key_arg_source args = key_args_from_list(again);
        return find_by_key(handle, buffer, 0, &args);
    });
    va_end(parts);
    return result;
}

int16_t kf_find_ge(int16_t handle, void *buffer, ...) {
    va_list parts;
    va_start(parts, buffer);
    int16_t result = shared_find_with_parts(handle, &parts, [&](va_list *again) {
        key_arg_source args = key_args_from_list(again);
        return find_by_key(handle, buffer, 1, &args);
    });
    va_end(parts);
    return result;
}

int16_t kf_find_le(int16_t handle, void *buffer, ...) {
    va_list parts;
    va_start(parts, buffer);
    int16_t result = shared_find_with_parts(handle, &parts, [&](va_list *again) {
        key_arg_source args = key_args_from_list(again);
        return find_by_key(handle, buffer, -1, &args);
    });
    va_end(parts);
    return result;
}

int16_t kf_exists(int handle, ...) {
    va_list parts;
    va_start(parts, handle);
    int16_t result = shared_find_with_parts(handle, &parts, [&](va_list *again) {
        return present_by_arguments(handle, again, true);
    });
    va_end(parts);
    return result;
}

int16_t kf_is_locked(int handle, ...) {
    va_list parts;
    va_start(parts, handle);
    int16_t result = shared_call_with_parts(handle, &parts, [&](va_list *again) {
        int16_t r = present_by_arguments(handle, again, false);
        return r == 0 ? r : static_cast<int16_t>(current_file->status & kf_format::status_locked);
    });
    va_end(parts);
    return result;
}
