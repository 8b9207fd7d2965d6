/*
 * key_order.cpp - the key-order array of full scans. After a run of
 * consecutive kf_next (or kf_prev) steps from kf_first (kf_last), a handle
 * lists every entry of the current key's trie in key order, reading the
 * trie over the memory view a level at a time (so that the nodes of a level
 * can be prefetched ahead), and each later kf_next/kf_prev that goes on
 * from the entry the array gave last takes its neighbour from the array
 * instead of walking: the position a trie step would leave, and the record
 * delivered by the same routine a trie step uses. Records are prefetched
 * some entries ahead.
 *
 * Memory: 12 bytes for every record in the key's trie (an order_entry; the
 * array grows by doubling, so up to 24), as much again for a second list
 * while the array is built, and the small key_order itself; all through
 * engine_malloc, and no memory only means no array.
 *
 * The array describes the trie as it was built: it is used only while no
 * change was begun through the handle, the handle caught up with no change
 * of another (the share counter it has seen is the same) and the file
 * length is the same. The walk that builds it makes every check a trie step
 * makes (tags, trailers, parent links, each child in one slot of its
 * parent, may_follow's bounds); on any doubt it builds nothing, and the trie
 * steps run, meeting the damage where they always did.
 */
#include <stdlib.h>

#include <utility>

#include "key_order.h"
#include "kf_internal.h"

using namespace kf_format;

namespace {

constexpr int32_t default_build_after = 64;
constexpr size_t prefetch_distance = 16;
constexpr size_t first_capacity = 1024;
constexpr size_t node_prefetch_count = 16;

// The handle's key-order state, made on first use; null when there is no memory.
key_order *order_state(void) {
    kf_handle_private &p = priv();
    if (!p.order) {
        p.order = static_cast<key_order *>(engine_calloc(1, sizeof(key_order)));
        if (p.order) p.order->build_after = default_build_after;
    }
    return p.order;
}

// The trie the array (or a failed build) was made from is still the file's.
bool stamp_holds(const key_order &o) {
    const kf_handle_private &p = priv();
    return o.changes == p.change_count && o.seen == p.share.seen && o.file_length == current_file->file_length &&
           o.key == current_file->current_key;
}

bool usable(const key_order &o) { return o.ready && !o.plain_walk && priv().map && stamp_holds(o); }

// The position is the one entry `at` of the array gives.
bool at_entry(const key_order &o, size_t at) {
    const kf_handle_record &f = *current_file;
    if (at >= o.count) return false;
    const order_entry &e = o.entries[at];
    return f.node_position == e.node && f.current_digit == e.digit && f.record_position == e.record;
}

// The node block at file position pos, checked as node_block and load_child
// check it (a whole node of the current key, its parent link `parent`);
// its slots, or null.
const uint8_t *checked_node(int32_t pos, int32_t parent) {
    const int32_t length = node_length();
    if (pos < header_size) return nullptr;
    const uint8_t *raw = view_at(pos, length);
    if (!raw || raw[0] != node_tag_base + current_file->current_key || get16(raw + length - trailer_size) != length)
        return nullptr;
    if (get32(raw + 1) != parent) return nullptr;
    return raw + 1;
}

// A list of entries, grown by doubling.
struct entry_list {
    order_entry *items;
    size_t count, capacity;
};

bool push(entry_list &l, const order_entry &e) {
    if (l.count == l.capacity) {
        const size_t capacity = l.capacity ? 2 * l.capacity : first_capacity;
        auto *grown = static_cast<order_entry *>(engine_realloc(l.items, capacity * sizeof(order_entry)));
        if (!grown) return false;
        l.items = grown;
        l.capacity = capacity;
    }
    l.items[l.count++] = e;
    return true;
}

// One pass of the build: every node item of `from` (record < 0: the node
// -record, named by slot `digit` of node `node`, `depth` below the root)
// replaced by what its slots name, in digit order; record items are
// copied. Node items are read in the order of the list, so they are
// prefetched some items ahead. *more is set when a node item was made.
// False on doubt, or when there is no memory.
bool expand(const entry_list &from, entry_list &to, int16_t depth, bool *more) {
    const kf_handle_record &f = *current_file;
    const int16_t slots = node_slots();
    const int32_t length = node_length();
    to.count = 0;
    *more = false;
    size_t ahead = 0, nodes_ahead = 0;
    for (size_t i = 0; i < from.count; i++) {
        for (; ahead < from.count && nodes_ahead < node_prefetch_count; ahead++) {
            if (from.items[ahead].record < 0) {
                prefetch_node(-from.items[ahead].record, length);
                nodes_ahead++;
            }
        }
        const order_entry &e = from.items[i];
        if (e.record > 0) {
            if (!push(to, e)) return false;
            continue;
        }
        nodes_ahead--;
        const int32_t node = e.record;
        const uint8_t *s = checked_node(-node, e.node);
        if (!s) return false;
        for (int16_t d = 1; d < slots; d++) {
            const int32_t v = get32(s + slot_size * d);
            if (v == 0) continue;
            if (v > 0) {
                if (v < f.data_start || v >= f.file_length) return false;
            } else {
                // A child lies after its parent and inside the file, below
                // the key's depth, in this one slot.
                if (v >= node || v < -f.file_length || depth + 1 >= f.key_length) return false;
                for (int16_t other = static_cast<int16_t>(d + 1); other < slots; other++)
                    if (get32(s + slot_size * other) == v) return false;
                *more = true;
            }
            if (!push(to, {v, node, d})) return false;
        }
    }
    return true;
}

// Lists every entry of the current key's trie in key order, a level of the
// trie at a time: the list starts as the root, and each pass replaces the
// nodes in it by their slots' entries. True when the whole trie passed
// every check; else the array stays unused.
bool build(key_order &o) {
    kf_handle_record &f = *current_file;
    kf_handle_private &p = priv();
    o.ready = false;
    o.failed = true;
    o.count = 0;
    o.last = 0;
    o.changes = p.change_count;
    o.seen = p.share.seen;
    o.file_length = f.file_length;
    o.key = f.current_key;
    if (!p.map) return false;
    // Both lists stay the handle's throughout, so that a fault in the view,
    // which jumps out of the call, leaves no memory unowned.
    entry_list lists[2] = {{o.entries, 0, o.capacity}, {o.spare, 0, o.spare_capacity}};
    auto keep = [&] {
        o.entries = lists[0].items;
        o.capacity = lists[0].capacity;
        o.spare = lists[1].items;
        o.spare_capacity = lists[1].capacity;
    };
    bool sound = push(lists[0], {-current_root(), 0, 0});
    keep();
    int16_t current = 0;
    for (int16_t depth = 0; sound; depth++) {
        bool more = false;
        sound = expand(lists[current], lists[1 - current], depth, &more);
        keep();
        current = static_cast<int16_t>(1 - current);
        if (!more) break;
    }
    if (sound && current == 1) std::swap(lists[0], lists[1]);  // the answer is the array
    keep();
    free(o.spare);
    o.spare = nullptr;
    o.spare_capacity = 0;
    if (!sound) return false;
    o.count = lists[0].count;
    o.ready = true;
    o.failed = false;
    return true;
}

// Asks for what giving entry `at` will touch: the record's head and data,
// and the slot that names it (noting the position reads it).
void prefetch_entry(const key_order &o, size_t at) {
    const order_entry &e = o.entries[at];
    prefetch_record(e.record);
    prefetch_line(-e.node, 1 + slot_size * e.digit);
}

// Gives entry `at` of the array as the step's answer.
void give_entry(key_order &o, size_t at, bool forward, bool fresh) {
    kf_handle_record &f = *current_file;
    if (fresh) {
        for (size_t i = 1; i < prefetch_distance; i++) {
            if (forward ? at + i < o.count : at >= i) prefetch_entry(o, forward ? at + i : at - i);
        }
    }
    if (forward ? at + prefetch_distance < o.count : at >= prefetch_distance)
        prefetch_entry(o, forward ? at + prefetch_distance : at - prefetch_distance);
    const order_entry &e = o.entries[at];
    f.last_direction = 0;
    f.node_position = e.node;
    f.current_digit = e.digit;
    f.record_position = e.record;
    o.last = at;
}

}  // namespace

