/*
 * locks.cpp - record locks: kf_lock and kf_unlock set and clear the current
 * record's lock bit, made durable before the call returns, each a change
 * run in the shared-call frame (the test is kf_is_locked, in find.cpp).
 */
#include "entry_work.h"
#include "shared_call.h"

int16_t kf_lock(int16_t handle) {
    return shared_call(handle, true, [&] { return change_lock(handle, true); });
}
int16_t kf_unlock(int16_t handle) {
    return shared_call(handle, true, [&] { return change_lock(handle, false); });
}
