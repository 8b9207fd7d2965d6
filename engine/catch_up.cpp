/*
 * catch_up.cpp - bringing a handle up to date after other handles changed
 * its file (docs/sharing.md). The handle learns the file's new length, reads
 * its current record's status and links again, and finds its trie position
 * again from the key of the record it was on, as a fresh walk would: a
 * key-order step then goes on from that key even when the record was
 * deleted or the nodes around it were rebuilt. Blocks never move and a
 * deleted record keeps its bytes, so the record a position was on can still
 * be read for its key.
 */
#include "kf_internal.h"
#include "shared_call.h"

using namespace kf_format;

namespace {

// Assembles into key the current key of the record block at pos; its data
// length, or 0 when pos holds no record block.
int16_t key_of_record(int32_t pos, uint8_t *key) {
    const kf_handle_record &f = *current_file;
    record_head head;
    if (!read_record_head(pos, &head)) return 0;
    const int32_t n = head.data_length < f.min_record_length ? head.data_length : f.min_record_length;
    uint8_t *data = priv().slot_data;
    if (!read_exact(pos + 1 + f.prefix_length + length_field_size, data, n)) return 0;
    assemble_record_key(key, data, n);
    return head.data_length;
}

// The confining node of a prefix scan, found again at the same depth along
// `key` (the key of the record the scan was on). Where the trie now ends
// above that depth, the slot it ends in confines the scan: no other record
// can have the prefix there.
void find_prefix_node_again(const uint8_t *key) {
    kf_handle_record &f = *current_file;
    const int16_t depth = priv().prefix_depth;
    const int32_t node = f.node_position;
    const int16_t digit = f.current_digit;
    f.node_position = -current_root();
    int32_t parent = 0;
    for (int16_t i = 0;; i++) {
        const int16_t d = digit_of(f.key_type, key[i]);
        int32_t v;
        if (!walk_slot(parent, d, &v) || (v < 0 && (v >= f.node_position || i + 1 >= f.key_length))) {
            f.prefix_digit = 0;
            break;
        }
        if (i >= depth || v >= 0) {
            f.prefix_node = f.node_position;
            f.prefix_digit = d;
            break;
        }
        parent = f.node_position;
        f.node_position = v;
    }
    f.node_position = node;
    f.current_digit = digit;
}

// Finds the trie position again from the key of the record it was on. Where
// the walk with that key now ends on another record, the step that follows
// must deliver that record first when it lies on the side it goes to: the
// adjustment a removal's fold leaves (last_direction) says so.
void find_position_again(void) {
    kf_handle_record &f = *current_file;
    kf_handle_private &p = priv();
    if (f.node_position == 0) return;  // no position yet: a step starts afresh
    const int32_t on = p.position_record;
    const int32_t record = f.record_position;
    const uint8_t status = f.status;
    const int32_t prev_link = f.prev_link, next_link = f.next_link;
    uint8_t *key = p.key_buffers[2];
    bool placed = false;
    if (on > 0 && key_of_record(on, key) > 0) {
        const int16_t r = descend(key);
        if (r >= 0) {
            placed = true;
            f.last_direction = 0;
            if (r == 1 && f.record_position != on) {
                uint8_t *other = p.key_buffers[3];
                if (key_of_record(f.record_position, other) > 0)
                    f.last_direction = compare_keys(key, other) < 0 ? 2 : 1;
                else
                    placed = false;
            }
        }
    }
    f.record_position = record;
    f.status = status;
    f.prev_link = prev_link;
    f.next_link = next_link;
    if (!placed) {
        // Nothing to find the position from (it was on an empty slot, or the
        // trie cannot be read): the next step starts at an end.
        f.node_position = 0;
        f.current_digit = 0;
        f.prefix_digit = 0;
        f.last_direction = 0;
        return;
    }
    if (f.prefix_digit != 0) find_prefix_node_again(key);
}

}  // namespace

void shared_call_detail::note_prefix_depth(void) {
    const kf_handle_record &f = *current_file;
    // The depth of the confining node: the climbs from it to the root.
    int16_t depth = 0;
    const int32_t root = -current_root();
    for (int32_t node = f.prefix_node; node != root && node < 0 && depth <= f.key_length; depth++)
        node = node >= -f.file_length ? slot_now(node, 0) : 0;
    priv().prefix_depth = depth;
}

int16_t catch_up(uint64_t counter) {
    kf_handle_record &f = *current_file;
    kf_handle_private &p = priv();
    if (!share_same_file(p.share)) {
        set_error(KF_E_REPLACED);
        return 0;
    }
    const int64_t length = share_length(p.share);
    if (length < f.data_start || length > max_file_length) {
        set_error(KF_E_READ);
        return 0;
    }
    f.file_length = static_cast<int32_t>(length);
    forget_cached_node();
    if (has_current_record()) {
        record_head head;
        if (read_record_head(f.record_position, &head)) {
            f.status = head.status;
            f.prev_link = head.prev_link;
            f.next_link = head.next_link;
        } else {
            f.record_position = 0;  // cut off with a change taken back
        }
    }
    find_position_again();
    p.share.seen = counter;
    set_error(KF_OK);
    return 1;
}
