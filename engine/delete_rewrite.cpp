/*
 * delete_rewrite.cpp - the changes to a record already in the file:
 * kf_delete, kf_undelete and kf_rewrite, each run in the shared-call frame.
 * What they write, and in which order, is modify.cpp's.
 */
#include "entry_work.h"
#include "shared_call.h"

int16_t kf_delete(int16_t handle, const void *buffer) {
    return shared_call(handle, true, [&] { return delete_record(handle, buffer); });
}
int16_t kf_undelete(int16_t handle, const void *buffer) {
    return shared_call(handle, true, [&] { return undelete_record(handle, buffer); });
}
int16_t kf_rewrite(int16_t handle, const void *data, int16_t length) {
    return shared_call(handle, true, [&] { return rewrite_record(handle, data, length); });
}
