/*
 * trie_search.cpp - the read side of the index: the node buffer through which
 * every trie node is read and written, the walk down a key's trie, the exact
 * presence test, and the work of the finds (kf_find, kf_find_ge, kf_find_le,
 * kf_exists and kf_is_locked, in find.cpp).
 * Every node is checked as it is loaded (its tag names the current key, its
 * trailer its length, a child lies after its parent and links back to it), so
 * a damaged trie stops a walk with error 18 instead of leading it astray.
 */
#include <string.h>

#include "entry_work.h"
#include "key_order.h"
#include "kf_internal.h"
#include "record_read.h"

using namespace kf_format;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "slots are copied as little-endian words");

namespace {

// A node is only ever reused for the key it was checked against.
bool node_is_cached(void) {
    const kf_handle_record &f = *current_file;
    const kf_handle_private &p = priv();
    return f.node_position < 0 && p.cached_node == f.node_position && p.cached_key == f.current_key;
}

// The block of the node at node_position, tag first: straight from the
// memory view, or read into `copy` (when not null). Null with kf_error 18
// when the position does not hold a whole node of the current key.
const uint8_t *node_block(uint8_t *copy) {
    const kf_handle_record &f = *current_file;
    const int32_t length = node_length();
    const uint8_t *raw = nullptr;
    // A node value names a position inside the file (so it can be negated).
    if (f.node_position < 0 && f.node_position >= -f.file_length && -f.node_position >= header_size) {
        const int32_t pos = -f.node_position;
        raw = view_at(pos, length);
        if (!raw && copy && read_exact(pos, copy, length)) raw = copy;
        if (raw && (raw[0] != node_tag_base + f.current_key || get16(raw + length - trailer_size) != length))
            raw = nullptr;
    }
    if (!raw) {
        set_error(KF_E_READ);
        return nullptr;
    }
    clear_error();
    return raw;
}

}  // namespace

int16_t load_node(void) {
    if (node_is_cached()) return 1;
    uint8_t copy[node_block_length(max_slots)];
    const uint8_t *raw = node_block(copy);
    if (!raw) return 0;
    memcpy(priv().node_buffer, raw + 1, static_cast<size_t>(slot_size * node_slots()));
    remember_cached_node();
    return 1;
}

const uint8_t *node_slots_for_reading(bool from_view) {
    if (!from_view || node_is_cached() || !priv().map) {
        if (!load_node()) return nullptr;
        return reinterpret_cast<const uint8_t *>(priv().node_buffer);
    }
    // Where the view does not hold the node, no read can: both stop at file_length.
    const uint8_t *raw = node_block(nullptr);
    return raw ? raw + 1 : nullptr;
}

int16_t store_node(void) {
    kf_handle_record &f = *current_file;
    int16_t slots = node_slots();
    int32_t pos = -f.node_position;
    uint8_t raw[node_block_length(max_slots)];
    raw[0] = static_cast<uint8_t>(node_tag_base + f.current_key);
    memcpy(raw + 1, priv().node_buffer, static_cast<size_t>(slot_size * slots));
    int32_t length = 1 + slot_size * slots;
    bool appended = pos == f.file_length;
    if (appended) {
        put16(raw + length, node_block_length(slots));
        length += trailer_size;
    }
    if (!write_at(pos, raw, length)) return 0;
    if (appended) f.file_length += length;
    remember_cached_node();
    return 1;
}

int16_t store_slot(int16_t digit) {
    kf_handle_record &f = *current_file;
    uint8_t raw[slot_size];
    put32(raw, priv().node_buffer[digit]);
    if (!write_at(-f.node_position + 1 + slot_size * digit, raw, slot_size)) return 0;
    remember_cached_node();
    return 1;
}

void remember_cached_node(void) {
    kf_handle_private &p = priv();
    p.cached_node = current_file->node_position;
    p.cached_key = current_file->current_key;
}

void forget_cached_node(void) {
    kf_handle_private &p = priv();
    p.cached_node = 0;
    p.cached_key = -1;
}

int16_t load_child(int32_t parent) {
    if (!load_node()) return 0;
    if (priv().node_buffer[0] != parent) {
        set_error(KF_E_READ);
        return 0;
    }
    return 1;
}

