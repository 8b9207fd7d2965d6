/*
 * key_order_steps.cpp - the steps in the order of the current key:
 * kf_first, kf_next, kf_last and kf_prev, each a read run in the shared-call
 * frame. The step itself (the trie walk and the key-order arrays) is
 * traversal.cpp's. A kf_next/kf_prev in a long run over the key-order
 * array is first tried in one pass (step_full_array_at_once), which does
 * once what the frame and the array step would each do.
 */
#include "entry_work.h"
#include "key_order.h"
#include "shared_call.h"

namespace {

// The long way of kf_next and kf_prev, apart, so that the one-pass step
// that comes first pays nothing for the read frame's setting up.
__attribute__((noinline)) int16_t next_the_long_way(int16_t handle, void *buffer) {
    return shared_read_checked(handle, [=] { return first_or_next(buffer, true); });
}
__attribute__((noinline)) int16_t prev_the_long_way(int16_t handle, void *buffer) {
    return shared_read_checked(handle, [=] { return last_or_prev(buffer, true); });
}

}  // namespace

int16_t kf_first(int16_t handle, void *buffer) {
    return shared_read_checked(handle, [=] { return first_or_next(buffer, false); });
}
int16_t kf_next(int16_t handle, void *buffer) {
    int16_t result;
    if (step_full_array_at_once(handle, buffer, true, &result)) return result;
    return next_the_long_way(handle, buffer);
}
int16_t kf_last(int16_t handle, void *buffer) {
    return shared_read_checked(handle, [=] { return last_or_prev(buffer, false); });
}
int16_t kf_prev(int16_t handle, void *buffer) {
    int16_t result;
    if (step_full_array_at_once(handle, buffer, false, &result)) return result;
    return prev_the_long_way(handle, buffer);
}
