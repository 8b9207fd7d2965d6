/*
 * continuations.cpp - continuation chains: kf_append_continuation (a record
 * linked behind the current one) and kf_next_continuation /
 * kf_prev_continuation (steps along the chain), each run in the shared-call
 * frame. Blocks and links are the record store's (records.cpp). A step
 * along the chain moves the current record, never the trie position, so
 * its frame notes none.
 */
#include "entry_work.h"
#include "shared_call.h"

int16_t kf_append_continuation(int16_t handle, const void *data, int16_t length) {
    return shared_call(handle, true, [&] { return append_continuation(handle, data, length); });
}
int16_t kf_next_continuation(int16_t handle, void *buffer) {
    return shared_read_checked<false>(handle, [=] { return follow_chain(buffer, true); });
}
int16_t kf_prev_continuation(int16_t handle, void *buffer) {
    return shared_read_checked<false>(handle, [=] { return follow_chain(buffer, false); });
}
