/*
 * handles.cpp - the handle table, the engine-wide globals and the checks that
 * every entry point runs first (a valid handle, a current record, write
 * permission). Touches the file only to write a record's status byte.
 */
#include "kf_internal.h"

kf_handle_record **handle_table = nullptr;
int16_t handle_table_size = 0;
int16_t kf_error = 0;
int16_t key_found = 0;

kf_handle_record *current_file = nullptr;
const int16_t slots_per_node[4] = {kf_format::slots_by_type[0], kf_format::slots_by_type[1],
                                   kf_format::slots_by_type[2], kf_format::slots_by_type[3]};
int32_t node_buffer[kf_format::max_slots];
int16_t cache_dos_handle = 0;
int32_t cache_node_position = 0;
int16_t search_mode = 0;
int32_t slot_value = 0;
int32_t record_length_read = 0;
trie_position last_position[kf_format::max_keys];
trie_position rewrite_position[kf_format::max_keys];
int32_t old_length = 0;
int16_t record_grows = 0;

int16_t validate_handle(int handle) {
    if (handle < 1 || handle > handle_table_size || handle_table[handle - 1] == nullptr) {
        kf_error = KF_E_BAD_HANDLE;
        return 0;
    }
    current_file = handle_table[handle - 1];
    kf_error = KF_OK;
    return 1;
}

int16_t require_current_record(int handle) {
    if (!validate_handle(handle)) return 0;
    if (!has_current_record()) {
        kf_error = KF_E_NO_CURRENT;
        return 0;
    }
    if (current_file->status & kf_format::status_deleted) {
        kf_error = KF_E_DELETED;
        return 0;
    }
    return 1;
}

int16_t require_writable(void) {
    if (current_file->writable == 0) {
        kf_error = KF_E_READ_ONLY;
        return 0;
    }
    return 1;
}

int16_t require_modifiable(int handle) {
    if (!require_current_record(handle) || !require_writable()) return 1;
    if (current_file->status & kf_format::status_locked) {
        kf_error = KF_E_LOCKED;
        return 1;
    }
    return 0;
}

int16_t has_current_record(void) {
    return current_file->record_position > 0 && !priv().walked_off_end;
}

int16_t write_status_byte(void) {
    // A status byte is only ever written at the start of a record block.
    record_head head;
    if (!read_record_head(current_file->record_position, &head)) return 0;
    return write_at(current_file->record_position, &current_file->status, 1);
}
