/*
 * key_order.cpp - the key-order arrays. After a run of consecutive kf_next
 * (or kf_prev) steps from kf_first (kf_last), a handle lists every entry of
 * the current key's trie in key order, in two passes: the first reads
 * every node of the trie over the memory view a level at a time (so that
 * the nodes waiting their turn are asked for some nodes ahead), checks each
 * whole and copies out its filled slots (found sixteen at a time); the
 * second walks down the copies, keeping its path on a stack of its own, and
 * writes each entry once, where it belongs, into an array sized once. Each
 * later kf_next/kf_prev that goes on from the entry the array gave last
 * takes its neighbour from the array instead of walking: the position a
 * trie step would leave, and the record delivered by the same routine a
 * trie step uses. Records are prefetched some entries ahead. A prefix scan
 * that has taken many steps does the same with the subtree it is confined
 * to, while that is small beside the steps taken.
 *
 * Memory: 12 bytes for every record in the key's trie (an order_entry; a
 * full scan's array for at most 8,388,608 records, 96 MiB), the same for a
 * prefix scan's subtree, and while an array is built its copies of the
 * trie: 16 bytes a node and 8 a filled slot, about 15 bytes a record (up to
 * twice that as their lists grow), freed when the build ends; all through
 * engine_malloc, and no memory only means no array. A build stops as soon
 * as the records it met and the nodes still waiting (each holds at least
 * two) pass its limit, so a trie too large for the full array costs the
 * copies of the part read by then, not an array. Such a trie is given a
 * window at a time: the subtree of the highest node on the path from the
 * root to the position that holds at most 1,048,576 entries (12 MiB, about
 * 26 to 40 while built), so a scan of any length keeps at most that, and as
 * it leaves one subtree a few trie steps lead it into the next, whose array
 * is built in its place.
 *
 * An array describes the trie as it was built: it is used only while no
 * change was begun through the handle, the handle caught up with no change
 * of another (the share counter it has seen is the same) and the file
 * length is the same. The walk that builds it makes every check a trie step
 * makes (tags, trailers, parent links, each child in one slot of its
 * parent, may_follow's bounds); on any doubt it builds nothing, and the trie
 * steps run, meeting the damage where they always did.
 */
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "record_read.h"
#include "shared_call.h"
#include "key_order.h"
#include "kf_internal.h"
#include "slot_mask.h"

using namespace kf_format;

