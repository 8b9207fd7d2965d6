/*
 * physical_walk.cpp - walking the file block by block in either direction
 * (kf_first_physical, kf_next_physical, kf_last_physical, kf_prev_physical)
 * and counting record blocks (kf_count_records). A block that is not whole,
 * or whose length disagrees with its trailer, stops a walk with error 18, so
 * no content can make a walk loop or read outside the file.
 */
#include <string.h>

#include "kf_internal.h"
#include "record_read.h"
#include "shared_call.h"

using namespace kf_format;

namespace {

// Length of the block at pos (a node of a key of this file, or a record
// block, whose head then goes to *head), with its first byte in *first; 0
// with kf_error 18 when the block is not whole or its trailer disagrees.
// Leaves kf_error alone otherwise.
inline int32_t block_at(int32_t pos, uint8_t *first, record_head *head) {
    const kf_handle_record &f = *current_file;
    uint8_t copy[trailer_size];
    const uint8_t *raw = pos >= f.data_start ? bytes_at(pos, 1, copy) : nullptr;
    if (raw) {
        *first = *raw;
        if (!is_node_tag(*first)) {
            if (whole_record_head(pos, head)) return head->block_length;
        } else if (int16_t key = static_cast<int16_t>(*first - node_tag_base); key < f.key_count) {
            const int32_t length = node_block_length(slots_per_node[priv().keys[key].type]);
            const uint8_t *trailer =
                length <= f.file_length - pos ? bytes_at(pos + length - trailer_size, trailer_size, copy) : nullptr;
            if (trailer && get16(trailer) == length) return length;
        }
    }
    set_error(KF_E_READ);
    return 0;
}

int16_t deliver(void *buffer, const record_head &head) {
    kf_handle_record &f = *current_file;
    f.status = head.status;
    int16_t length = deliver_whole_record(buffer, head);
    if (length == 0) return 0;
    return (f.status & status_deleted) ? static_cast<int16_t>(-length) : length;
}

// The forward walk over the memory view: the checks of block_at, made on the
// bytes in place, with the handle's fields in locals (the walk reads a few
// bytes per block and delivers one record per call).
int16_t walk_view_forward(kf_handle_record &f, kf_handle_private &p, int32_t pos, void *buffer) {
    const uint8_t *const map = p.map;
    const int32_t end = f.file_length;
    const int16_t prefix_length = f.prefix_length;
    for (;;) {
        if (pos >= end) {
            f.record_position = pos;
            p.walked_off_end = true;
            set_error(KF_E_END_OF_FILE);
            return 0;
        }
        const uint8_t *raw = map + pos;
        if (is_node_tag(raw[0])) {
            const int16_t key = static_cast<int16_t>(raw[0] - node_tag_base);
            if (key >= f.key_count) break;
            const int32_t length = node_block_length(slots_per_node[p.keys[key].type]);
            if (length > end - pos || get16(raw + length - trailer_size) != length) break;
            pos += length;
            continue;
        }
        record_head head;
        if (!whole_head_in_place(raw, prefix_length, end - pos, &head)) break;
        f.record_position = pos;
        f.status = head.status;
        const int16_t length = deliver_in_place(f, p, raw, head, buffer);
        return (head.status & status_deleted) ? static_cast<int16_t>(-length) : length;
    }
    f.record_position = pos;
    set_error(KF_E_READ);
    return 0;
}

int16_t walk_forward(void *buffer, bool restart) {
    kf_handle_record &f = *current_file;
    if (restart) f.record_position = 0;
    // With no record read yet next_position is 0, the header: start afresh.
    f.record_position = (f.record_position <= 0 || f.next_position < f.data_start) ? f.data_start : f.next_position;
    kf_handle_private &p = priv();
    if (p.map) return walk_view_forward(f, p, f.record_position, buffer);
    for (;;) {
        if (f.record_position >= f.file_length) {
            p.walked_off_end = true;
            set_error(KF_E_END_OF_FILE);
            return 0;
        }
        uint8_t first;
        record_head head;
        int32_t length = block_at(f.record_position, &first, &head);
        if (length == 0) return 0;
        if (!is_node_tag(first)) return deliver(buffer, head);
        f.record_position += length;
    }
}

int16_t walk_backward(void *buffer, bool restart) {
    kf_handle_record &f = *current_file;
    if (restart) f.record_position = 0;
    if (f.record_position <= 0) f.record_position = f.file_length;
    for (;;) {
        if (f.record_position <= f.data_start) {
            priv().walked_off_end = true;
            set_error(KF_E_START_OF_FILE);
            return 0;
        }
        uint8_t copy[trailer_size];
        const uint8_t *trailer = bytes_at(f.record_position - trailer_size, trailer_size, copy);
        const int32_t step = trailer ? get16(trailer) : 0;
        if (step <= 0 || f.record_position - step < f.data_start) {
            set_error(KF_E_READ);
            return 0;
        }
        uint8_t first;
        record_head head;
        if (block_at(f.record_position - step, &first, &head) != step) {
            set_error(KF_E_READ);
            return 0;
        }
        f.record_position -= step;
        if (!is_node_tag(first)) return deliver(buffer, head);
    }
}

}  // namespace

// The works take the handle as the frame checked it, and their arguments by
// value: the frame reads them from the closure, not through pointers to the
// caller's copies. They leave the trie position where it was, so the frame
// notes none.
int16_t kf_first_physical(int16_t handle, void *buffer) {
    return shared_read_checked<false>(handle, [=] { return walk_forward(buffer, true); });
}
int16_t kf_next_physical(int16_t handle, void *buffer) {
    return shared_read_checked<false>(handle, [=] { return walk_forward(buffer, false); });
}
int16_t kf_last_physical(int16_t handle, void *buffer) {
    return shared_read_checked<false>(handle, [=] { return walk_backward(buffer, true); });
}
int16_t kf_prev_physical(int16_t handle, void *buffer) {
    return shared_read_checked<false>(handle, [=] { return walk_backward(buffer, false); });
}

namespace {

int32_t count_records(int16_t selector) {
    const kf_handle_record &f = *current_file;
    int32_t count = 0;
    for (int32_t pos = f.data_start; pos < f.file_length;) {
        uint8_t first;
        record_head head;
        int32_t length = block_at(pos, &first, &head);
        if (length == 0) return 0;  // kf_error 18: the count would be wrong
        if (!is_node_tag(first)) {
            bool deleted = first & status_deleted;
            if (selector == 0 || (selector > 0 && !deleted) || (selector < 0 && deleted)) count++;
        }
        pos += length;
    }
    return count;
}

}  // namespace

int32_t kf_count_records(int16_t handle, int16_t selector) {
    return shared_read_checked<false>(handle, [=] { return count_records(selector); });
}
