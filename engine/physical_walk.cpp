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

// What the forward walk over the memory view meets from a position on.
enum class view_step { record, end, damaged };

// The checks of block_at, made on the bytes in place in the view: from pos
// on, past the nodes of the file's keys, to the next record block (its head
// in *head) or the end of the file, or to a block that is not whole. *pos
// ends at the block met (or the end). Touches nothing of the handle, so a
// read that doubts what it saw may drop it and read again.
inline view_step next_record_in_view(const kf_handle_record &f, const kf_handle_private &p, int32_t *pos,
                                     record_head *head) {
    const uint8_t *const map = p.map;
    const int32_t end = f.file_length;
    int32_t at = *pos;
    for (;;) {
        *pos = at;
        if (at >= end) return view_step::end;
        const uint8_t *raw = map + at;
        if (!is_node_tag(raw[0])) {
            return whole_head_in_place(raw, f.prefix_length, end - at, head) ? view_step::record : view_step::damaged;
        }
        const int16_t key = static_cast<int16_t>(raw[0] - node_tag_base);
        if (key >= f.key_count) return view_step::damaged;
        const int32_t length = node_block_length(slots_per_node[p.keys[key].type]);
        if (length > end - at || get16(raw + length - trailer_size) != length) return view_step::damaged;
        at += length;
    }
}

// Where a forward step starts: after the record the handle read, or, with
// none read yet (next_position is then 0, the header), at the first block.
inline int32_t forward_start(const kf_handle_record &f) {
    return (f.record_position <= 0 || f.next_position < f.data_start) ? f.data_start : f.next_position;
}

// walk_backward's checks, made on the bytes in place in the view: from the
// end of a block at *pos back, past the nodes of the file's keys, to the
// record block (its head in *head, *pos then its start) whose trailer
// says it ends there, or to the start of the record area, or to a trailer
// or block that disagrees (*pos left at the end of it, as walk_backward
// leaves record_position). A node whose length is its trailer's is whole:
// that trailer ends where the step stood. Touches nothing of the handle.
inline view_step prev_record_in_view(const kf_handle_record &f, const kf_handle_private &p, int32_t *pos,
                                     record_head *head) {
    const uint8_t *const map = p.map;
    const int32_t end = f.file_length, start = f.data_start;
    int32_t at = *pos;
    for (;;) {
        *pos = at;
        if (at <= start) return view_step::end;
        if (at > end) return view_step::damaged;
        const int32_t step = get16(map + at - trailer_size);
        if (step <= 0 || at - step < start) return view_step::damaged;
        const int32_t from = at - step;
        const uint8_t *raw = map + from;
        if (!is_node_tag(raw[0])) {
            if (!whole_head_in_place(raw, f.prefix_length, end - from, head) || head->block_length != step)
                return view_step::damaged;
            *pos = from;
            return view_step::record;
        }
        const int16_t key = static_cast<int16_t>(raw[0] - node_tag_base);
        if (key >= f.key_count || node_block_length(slots_per_node[p.keys[key].type]) != step)
            return view_step::damaged;
        at = from;
    }
}

// The forward walk over the memory view, the handle's fields set as the
// step ends.
int16_t walk_view_forward(kf_handle_record &f, kf_handle_private &p, int32_t pos, void *buffer) {
    record_head head;
    const view_step met = next_record_in_view(f, p, &pos, &head);
    f.record_position = pos;
    if (met == view_step::record) {
        f.status = head.status;
        const int16_t length = deliver_in_place(f, p, p.map + pos, head, buffer);
        return (head.status & status_deleted) ? static_cast<int16_t>(-length) : length;
    }
    if (met == view_step::end) {
        p.walked_off_end = true;
        set_error(KF_E_END_OF_FILE);
    } else {
        set_error(KF_E_READ);
    }
    return 0;
}

