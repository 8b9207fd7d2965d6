/*
 * catch_up.cpp - bringing a handle up to date after other handles changed
 * its file (docs/sharing.md), and noting after each call what that needs.
 * The handle learns the file's new length, reads its current record's
 * status and links again, and finds its trie position again from the key
 * bytes it last stood at (position_note), as a fresh walk from that key
 * would: a key-order step then goes on from that key whether the record
 * there was deleted, rewritten under another key or left alone, and
 * whatever nodes were rebuilt around it. The key is copied while the
 * handle stands there, never read back later from a record that another
 * handle may have rewritten in place since.
 */
#include <string.h>

#include "key_order.h"
#include "kf_internal.h"
#include "record_read.h"
#include "shared_call.h"

using namespace kf_format;

namespace {

// The slot value at `node`, `digit`, where it can be had without a system
// call: from the memory view or the node buffer. False when it cannot.
bool slot_value(int32_t node, int16_t digit, int32_t *value) {
    const int32_t at = -node + 1 + slot_size * digit;
    if (const uint8_t *raw = view_at(at, slot_size)) {
        *value = get32(raw);
        return true;
    }
    const kf_handle_private &p = priv();
    if (p.cached_node == node) {
        *value = p.node_buffer[digit];
        return true;
    }
    return false;
}

// Assembles into key the current key of the record block at pos, as its
// bytes stand now. False when pos holds no whole record block.
bool key_of_block(int32_t pos, uint8_t *key) {
    const kf_handle_record &f = *current_file;
    record_head head;
    if (!whole_record_head(pos, &head)) return false;
    const int32_t n = head.data_length < f.min_record_length ? head.data_length : f.min_record_length;
    const uint8_t *data = bytes_at(pos + 1 + f.prefix_length + length_field_size, n, priv().slot_data);
    if (!data) return false;
    assemble_record_key(key, data, n);
    return true;
}

// Copies the first bytes of the data of the record block at pos, as many
// as its keys are taken from, straight from the view into `to`: their
// count, or -1 when they do not lie inside the file. The block is the one
// the call just stood on or removed, checked when it was read.
int32_t copy_key_bytes(int32_t pos, uint8_t *to) {
    const kf_handle_record &f = *current_file;
    if (pos < f.data_start || pos >= f.file_length) return -1;  // a slot of a damaged trie
    const int32_t at = pos + 1 + f.prefix_length;
    const uint8_t *field = view_at(at, length_field_size);
    if (!field) return -1;
    int32_t n = static_cast<int16_t>(get16(field));
    if (n < 1) return -1;
    if (n > f.min_record_length) n = f.min_record_length;
    const uint8_t *data = view_at(at + length_field_size, n);
    if (!data) return -1;
    memcpy(to, data, static_cast<size_t>(n));
    return n;
}

// A position before the first slot of the root or after its last one (a key
// just selected, a step from an end that found nothing): it stands at no
// key, and no change of the file moves it.
bool at_an_end(const kf_handle_record &f) {
    return f.node_position == -current_root() && f.last_direction == 0 &&
           (f.current_digit == 0 || f.current_digit >= node_slots());
}

// The confining node of a prefix scan, found again at the same depth along
// `key` (the key the scan stood at). Where the trie now ends above that
// depth, the slot it ends in confines the scan: no other record can have
// the prefix there.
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

// Finds the trie position again from the key it stood at. Where the walk
// with that key now ends on a record with another key, the step that
// follows must deliver that record first when it lies on the side the step
// goes to: the adjustment a removal's fold leaves (last_direction) says so.
void find_position_again(void) {
    kf_handle_record &f = *current_file;
    kf_handle_private &p = priv();
    position_note &n = p.note;
    if (f.node_position == 0 || at_an_end(f)) return;  // no position yet, or one no change moves
    const int32_t record = f.record_position;
    const uint8_t status = f.status;
    const int32_t prev_link = f.prev_link, next_link = f.next_link;
    uint8_t *key = p.key_buffers[2];
    if (n.known && n.pending == pending_slot) {
        // The record the position's slot named after this handle's last
        // change, or the one that change removed.
        uint8_t raw[slot_size];
        int32_t v = 0;
        if (f.node_position < 0 && f.node_position >= -f.file_length && f.current_digit > 0 &&
            f.current_digit < node_slots() && read_exact(-f.node_position + 1 + slot_size * f.current_digit, raw, slot_size))
            v = get32(raw);
        n.pending = v > 0 && f.last_direction == 0 ? v : record;
        if (n.pending <= 0) n.known = false;
    }
    if (n.known && n.pending != 0) {
        // Read only now: exact unless another handle rewrote that record in
        // place under another key since this handle's last call. (What
        // note_bytes[which] held is of no use to a read that runs again: it too
        // starts from the pending record.)
        n.known = key_of_block(n.pending, p.note_bytes[n.which ^ 1]);
        if (n.known) {
            n.which ^= 1;
            n.assembled = true;
            n.pending = 0;
        }
    }
    if (!n.known) {
    } else if (n.assembled) {
        key = p.note_bytes[n.which];
    } else {
        assemble_record_key(key, p.note_bytes[n.which], n.length);
    }
    bool placed = false;
    if (n.known) {
        const int16_t r = descend(key);
        if (r >= 0) {
            placed = true;
            f.last_direction = 0;
            if (r == 1) {
                uint8_t *other = p.key_buffers[3];
                if (!key_of_block(f.record_position, other)) {
                    placed = false;
                } else if (const int16_t c = compare_keys(key, other); c != 0) {
                    f.last_direction = c < 0 ? 2 : 1;
                }
            }
        }
    }
    f.record_position = record;
    f.status = status;
    f.prev_link = prev_link;
    f.next_link = next_link;
    if (!placed) {
        // Nothing to find the position from (it stood at no key, or the trie
        // cannot be read): the next step starts at an end.
        f.node_position = 0;
        f.current_digit = 0;
        f.prefix_digit = 0;
        f.last_direction = 0;
        n.known = false;
    } else if (f.prefix_digit != 0) {
        find_prefix_node_again(key);
    }
    // The key stays what it was while the position stays where it was found.
    n.node = f.node_position;
    n.digit = f.current_digit;
    n.direction = f.last_direction;
}

}  // namespace

