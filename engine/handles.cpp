/*
 * handles.cpp - the handle table and the globals that programs read, the
 * current file of the call in progress, the checks that every entry point
 * runs first (a valid handle, a current record, write permission) and each
 * handle's last error code. Touches the file only to write a record's status
 * byte.
 */
#include <pthread.h>
#include <stdlib.h>

#include "kf_internal.h"

kf_handle_record **handle_table = nullptr;
int16_t handle_table_size = 0;
int16_t kf_error = 0;
int16_t key_found = 0;

constinit thread_local kf_handle_record *current_file __attribute__((tls_model("initial-exec"))) = nullptr;
const int16_t slots_per_node[4] = {kf_format::slots_by_type[0], kf_format::slots_by_type[1],
                                   kf_format::slots_by_type[2], kf_format::slots_by_type[3]};

namespace {

// kf_open and kf_close change the table under this lock. Every other call
// reads its own handle's slot without it: a slot is only written by the
// kf_open that hands its number out and the kf_close that ends it, never
// while another thread may use that handle. When the table must grow, a
// larger copy replaces it and the old one stays allocated (retired), so a
// thread that loaded the old pointer a moment before still reads a valid
// slot. The table doubles, so the retired ones together are never larger
// than the table in use.
pthread_mutex_t table_lock = PTHREAD_MUTEX_INITIALIZER;
int16_t table_capacity = 0;
struct retired_table {
    kf_handle_record **slots;
    retired_table *next;
};
retired_table *retired = nullptr;
// Opens so far: each open handle is numbered by it, so that a handle number
// that was closed and handed out again can be told from the one it was.
uint32_t opens_so_far = 0;

}  // namespace

void lock_handle_table(void) { pthread_mutex_lock(&table_lock); }
void unlock_handle_table(void) { pthread_mutex_unlock(&table_lock); }

int16_t place_in_handle_table(int16_t slot, kf_handle_record *f) {
    if (slot == handle_table_size) {
        if (handle_table_size == table_capacity) {
            int32_t capacity = table_capacity ? 2 * table_capacity : 8;
            if (capacity > INT16_MAX) capacity = INT16_MAX;
            if (capacity <= table_capacity) return 0;
            auto *note = static_cast<retired_table *>(engine_malloc(sizeof(retired_table)));
            auto *grown = static_cast<kf_handle_record **>(engine_calloc(static_cast<size_t>(capacity), sizeof(kf_handle_record *)));
            if (!note || !grown) {
                free(note);
                free(grown);
                return 0;
            }
            for (int16_t i = 0; i < handle_table_size; i++) grown[i] = handle_table[i];
            if (handle_table) {
                *note = {handle_table, retired};
                retired = note;
            } else {
                free(note);
            }
            __atomic_store_n(&handle_table, grown, __ATOMIC_RELEASE);
            table_capacity = static_cast<int16_t>(capacity);
        }
        __atomic_store_n(&handle_table_size, static_cast<int16_t>(handle_table_size + 1), __ATOMIC_RELEASE);
    }
    static_cast<kf_handle_private *>(f->internal)->generation = ++opens_so_far;
    static_cast<kf_handle_private *>(f->internal)->number = static_cast<int16_t>(slot + 1);
    __atomic_store_n(&handle_table[slot], f, __ATOMIC_RELEASE);
    return 1;
}

int16_t refuse_before_validation(int handle, int16_t code) {
    current_file = open_file_of(handle);
    set_error(code);
    return 0;
}

int16_t kf_last_error(int16_t handle) {
    const kf_handle_record *f = open_file_of(handle);
    if (f == nullptr) return KF_E_BAD_HANDLE;
    return static_cast<const kf_handle_private *>(f->internal)->last_error;
}

uint32_t kf_handle_generation(int16_t handle) {
    const kf_handle_record *f = open_file_of(handle);
    if (f == nullptr) return 0;
    return static_cast<const kf_handle_private *>(f->internal)->generation;
}

int16_t require_current_record(int handle) {
    if (!validate_handle(handle)) return 0;
    if (!has_current_record()) {
        set_error(KF_E_NO_CURRENT);
        return 0;
    }
    if (current_file->status & kf_format::status_deleted) {
        set_error(KF_E_DELETED);
        return 0;
    }
    return 1;
}

int16_t require_writable(void) {
    if (current_file->writable == 0) {
        set_error(KF_E_READ_ONLY);
        return 0;
    }
    return 1;
}

int16_t require_modifiable(int handle) {
    if (!require_current_record(handle) || !require_writable()) return 1;
    if (current_file->status & kf_format::status_locked) {
        set_error(KF_E_LOCKED);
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