int16_t walk_forward(void *buffer, bool restart) {
    kf_handle_record &f = *current_file;
    if (restart) f.record_position = 0;
    f.record_position = forward_start(f);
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

// The common step of a walk, frame and walk in one: a handle that shares
// the file through a lock page, does not hold it and is up to date with an
// even counter, over a view, whose step meets a whole record block. The
// block is found and its data copied under a landing guard, as the
// uncontended read's frame does it, but with the handle's fields in
// locals: nothing of the handle changes until the counter is found
// unchanged, so there is nothing to keep and put back. False, the handle
// as it was (the buffer apart, which any step may fill and then read
// again), wherever this is not that case or it doubts what it read: the
// step is then taken the common way, which reads again and reports every
// end and fault as it does.
template <bool forward> inline bool physical_step_at_once(kf_handle_record *const f, void *buffer, int16_t *result) {
    kf_handle_private &p = *static_cast<kf_handle_private *>(f->internal);
    const share_state &s = p.share;
    if (!s.page || s.holding || !p.map) return false;
    const uint64_t counter = share_counter(s);
    if (counter != s.seen || (counter & 1)) return false;
    int32_t pos = forward ? forward_start(*f) : (f->record_position <= 0 ? f->file_length : f->record_position);
    record_head head;
    int16_t length = 0;
    view_guard guard;
    shared_call_detail::arm_landing_guard(guard, p);
    const bool found = (forward ? next_record_in_view(*f, p, &pos, &head) : prev_record_in_view(*f, p, &pos, &head)) ==
                       view_step::record;
    if (found) length = copy_data_in_place(*f, p.map + pos, head, buffer);
    if (shared_call_detail::disarm_landing_guard(guard)) [[unlikely]] {
        // The file under the zeros again; the common way meets the fault
        // afresh and reports it.
        shared_call_detail::restore_view_after_landing(f, guard);
        return false;
    }
    if (!found || !share_unchanged(s, counter)) return false;
    // What the frame's beginning and the walk's delivery set.
    current_file = f;
    __atomic_store_n(&kf_error, KF_OK, __ATOMIC_RELAXED);
    p.last_error = KF_OK;
    f->record_position = pos;
    f->status = head.status;
    f->prev_link = head.prev_link;
    f->next_link = head.next_link;
    f->next_position = pos + head.block_length;
    p.walked_off_end = false;
    *result = (head.status & status_deleted) ? static_cast<int16_t>(-length) : length;
    return true;
}

// Apart, so that the short way holds nothing across a call and keeps its
// values in registers of its own.
__attribute__((noinline)) int16_t next_physical_framed(int16_t handle, void *buffer) {
    return shared_read_checked<false>(handle, [=] { return walk_forward(buffer, false); });
}
__attribute__((noinline)) int16_t prev_physical_framed(int16_t handle, void *buffer) {
    return shared_read_checked<false>(handle, [=] { return walk_backward(buffer, false); });
}

}  // namespace

// The works take the handle as the frame checked it, and their arguments by
// value: the frame reads them from the closure, not through pointers to the
// caller's copies. They leave the trie position where it was, so the frame
// notes none. A step on from the record read tries the short way first.
int16_t kf_first_physical(int16_t handle, void *buffer) {
    return shared_read_checked<false>(handle, [=] { return walk_forward(buffer, true); });
}
int16_t kf_next_physical(int16_t handle, void *buffer) {
    kf_handle_record *const f = open_file_of(handle);
    int16_t result;
    if (f && physical_step_at_once<true>(f, buffer, &result)) [[likely]]
        return result;
    return next_physical_framed(handle, buffer);
}
int16_t kf_last_physical(int16_t handle, void *buffer) {
    return shared_read_checked<false>(handle, [=] { return walk_backward(buffer, true); });
}
int16_t kf_prev_physical(int16_t handle, void *buffer) {
    kf_handle_record *const f = open_file_of(handle);
    int16_t result;
    if (f && physical_step_at_once<false>(f, buffer, &result)) [[likely]]
        return result;
    return prev_physical_framed(handle, buffer);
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
