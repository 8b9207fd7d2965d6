/*
 * key_order_steps.cpp - the steps in the order of the current key:
 * kf_first, kf_next, kf_last and kf_prev, each a read run in the shared-call
 * frame. The step itself (the trie walk and the key-order arrays) is
 * traversal.cpp's.
 */
#include "entry_work.h"
#include "shared_call.h"

int16_t kf_first(int16_t handle, void *buffer) {
    return shared_read_checked(handle, [=] { return first_or_next(buffer, false); });
}
int16_t kf_next(int16_t handle, void *buffer) {
    return shared_read_checked(handle, [=] { return first_or_next(buffer, true); });
}
int16_t kf_last(int16_t handle, void *buffer) {
    return shared_read_checked(handle, [=] { return last_or_prev(buffer, false); });
}
int16_t kf_prev(int16_t handle, void *buffer) {
    return shared_read_checked(handle, [=] { return last_or_prev(buffer, true); });
}
