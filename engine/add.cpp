/*
 * add.cpp - the adds: kf_add (a keyed record, entered under every key) and
 * kf_add_unkeyed (a record block no key leads to), each a change run in the
 * shared-call frame. The record store (records.cpp) writes the block, the
 * index (trie_insert.cpp) enters its keys.
 */
#include "entry_work.h"
#include "shared_call.h"

int16_t kf_add(int16_t handle, const void *data, int16_t length) {
    return shared_call(handle, true, [&] { return add_record(handle, data, length); });
}
int16_t kf_add_unkeyed(int16_t handle, const void *data, int16_t length) {
    return shared_call(handle, true, [&] { return add_unkeyed(handle, data, length); });
}