int16_t slot_of_child(int32_t child) {
    int16_t found = 0;
    for (int16_t d = 1; d < node_slots(); d++) {
        if (priv().node_buffer[d] != child) continue;
        if (found) {
            found = 0;  // a node reached from two slots: no trie
            break;
        }
        found = d;
    }
    if (!found) set_error(KF_E_READ);
    return found;
}


int16_t walk_slot(int32_t parent, int16_t d, int32_t *value) {
    if (!node_is_cached() && priv().map) {
        uint8_t copy[node_block_length(max_slots)];
        const uint8_t *raw = node_block(copy);
        if (!raw) return 0;
        if (get32(raw + 1) != parent) {
            set_error(KF_E_READ);
            return 0;
        }
        *value = get32(raw + 1 + slot_size * d);
        return 1;
    }
    if (!load_child(parent)) return 0;
    *value = priv().node_buffer[d];
    return 1;
}

int16_t climb_to_parent(int16_t *climbs) {
    kf_handle_record &f = *current_file;
    if (!load_node()) return 0;
    const int32_t child = f.node_position;
    const int32_t parent = priv().node_buffer[0];
    // A parent lies before its child, and no walk climbs higher than its key is long.
    if (parent >= 0 || parent <= child || ++*climbs > f.key_length) {
        set_error(KF_E_READ);
        return 0;
    }
    f.node_position = parent;
    if (!load_node()) return 0;
    return slot_of_child(child);
}

namespace {

// A hint that the byte at `at` of the view is wanted soon: never a read, so
// it needs no check beyond lying inside the file. Apart from key_order.h's
// prefetch_line because the find keeps the view and the file length in
// locals: prefetch_line reads both through the handle again, which cost a
// find about 65 instructions (callgrind).
inline void prefetch_at(const uint8_t *map, int32_t at) {
    __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(map) + static_cast<uint32_t>(at)));
}

}  // namespace

int16_t descend(const uint8_t *key) {
    kf_handle_record &f = *current_file;
    kf_handle_private &p = priv();
    p.walks_from_root++;
    const int16_t *const digits = digit_table(f.key_type);
    const int32_t length = node_length();
    const uint8_t tag = static_cast<uint8_t>(node_tag_base + f.current_key);
    const uint8_t *const map = p.map;
    const int32_t file_length = f.file_length;
    const int16_t key_length = f.key_length;
    // The node values whose nodes lie whole inside the file, and the one
    // the node buffer holds for this key (which a walk reads from there).
    const int32_t lowest = -(file_length - length), highest = -header_size;
    int32_t cached = p.cached_key == f.current_key ? p.cached_node : 0;
    int32_t node = -current_root();
    int16_t i = 0, found = 0, d = 0;
    int32_t parent = 0;
    bool viewed = false;
    for (;;) {
        d = digits[key[i]];
        int32_t v;
        // The common case, the node straight from the view, with every check
        // node_block and walk_slot make; anything else goes through walk_slot.
        const uint8_t *raw = map && node >= lowest && node <= highest && node != cached ? map - node : nullptr;
        if (raw && raw[0] == tag && get16(raw + length - trailer_size) == length && get32(raw + 1) == parent) {
            v = get32(raw + 1 + slot_size * d);
            viewed = true;
        } else {
            f.node_position = node;
            f.current_digit = d;
            if (!walk_slot(parent, d, &v)) return -1;
            cached = p.cached_key == f.current_key ? p.cached_node : 0;
        }
        if (v == 0) break;
        if (v > 0) {
            // The record block a find delivers next: its head and first bytes.
            if (map && v < file_length) {
                prefetch_at(map, v);
                prefetch_at(map, v + 63);
            }
            f.node_position = node;
            f.current_digit = d;
            if (!may_follow(v, i)) return -1;
            f.record_position = v;
            found = 1;
            break;
        }
        if (map && v > -file_length && i + 1 < key_length) {
            // The next node's tag and parent link, the slot followed there, its trailer.
            prefetch_at(map, -v);
            prefetch_at(map, -v + 1 + slot_size * digits[key[i + 1]]);
            prefetch_at(map, -v + length - trailer_size);
        }
        // may_follow's check of a child node.
        if (!(v < node && i + 1 < key_length)) {
            f.node_position = node;
            f.current_digit = d;
            set_error(KF_E_READ);
            return -1;
        }
        parent = node;
        node = v;
        i++;
    }
    f.node_position = node;
    f.current_digit = d;
    if (viewed) clear_error();
    p.last_position[f.current_key] = {node, d, i};
    return found;
}