bool key_order_run_goes_on(bool forward) {
    const key_order *o = priv().order;
    const kf_handle_record &f = *current_file;
    return o && o->run_steps > 0 && o->run_forward == forward && o->run_changes == priv().change_count &&
           f.last_direction == 0 && f.node_position == o->run_node && f.current_digit == o->run_digit &&
           f.record_position == o->run_record;
}

bool step_from_key_order(void *buffer, bool forward, bool restart, bool run_goes_on, int16_t *result) {
    kf_handle_private &p = priv();
    key_order *o = p.order;
    if (!o || !p.map || o->plain_walk) return false;
    size_t at;
    bool fresh = false;
    if (restart) {
        if (!usable(*o) || o->count == 0) return false;
        at = forward ? 0 : o->count - 1;
        fresh = true;
    } else {
        if (current_file->last_direction != 0) return false;
        if (!usable(*o)) {
            if (!run_goes_on || o->run_steps < o->build_after) return false;
            if (o->failed && stamp_holds(*o)) return false;
            if (!build(*o)) return false;
            const size_t steps = static_cast<size_t>(o->run_steps);
            if (steps > o->count) return false;
            o->last = forward ? steps - 1 : o->count - steps;
            fresh = true;
        }
        if (!at_entry(*o, o->last)) return false;
        if (forward ? o->last + 1 >= o->count : o->last == 0) return false;
        at = forward ? o->last + 1 : o->last - 1;
    }
    give_entry(*o, at, forward, fresh);
    *result = read_current_record(buffer);
    return true;
}

void count_key_order_step(bool forward, bool restart, bool run_goes_on, int16_t result) {
    key_order *o = restart ? order_state() : priv().order;
    if (!o) return;
    const kf_handle_record &f = *current_file;
    if (result <= 0 || (!restart && !run_goes_on)) {
        o->run_steps = 0;
        return;
    }
    o->run_steps = restart ? 1 : o->run_steps + 1;
    o->run_forward = forward;
    o->run_changes = priv().change_count;
    o->run_node = f.node_position;
    o->run_digit = f.current_digit;
    o->run_record = f.record_position;
}

void free_key_order(kf_handle_private &p) {
    if (!p.order) return;
    free(p.order->entries);
    free(p.order->spare);
    free(p.order);
    p.order = nullptr;
}

int16_t tune_key_order(int16_t handle, int32_t build_after, bool plain_walk) {
    if (!validate_handle(handle)) return 0;
    key_order *o = order_state();
    if (!o) return 0;
    o->build_after = build_after < 1 ? 1 : build_after;
    o->plain_walk = plain_walk;
    o->ready = false;
    o->failed = false;
    return 1;
}
