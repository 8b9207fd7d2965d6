/*
 * entry_work.h - the work behind each public entry point, as it would run
 * alone. The entry points themselves (add.cpp, delete_rewrite.cpp, find.cpp,
 * key_order_steps.cpp, prefix_scan.cpp, continuations.cpp, locks.cpp) run it
 * inside the shared-call frame (shared_call.h), which may run a read's work
 * again; the work lives beside the machinery it drives.
 */
#ifndef ORVANEL_ENGINE_ENTRY_WORK_H
#define ORVANEL_ENGINE_ENTRY_WORK_H

#include <stdarg.h>
#include <stdint.h>

#include "kf_internal.h"

/* ---- Changes (the frame holds the writer mutex) ------------------------- */
// kf_add: the keyed add (trie_insert.cpp).
int16_t add_record(int16_t handle, const void *data, int16_t length);
// kf_add_unkeyed and kf_append_continuation (records.cpp).
int16_t add_unkeyed(int16_t handle, const void *data, int16_t length);
int16_t append_continuation(int16_t handle, const void *data, int16_t length);
// kf_delete, kf_undelete and kf_rewrite (modify.cpp).
int16_t delete_record(int16_t handle, const void *buffer);
int16_t undelete_record(int16_t handle, const void *buffer);
int16_t rewrite_record(int16_t handle, const void *data, int16_t length);
// kf_lock (lock true) and kf_unlock (records.cpp).
int16_t change_lock(int16_t handle, bool lock);

/* ---- Reads (run by shared_read_checked, the handle already current) ----- */
// kf_first (continuing false) and kf_next; kf_last and kf_prev (traversal.cpp).
int16_t first_or_next(void *buffer, bool continuing);
int16_t last_or_prev(void *buffer, bool continuing);
// kf_next_prefix and kf_prev_prefix (traversal.cpp).
int16_t step_in_prefix(void *buffer, bool forward);
// kf_next_continuation and kf_prev_continuation (records.cpp).
int16_t follow_chain(void *buffer, bool forward);

/* ---- Reads that validate the handle themselves -------------------------- */
// kf_find_prefix (traversal.cpp); the finds are find_by_key (kf_internal.h).
int16_t find_prefix(int16_t handle, void *buffer, key_arg_source *args);
// kf_exists and kf_is_locked: the record with exactly the key of the
// arguments, made current; its data length, or 0 with kf_error set
// (trie_search.cpp). A kf_exists ends a prefix scan.
int16_t present_by_arguments(int handle, va_list *parts, bool ends_prefix_scan);

#endif