namespace {

// The record block at pos, the one a slot names: its head (its status made
// the handle's) and the bytes its keys are taken from (*n of them), straight
// from the view or read into slot_data. Null with kf_error 18.
const uint8_t *slot_key_bytes(int32_t pos, record_head *head, int32_t *n) {
    kf_handle_record &f = *current_file;
    if (!read_record_head(pos, head)) return nullptr;
    f.status = head->status;
    *n = head->data_length < f.min_record_length ? head->data_length : f.min_record_length;
    const uint8_t *data = bytes_at(pos + 1 + f.prefix_length + length_field_size, *n, priv().slot_data);
    if (!data) set_error(KF_E_READ);
    return data;
}

}  // namespace

int16_t read_slot_key(int32_t pos, uint8_t *key) {
    record_head head;
    int32_t n;
    const uint8_t *data = slot_key_bytes(pos, &head, &n);
    if (!data) return 0;
    assemble_record_key(key, data, n);
    return head.data_length;
}

int16_t key_present(const uint8_t *key) {
    int16_t r = descend(key);
    if (r <= 0) return r;
    record_head head;
    int32_t n;
    const uint8_t *data = slot_key_bytes(current_file->record_position, &head, &n);
    if (!data) return -1;
    if (compare_record_key(key, data, n) != 0) return 0;
    return head.data_length;
}

int16_t find_by_key(int16_t handle, void *buffer, int16_t mode, key_arg_source *args) {
    if (!validate_handle(handle)) return 0;
    kf_handle_record &f = *current_file;
    f.prefix_digit = 0;
    // A find gives a new position: an adjustment left by a removal no longer applies.
    f.last_direction = 0;
    set_error(KF_OK);
    uint8_t *key = priv().key_buffers[0];
    if (!assemble_argument_key(key, args) && mode == 0) {
        set_error(KF_E_BAD_KEY_LIST);
        return 0;
    }
    int16_t r = descend(key);
    if (r < 0) return 0;
    if (r == 0) priv().sought_key = key;  // the walk ended on an empty slot: the position stands at this key
    if (r == 1) {
        int16_t n = read_current_record(buffer);
        if (n == 0) return 0;
        int32_t delivered = (f.read_limit > 0 && f.read_limit < n) ? f.read_limit : n;
        int16_t c = compare_record_key(key, static_cast<const uint8_t *>(buffer), delivered);
        if (c == 0 || (mode > 0 && c < 0) || (mode < 0 && c > 0)) return n;
    }
    if (mode == 0) {
        set_error(KF_E_NOT_FOUND);
        return 0;
    }
    // A ranged find: the answer is one step on from where the walk ended.
    return step_key_order(buffer, 0, mode > 0 ? KF_E_END_OF_KEYS : KF_E_START_OF_KEYS, mode > 0);
}

// kf_exists and kf_is_locked: the record with exactly the key of the
// arguments, made current; its data length, or 0 with kf_error set.
int16_t present_by_arguments(int handle, va_list *parts, bool ends_prefix_scan) {
    if (!validate_handle(handle)) return 0;
    key_arg_source args = key_args_from_list(parts);
    uint8_t *key = priv().key_buffers[0];
    if (!assemble_argument_key(key, &args)) {
        set_error(KF_E_BAD_KEY_LIST);
        return 0;
    }
    kf_handle_record &f = *current_file;
    if (ends_prefix_scan) f.prefix_digit = 0;
    f.last_direction = 0;
    const int32_t before = f.record_position;
    f.record_position = 0;  // set again when the walk reaches a record
    int16_t r = key_present(key);
    const bool reached = f.record_position != 0;
    if (!reached) priv().sought_key = key;  // the walk ended on an empty slot
    if (!reached) f.record_position = before;
    if (r >= 0 && reached) {
        // The record reached is now current, even the one a physical walk
        // stopped at: it takes its own chain links.
        record_head head;
        if (!read_record_head(f.record_position, &head)) return 0;
        f.prev_link = head.prev_link;
        f.next_link = head.next_link;
        priv().walked_off_end = false;
    }
    if (r == 0) set_error(KF_E_NOT_FOUND);
    return r > 0 ? r : 0;
}