namespace {

constexpr int32_t default_build_after = 64;
// A prefix scan's array pays for its build (a look at the file's size and
// the subtree listed level by level) only over a long run of steps: a scan
// of a few records goes through the trie faster than that.
constexpr int32_t default_prefix_build_after = 64;
// A prefix scan's array is built only while it is small beside the steps
// taken: at most this many entries for each step of the scan so far.
constexpr size_t confined_entries_per_step = 64;
constexpr size_t prefetch_distance = 16;
// The most entries a full scan's array holds (96 MiB, about twice that
// while it is built): a larger trie is given in windows.
constexpr size_t full_array_limit = size_t{8} << 20;
// The most entries of a window of a trie too large for the full array.
constexpr size_t window_limit = size_t{1} << 20;
// The deepest position a window is looked for above (deeper: step by step).
constexpr int16_t max_key_depth = 128;
constexpr size_t first_capacity = 256;
// How many nodes ahead a build asks for the nodes it will read.
constexpr size_t node_prefetch_count = 16;

// The handle's key-order state, made on first use; null when there is no memory.
key_order *order_state(void) {
    kf_handle_private &p = priv();
    if (!p.order) {
        p.order = static_cast<key_order *>(engine_calloc(1, sizeof(key_order)));
        if (p.order) {
            p.order->build_after = default_build_after;
            p.order->prefix_build_after = default_prefix_build_after;
        }
    }
    return p.order;
}

bool usable(const order_array &a, int32_t top) { return a.ready && a.top == top && a.stamp == order_stamp_now(); }

// The position is the one entry `at` of the array gives.
bool at_entry(const order_array &a, size_t at) {
    const kf_handle_record &f = *current_file;
    if (at >= a.count) return false;
    const order_entry &e = a.entries[at];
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

// A list grown by doubling, whose block and capacity are kept in the
// handle's key_order at every moment: a fault in the view jumps out of the
// call, and the block must then be neither lost nor freed twice.
template <class T> struct grown_list {
    T **items;
    size_t *capacity;
    size_t count;
    T *at(size_t i) const { return *items + i; }
};

// Makes room in l for n more items; false when there is no memory.
template <class T> bool make_room(grown_list<T> &l, size_t n) {
    if (l.count + n <= *l.capacity) return true;
    size_t capacity = *l.capacity ? 2 * *l.capacity : first_capacity;
    if (capacity < l.count + n) capacity = l.count + n;
    auto *grown = static_cast<T *>(engine_realloc(*l.items, capacity * sizeof(T)));
    if (!grown) return false;
    *l.items = grown;
    *l.capacity = capacity;
    return true;
}

}  // namespace

// A node of the subtree being listed, in the order the first pass met it:
// where it is, its parent, its depth, and its filled slots in the pass's
// list of slots.
struct order_walk_node {
    int32_t node, parent;
    int32_t first_slot;
    int16_t slot_count, depth;
};
// A filled slot: the record it names, or -1 - the index of the child node.
struct order_walk_slot {
    int32_t value;
    int16_t digit;
};

namespace {

// The first pass of a build: every node of the subtree of `top`, level by
// level, so that the nodes waiting their turn are asked for some nodes
// ahead; each checked as a trie step would on its way through it (the
// block: checked_node; each record a slot names inside the record area,
// each child node after it, inside the file, below the key's depth, in one
// slot only) and its filled slots copied out, each value read once. The
// count of records met, or -1 on doubt or no memory, -2 past `limit`.
int64_t gather_nodes(grown_list<order_walk_node> &nodes, grown_list<order_walk_slot> &slots,
                     const order_entry &top, int16_t depth, size_t limit) {
    const kf_handle_record &f = *current_file;
    const int16_t slot_total = node_slots();
    const int32_t length = node_length();
    const int32_t data_start = f.data_start, file_length = f.file_length;
    if (!make_room(nodes, 1)) return -1;
    *nodes.at(nodes.count++) = {top.record, top.node, 0, 0, depth};
    size_t records = 0, asked = 1;
    for (size_t i = 0; i < nodes.count; i++) {
        for (; asked < nodes.count && asked < i + node_prefetch_count; asked++) prefetch_node(-nodes.at(asked)->node, length);
        // Room for every slot of the node, as slots and as children.
        if (!make_room(slots, static_cast<size_t>(slot_total)) || !make_room(nodes, static_cast<size_t>(slot_total)) ||
            nodes.count + static_cast<size_t>(slot_total) >= INT32_MAX)
            return -1;
        const order_walk_node n = *nodes.at(i);
        const uint8_t *s = checked_node(-n.node, n.parent);
        if (!s) return -1;
        const bool children_allowed = n.depth + 1 < f.key_length;
        order_walk_slot *const first = slots.at(slots.count);
        order_walk_slot *out = first;
        order_walk_node *const first_child = nodes.at(nodes.count);
        order_walk_node *child = first_child;
        const slot_mask filled = filled_slots(s, slot_total);
        uint64_t seen = 0;
        for (int16_t w = 0; w < 2; w++) {
            for (uint64_t left = filled.bits[w]; left; left &= left - 1) {
                const auto d = static_cast<int16_t>(64 * w + __builtin_ctzll(left));
                const int32_t v = get32(s + slot_size * d);
                if (v > 0) {
                    if (v < data_start || v >= file_length) return -1;
                    *out++ = {v, d};
                    continue;
                }
                // v == 0: the slot was emptied since it was looked at.
                if (v == 0 || v >= n.node || v < -file_length || !children_allowed) return -1;
                // A child in a second slot: looked for among the node's
                // children only when one of them shares its bit in `seen`.
                const uint64_t bit = uint64_t{1} << (static_cast<uint32_t>(v) * 0x9E3779B1u >> 26);
                if (seen & bit) {
                    for (const order_walk_node *c = first_child; c < child; c++)
                        if (c->node == v) return -1;
                }
                seen |= bit;
                *out++ = {static_cast<int32_t>(-1 - static_cast<int64_t>(nodes.count + static_cast<size_t>(child - first_child))), d};
                *child++ = {v, n.node, 0, 0, static_cast<int16_t>(n.depth + 1)};
            }
        }
        const auto made = static_cast<size_t>(out - first), children = static_cast<size_t>(child - first_child);
        records += made - children;
        nodes.at(i)->first_slot = static_cast<int32_t>(slots.count);
        nodes.at(i)->slot_count = static_cast<int16_t>(made);
        slots.count += made;
        nodes.count += children;
        // Every node below the top holds at least two entries (a removal
        // folds one left with a single record), so the nodes still waiting
        // hold at least two records each: a trie past the limit is known
        // for one well before the last of its nodes is read. (A damaged
        // trie that breaks the rule only has a window given in place of
        // the whole array.)
        if (records + 2 * (nodes.count - i - 1) > limit) return -2;
    }
    return static_cast<int64_t>(records);
}

// Frees a build's scratch lists.
void free_walk_lists(key_order &o) {
    free(o.walk_nodes);
    free(o.walk_slots);
    o.walk_nodes = nullptr;
    o.walk_slots = nullptr;
    o.walk_nodes_capacity = o.walk_slots_capacity = 0;
}

// Lists in `a` every entry of the subtree of node `top` (named by slot
// `digit` of node `parent`; `depth` below the root) in key order, in two
// passes: gather_nodes reads and checks every node, level by level, and
// then a walk down the copied slots, keeping its path on a stack of its
// own, writes each entry once, where it belongs, without reading the view
// again. True when the whole subtree passed every check and has at most
// `limit` entries; else the array stays unused (*over set when there were
// more).
bool build(key_order &o, order_array &a, const order_entry &top, int16_t depth, size_t limit, bool *over) {
    a.ready = false;
    a.failed = true;
    a.count = 0;
    a.last = 0;
    a.stamp = order_stamp_now();
    a.top = top.record;
    // A file cut short under the handle (by a program that does not use the
    // engine) would fault this walk at a node a trie step might never
    // reach: then the trie steps meet the cut where they meet it.
    struct stat st;
    if (fstat(current_file->dos_handle, &st) != 0 || st.st_size < current_file->file_length) return false;
    if (limit == 0) return false;
    grown_list<order_walk_node> nodes{&o.walk_nodes, &o.walk_nodes_capacity, 0};
    grown_list<order_walk_slot> slots{&o.walk_slots, &o.walk_slots_capacity, 0};
    const int64_t records = gather_nodes(nodes, slots, top, depth, limit);
    if (records >= 0 && a.capacity < static_cast<size_t>(records)) {
        // Sized once, to the entries there are.
        auto *sized = static_cast<order_entry *>(engine_realloc(a.entries, static_cast<size_t>(records) * sizeof(order_entry)));
        if (sized) {
            a.entries = sized;
            a.capacity = static_cast<size_t>(records);
        }
    }
    if (records < 0 || a.capacity < static_cast<size_t>(records)) {
        if (records == -2) *over = true;
        free_walk_lists(o);
        return false;
    }
    // The path from top down to the node being listed: each node, and its
    // next slot and end in the copied slots.
    struct level {
        int32_t node, next, end;
    };
    level path[max_key_depth];
    const order_walk_node *const node_list = o.walk_nodes;
    const order_walk_slot *const slot_list = o.walk_slots;
    order_entry *const out = a.entries;
    size_t count = 0;
    path[0] = {node_list[0].node, node_list[0].first_slot, node_list[0].first_slot + node_list[0].slot_count};
    int16_t n = 1;
    bool sound = true;
    while (n > 0) {
        level &at = path[n - 1];
        if (at.next == at.end) {
            n--;
            continue;
        }
        const order_walk_slot &slot = slot_list[at.next++];
        if (slot.value > 0) {
            out[count++] = {slot.value, at.node, slot.digit};
            continue;
        }
        // A child node: its entries come next, then the rest of this one's.
        if (n == max_key_depth) {
            sound = false;
            break;
        }
        const order_walk_node &child = node_list[-1 - slot.value];
        path[n++] = {child.node, child.first_slot, child.first_slot + child.slot_count};
    }
    free_walk_lists(o);
    if (!sound || count != static_cast<size_t>(records)) return false;
    a.count = count;
    a.ready = true;
    a.failed = false;
    return true;
}

// Asks for what giving entry `at` will touch: the record's head and data
// (the slot that names it is not read again: the entry holds what it named).
void prefetch_entry(const order_array &a, size_t at) { prefetch_record(a.entries[at].record); }

// Gives entry `at` of the array as the step's answer: the position, and
// the record by the routine a trie step delivers it with.
int16_t give_entry(order_array &a, size_t at, bool forward, bool fresh, void *buffer) {
    kf_handle_record &f = *current_file;
    if (__builtin_expect(fresh, 0)) {
        for (size_t i = 1; i < prefetch_distance; i++) {
            if (forward ? at + i < a.count : at >= i) prefetch_entry(a, forward ? at + i : at - i);
        }
    }
    // Each step asks for the entry prefetch_distance ahead: the ones
    // between were asked for by the steps before.
    if (forward ? at + prefetch_distance < a.count : at >= prefetch_distance)
        prefetch_entry(a, forward ? at + prefetch_distance : at - prefetch_distance);
    const order_entry &e = a.entries[at];
    f.last_direction = 0;
    f.node_position = e.node;
    f.current_digit = e.digit;
    f.record_position = e.record;
    a.last = at;
    return read_current_record(buffer);
}

// The step from the entry the array gave last to its neighbour, when both
// are in it; false when the trie step must run.
bool step_along(order_array &a, bool forward, bool fresh, void *buffer, int16_t *result) {
    if (!at_entry(a, a.last)) return false;
    if (forward ? a.last + 1 >= a.count : a.last == 0) return false;
    *result = give_entry(a, forward ? a.last + 1 : a.last - 1, forward, fresh, buffer);
    return true;
}

// A full scan reads every page of the view: have the system map them all
// at once (MADV_POPULATE_READ), so that the build's prefetches, which are
// dropped on a page not yet mapped, find them, instead of one fault after
// another. Where the system cannot, the pages fault in as they are met.
void map_whole_view(key_order &o) {
#ifdef MADV_POPULATE_READ
    const kf_handle_private &p = priv();
    const int32_t length = current_file->file_length;
    if (o.populated == p.map && o.populated_length >= length) return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t from = o.populated == p.map ? static_cast<size_t>(o.populated_length) / page * page : 0;
    if (madvise(const_cast<uint8_t *>(p.map) + from, static_cast<size_t>(length) - from, MADV_POPULATE_READ) == 0) {
        o.populated = p.map;
        o.populated_length = length;
    }
#else
    (void)o;
#endif
}

// The step goes on from where the last step of the run left the position,
// in the run's direction, with no change begun.
bool run_goes_on_from(const key_order &o, bool forward) {
    const kf_handle_record &f = *current_file;
    return o.run_steps > 0 && o.run_forward == forward && o.run_changes == priv().change_count &&
           f.last_direction == 0 && f.node_position == o.run_node && f.current_digit == o.run_digit &&
           f.record_position == o.run_record;
}

bool arrays_allowed(const key_order *o) { return o && priv().map && !o->plain_walk; }

// Puts `a` at the entry that gives the position, looking from the end the
// walk comes from; false when none does.
bool find_position(order_array &a, bool forward) {
    for (size_t i = 0; i < a.count; i++) {
        const size_t at = forward ? i : a.count - 1 - i;
        if (at_entry(a, at)) {
            a.last = at;
            return true;
        }
    }
    return false;
}

// The nodes on the path from the position's node up to a child of the root
// `root`, read through their parent links (each parent before its child);
// their count (0: the position is at the root, or the path is in doubt).
int16_t path_to_root(int32_t root, int32_t *path) {
    const kf_handle_record &f = *current_file;
    int32_t node = f.node_position;
    for (int16_t n = 0; n < f.key_length && n < max_key_depth; n++) {
        if (node == root || node >= 0 || node < -f.file_length) return 0;
        const uint8_t *raw = view_at(-node, node_length());
        if (!raw || raw[0] != node_tag_base + f.current_key) return 0;
        path[n] = node;
        const int32_t parent = get32(raw + 1);
        if (parent == root) return static_cast<int16_t>(n + 1);
        if (parent <= node) return 0;
        node = parent;
    }
    return 0;
}

// A step a window gave goes on with the run, so that when the walk leaves
// the window the trie step that follows still counts into it and the next
// window is built at once.
bool note_window_step(key_order &o, bool forward, int16_t result) {
    const kf_handle_record &f = *current_file;
    if (result <= 0) return true;
    o.run_steps = o.build_after;
    o.run_forward = forward;
    o.run_changes = priv().change_count;
    o.run_node = f.node_position;
    o.run_digit = f.current_digit;
    o.run_record = f.record_position;
    return true;
}

// The step of a run in a trie too large for the full array, from the window
// that holds the position; false when the trie step must run.
bool step_from_window(key_order &o, void *buffer, bool forward, bool run_goes_on, int32_t root, int16_t *result) {
    order_array &w = o.window;
    const bool same_trie = w.ready && w.stamp == order_stamp_now();
    if (same_trie && step_along(w, forward, false, buffer, result)) return note_window_step(o, forward, *result);
    if (!run_goes_on || o.run_steps < o.build_after) return false;
    // The window is built as the full array is: not over a file cut short
    // under the handle (see build), which the path's reads would meet too.
    struct stat st;
    if (fstat(current_file->dos_handle, &st) != 0 || st.st_size < current_file->file_length) return false;
    int32_t path[max_key_depth];
    const int16_t n = path_to_root(root, path);
    const size_t limit = o.full_limit ? o.full_limit : window_limit;
    // From the highest node down, the first subtree that fits.
    for (int16_t j = static_cast<int16_t>(n - 1); j >= 0; j--) {
        if (same_trie && w.top == path[j]) {
            // Still in the window: at its edge, the trie step leads on out of it.
            if (!find_position(w, forward) || !step_along(w, forward, false, buffer, result)) return false;
            return note_window_step(o, forward, *result);
        }
        if (w.failed && w.top == path[j] && w.stamp == order_stamp_now()) break;
        const int32_t parent = j + 1 < n ? path[j + 1] : root;
        bool over = false;
        if (build(o, w, {path[j], parent, 0}, static_cast<int16_t>(n - j), limit, &over)) {
            if (!find_position(w, forward) || !step_along(w, forward, true, buffer, result)) break;
            return note_window_step(o, forward, *result);
        }
        if (!over) break;
    }
    // None: the next tries wait for another run of steps.
    o.run_steps = 0;
    return false;
}

}  // namespace

bool step_from_key_order(void *buffer, bool forward, bool restart, bool *run_goes_on, int16_t *result) {
    key_order *o = priv().order;
    if (!arrays_allowed(o)) return false;
    order_array &a = o->full;
    const int32_t root = -current_root();
    if (restart) {
        if (!usable(a, root) || a.count == 0) return false;
        *result = give_entry(a, forward ? 0 : a.count - 1, forward, true, buffer);
        return true;
    }
    if (current_file->last_direction != 0) return false;
    if (usable(a, root)) {
        if (step_along(a, forward, false, buffer, result)) return true;
        *run_goes_on = run_goes_on_from(*o, forward);
        return false;
    }
    *run_goes_on = run_goes_on_from(*o, forward);
    // A trie too large for the array once stays so while the file grows.
    if (o->full_too_large_from != 0 && current_file->file_length >= o->full_too_large_from)
        return step_from_window(*o, buffer, forward, *run_goes_on, root, result);
    if (!*run_goes_on || o->run_steps < o->build_after) return false;
    if (a.failed && a.top == root && a.stamp == order_stamp_now()) return false;
    map_whole_view(*o);
    bool over = false;
    if (!build(*o, a, {root, 0, 0}, 0, o->full_limit ? o->full_limit : full_array_limit, &over)) {
        if (over) {
            o->full_too_large_from = current_file->file_length;
            // What the build gathered is of no use: keep only a window's worth.
            free(a.entries);
            a.entries = nullptr;
            a.capacity = 0;
            return step_from_window(*o, buffer, forward, *run_goes_on, root, result);
        }
        return false;
    }
    // The run's steps gave the entries from its end up to the position.
    const size_t steps = static_cast<size_t>(o->run_steps);
    if (steps > a.count) return false;
    a.last = forward ? steps - 1 : a.count - steps;
    return step_along(a, forward, true, buffer, result);
}

// Flattened: the record head's checks, which the compiler would otherwise
// call, run inline with the rest.
__attribute__((flatten)) bool step_full_array_at_once(int16_t handle, void *buffer, bool forward, int16_t *result) {
    using namespace shared_call_detail;
    kf_handle_record *const f = open_file_of(handle);
    if (!f) [[unlikely]] return false;
    kf_handle_private &p = *static_cast<kf_handle_private *>(f->internal);
    share_state &s = p.share;
    const key_order *const o = p.order;
    // What read_frame's uncontended read, first_or_next/last_or_prev (no
    // restart, no side a removal left) and step_from_key_order ask.
    if (!s.page || s.holding || !o || !p.map || o->plain_walk || o->slow_steps || p.sought_key) return false;
    if (f->record_position <= 0 || f->node_position == 0 || f->last_direction != 0) return false;
    const uint64_t counter = share_counter(s);
    if (counter != s.seen || (counter & 1)) return false;
    const order_array &a = o->full;
    const order_stamp now{p.change_count, counter, f->file_length, f->current_key};
    if (!a.ready || a.top != -p.keys[f->current_key].root || !(a.stamp == now)) return false;
    // step_along: the position is the entry given last, and it has a neighbour.
    const size_t last = a.last;
    if (last >= a.count || (forward ? last + 1 >= a.count : last == 0)) return false;
    const order_entry &here = a.entries[last];
    if (f->node_position != here.node || f->current_digit != here.digit || f->record_position != here.record)
        return false;
    const size_t at = forward ? last + 1 : last - 1;
    const order_entry e = a.entries[at];
    const int32_t pos = e.record;
    if (pos < f->data_start || pos >= f->file_length) return false;
    // give_entry's prefetch of the record prefetch_distance ahead (as
    // prefetch_record, on this handle: it is not yet the current file).
    if (forward ? at + prefetch_distance < a.count : at >= prefetch_distance) {
        const int64_t ahead = a.entries[forward ? at + prefetch_distance : at - prefetch_distance].record;
        for (const int64_t line : {ahead, ahead + 64}) {
            if (line > 0 && line < f->file_length) __builtin_prefetch(p.map + line, 0, 3);
        }
    }
    // Everything read from the view is read under the landing guard and
    // before the counter is checked; the handle is set only after both.
    view_guard guard;
    arm_landing_guard(guard, p);
    const uint8_t *const raw = p.map + pos;
    record_head head;
    const uint8_t status = raw[0];
    bool sound = whole_head_in_place(raw, f->prefix_length, f->file_length - pos, &head);
    if (sound) {
        int32_t n = head.data_length;
        if (f->read_limit > 0 && f->read_limit < n) n = f->read_limit;
        memcpy(buffer, raw + 1 + f->prefix_length + length_field_size, static_cast<size_t>(n));
    }
    // note_position: the key bytes copied only when the position moved from
    // the one noted.
    position_note note = p.note;
    const bool moved = e.node != note.node || e.digit != note.digit || note.direction != 0;
    if (sound && moved) sound = note_bytes_from_view(*f, p, e.node, e.digit, pos, &note);
    if (disarm_landing_guard(guard)) [[unlikely]] {
        // The file is shorter than the handle knows: the long way meets it.
        restore_view_after_landing(f, guard);
        return false;
    }
    if (!sound || !share_unchanged(s, counter)) return false;
    current_file = f;
    __atomic_store_n(&kf_error, KF_OK, __ATOMIC_RELAXED);
    p.last_error = KF_OK;
    f->prefix_digit = 0;
    f->node_position = e.node;
    f->current_digit = e.digit;
    f->record_position = pos;
    f->status = status;
    f->prev_link = head.prev_link;
    f->next_link = head.next_link;
    f->next_position = pos + head.block_length;
    p.walked_off_end = false;
    p.note = note;
    p.order->full.last = at;
    *result = head.data_length;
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

void forget_prefix_scan(void) {
    key_order *o = priv().order;
    if (o) {
        o->prefix_top = 0;
        o->prefix_steps = 0;
    }
}

void note_prefix_scan(int32_t parent, int16_t depth) {
    key_order *o = order_state();
    if (!o) return;
    o->prefix_top = current_file->node_position;
    o->prefix_parent = parent;
    o->prefix_top_depth = depth;
    o->prefix_stamp = order_stamp_now();
    o->prefix_steps = 0;
}

bool step_from_confined_order_work(void *buffer, bool forward, int16_t *result) {
    key_order *o = priv().order;
    if (!arrays_allowed(o) || current_file->last_direction != 0) return false;
    order_array &a = o->confined;
    bool fresh = false;
    if (!usable(a, o->prefix_top)) {
        // The scan must be the one kf_find_prefix began, in the same trie.
        if (o->prefix_steps < o->prefix_build_after || o->prefix_top >= 0 || !(o->prefix_stamp == order_stamp_now()))
            return false;
        if (a.failed && a.top == o->prefix_top && a.stamp == order_stamp_now()) return false;
        const size_t limit = confined_entries_per_step * static_cast<size_t>(o->prefix_steps);
        bool over = false;
        if (!build(*o, a, {o->prefix_top, o->prefix_parent, 0}, o->prefix_top_depth, limit, &over))
            return false;
        fresh = true;
    }
    if (!at_entry(a, a.last)) {
        // A new scan of the same subtree, or the build just made: the
        // position is one of the few entries.
        a.last = 0;
        while (a.last < a.count && !at_entry(a, a.last)) a.last++;
    }
    return step_along(a, forward, fresh, buffer, result);
}


void free_key_order(kf_handle_private &p) {
    if (!p.order) return;
    free(p.order->full.entries);
    free(p.order->confined.entries);
    free(p.order->window.entries);
    free_walk_lists(*p.order);
    free(p.order);
    p.order = nullptr;
}

int16_t tune_key_order(int16_t handle, int32_t build_after, bool plain_walk) {
    if (!validate_handle(handle)) return 0;
    key_order *o = order_state();
    if (!o) return 0;
    o->build_after = o->prefix_build_after = build_after < 1 ? 1 : build_after;
    o->plain_walk = plain_walk;
    o->full.ready = o->confined.ready = o->window.ready = false;
    return 1;
}

int16_t slow_key_order_steps(int16_t handle, bool slow) {
    if (!validate_handle(handle)) return 0;
    key_order *o = order_state();
    if (!o) return 0;
    o->slow_steps = slow;
    return 1;
}

int16_t limit_full_key_order(int16_t handle, size_t entries) {
    if (!validate_handle(handle)) return 0;
    key_order *o = order_state();
    if (!o) return 0;
    o->full_limit = entries;
    o->full_too_large_from = 0;
    o->full.ready = o->full.failed = o->window.ready = o->window.failed = false;
    return 1;
}