bool shared_call_detail::note_position_key(bool moved, bool changed, const uint8_t *sought) {
    const kf_handle_record &f = *current_file;
    kf_handle_private &p = priv();
    position_note &n = p.note;
    n.node = f.node_position;
    n.digit = f.current_digit;
    n.direction = f.last_direction;
    uint8_t *const to = p.note_bytes[n.which ^ 1];
    // Takes the key from the record block at `record`: its bytes from the
    // view; without one, read by a read (which fails when they cannot be
    // read), or after a change, which can no longer fail, later (pending).
    auto key_of = [&](int32_t record) {
        if (!p.map && changed) {
            n.pending = record;
            n.known = true;
            return true;
        }
        bool read = true;
        if (p.map) {
            const int32_t length = copy_key_bytes(record, to);
            n.known = length > 0;
            n.assembled = false;
            n.length = static_cast<int16_t>(length);
        } else {
            n.known = read = key_of_block(record, to);
            n.assembled = true;
        }
        if (n.known) {
            n.pending = 0;
            n.which ^= 1;
        } else if (!read) {
            set_error(KF_E_READ);
        }
        return read;
    };
    int32_t v = 0;
    const bool in_node = f.node_position < 0 && f.node_position >= -f.file_length && f.current_digit > 0 &&
                         f.current_digit < node_slots();
    if (in_node && !slot_value(f.node_position, f.current_digit, &v)) {
        // Without a view, the slot of a node the call did not leave in the
        // node buffer (a find's walk reads only the slots it follows).
        uint8_t raw[slot_size];
        if (!p.map && changed) {
            // After a change: the slot and its record are read when
            // catching up (a position the change did not move keeps its key).
            if (moved) {
                n.pending = pending_slot;
                n.known = true;
            }
            return true;
        }
        if (p.map || !read_exact(-f.node_position + 1 + slot_size * f.current_digit, raw, slot_size)) {
            n.known = false;
            if (p.map) return true;
            set_error(KF_E_READ);
            return false;
        }
        v = get32(raw);
    }
    if (v > 0 && f.last_direction == 0) {
        // On a record: its key as it stands (a change of this handle may
        // just have rewritten it).
        return key_of(v);
    }
    if (sought && v == 0 && in_node) {
        // A find that met an empty slot: the key it looked for.
        memcpy(to, sought, static_cast<size_t>(f.key_length));
        n.known = true;
        n.assembled = true;
        n.pending = 0;
        n.which ^= 1;
    } else if (!moved) {
        // A change that left the position where it was (a lock, a change
        // taken back, a removal that emptied the position's slot): the
        // position stands at the key it stood at.
    } else if (changed && f.record_position > 0) {
        // A removal whose fold moved the position, or whose record's entry
        // lay elsewhere: the position stands where the removed record was,
        // and the removed block keeps its bytes.
        return key_of(f.record_position);
    } else {
        n.known = false;
    }
    return true;
}

void shared_call_detail::note_prefix_depth(void) {
    const kf_handle_record &f = *current_file;
    // The depth of the confining node: the climbs from it to the root,
    // unless the walk down to it is known.
    int16_t depth = 0;
    if (known_prefix_depth(&depth)) {
        priv().prefix_depth = depth;
        return;
    }
    const int32_t root = -current_root();
    for (int32_t node = f.prefix_node; node != root && node < 0 && depth <= f.key_length; depth++)
        if (node < -f.file_length || !slot_value(node, 0, &node)) node = 0;
    priv().prefix_depth = depth;
}

int16_t catch_up(uint64_t counter, bool position_too) {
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
    if (position_too) find_position_again();
    p.share.seen = counter;
    set_error(KF_OK);
    return 1;
}
