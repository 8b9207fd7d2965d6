/*
 * key_order.h - what makes a walk in key order cheap: reading trie nodes
 * straight from the memory view, prefetching the blocks a walk will meet
 * next, and the key-order arrays (key_order.cpp), which list every entry of
 * a key's trie, or of a prefix scan's subtree, in key order, so that a long
 * run of kf_next/kf_prev or kf_next_prefix/kf_prev_prefix calls need not
 * walk the trie at all.
 */
#ifndef ORVANEL_ENGINE_KEY_ORDER_H
#define ORVANEL_ENGINE_KEY_ORDER_H

#include <stddef.h>
#include <stdint.h>

#include "kf_internal.h"

// One entry of a key's trie, as a trie step that delivers it leaves the
// position: the record, and the node and digit of the slot naming it.
struct order_entry {
    int32_t record;
    int32_t node;
    int16_t digit;
};

// Which trie a list of entries was made from: a trie is the same while no
// change was begun through the handle, the handle caught up with no change
// of others, and the file length and the key are the same.
struct order_stamp {
    uint32_t changes;         // change_count
    uint64_t seen;            // the share counter the handle has seen
    int32_t file_length;
    int16_t key;
    bool operator==(const order_stamp &) const = default;
};

// The stamp of the current file's trie as the handle knows it now.
inline order_stamp order_stamp_now(void) {
    const kf_handle_private &p = priv();
    return {p.change_count, p.share.seen, current_file->file_length, current_file->current_key};
}

// The entries of a trie, or of the subtree of one node, in key order.
struct order_array {
    order_entry *entries;
    size_t count, capacity;
    bool ready;               // entries list the subtree of `top` in the trie of `stamp`
    bool failed;              // the last build found doubt, no memory or too many entries: not again until the stamp moves
    order_stamp stamp;
    int32_t top;
    size_t last;              // the entry it gave last
};

// A build's copies of the nodes and filled slots it met (key_order.cpp).
struct order_walk_node;
struct order_walk_slot;

// A handle's key-order arrays and the runs of steps that lead to them.
struct key_order {
    order_array full;         // the key's whole trie, for full scans
    order_array confined;     // the subtree a prefix scan is confined to
    order_array window;       // while the whole trie is too large for `full`: the subtree holding the position
    order_walk_node *walk_nodes;  // a build's scratch lists (none between builds)
    order_walk_slot *walk_slots;
    size_t walk_nodes_capacity, walk_slots_capacity;
    const uint8_t *populated; // the view whose pages are all mapped, up to
    int32_t populated_length; // this length
    // The run of consecutive steps in one direction from kf_first/kf_last:
    // its length, direction and where its last step left the position.
    int32_t run_steps;
    bool run_forward;
    int32_t run_node, run_record;
    int16_t run_digit;
    uint32_t run_changes;
    // The prefix scan kf_find_prefix began: the node under its confining
    // slot and that node's depth, the stamp of the trie it was found in,
    // and how many of its steps delivered a record.
    int32_t prefix_top, prefix_parent;
    int16_t prefix_top_depth;
    order_stamp prefix_stamp;
    int32_t prefix_steps;
    // How many steps of a run (of a prefix scan) come before an array is
    // built, and whether walks read nodes through node_buffer alone,
    // without prefetching or arrays, as a file read without a view does (a
    // test compares both).
    int32_t build_after, prefix_build_after;
    bool plain_walk;
    // Whether kf_next/kf_prev leave out their one-pass step from the full
    // array (step_full_array_at_once) and give it the long way (a test
    // compares both).
    bool slow_steps;
    // The file length at which a full build last met more entries than a
    // full array holds (0: none): no build is tried again while the file
    // is at least that long.
    int32_t full_too_large_from;
    size_t full_limit;  // the most entries of a full array (0: full_array_limit)
};

// The slots of the node at node_position (slot d at 4 * d), for a walk that
// only reads them: from node_buffer when it holds the node, else straight
// from the memory view (checked as load_node checks a node) when from_view,
// else loaded into node_buffer. Null with kf_error 18.
const uint8_t *node_slots_for_reading(bool from_view);

// Whether walks of the current file read nodes from its view and prefetch.
inline bool walk_reads_view(void) {
    const kf_handle_private &p = priv();
    return p.map && !(p.order && p.order->plain_walk);
}

// Asks for the cache line of file position pos + offset when it lies in
// the view of the current file; touches nothing else. Written as an
// instruction the optimiser must keep: a function whose only effect is
// __builtin_prefetch counts as having none, and calls to it are dropped.
inline void prefetch_line(int32_t pos, int32_t offset = 0) {
    const int64_t at = int64_t{pos} + offset;
    if (at <= 0 || at >= current_file->file_length) return;
    const uint8_t *line = priv().map + at;
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*line));
#else
    __builtin_prefetch(line, 0, 3);
#endif
}
// The first two cache lines of the record block at pos: its head and data.
inline void prefetch_record(int32_t pos) {
    prefetch_line(pos);
    prefetch_line(pos, 64);
}
// The lines of the node block of `length` bytes at pos.
inline void prefetch_node(int32_t pos, int32_t length) {
    prefetch_line(pos);
    prefetch_line(pos, 64);
    prefetch_line(pos, length - 1);
}

// kf_first/kf_next (forward) and kf_last/kf_prev with the position set up
// as their trie step starts from it (restart: from an end). When the
// key-order array can give this step, gives it (the same position, record
// and error as the trie step) and returns true with its result in *result;
// else sets *run_goes_on when the step goes on with the run of steps.
bool step_from_key_order(void *buffer, bool forward, bool restart, bool *run_goes_on, int16_t *result);
// kf_next (forward) or kf_prev on `handle` in its common case, done in one
// pass in place of the read frame and step_from_key_order: a handle that
// shares the file through a lock page, is up to date with its counter, and
// stands on the entry of the ready full array that it gave last, whose
// neighbour is a sound record block in the view. The same result, buffer,
// handle fields, note and errors as the long way; true with the result in
// *result, or false, having set nothing of the handle, for the long way.
bool step_full_array_at_once(int16_t handle, void *buffer, bool forward, int16_t *result);
// Counts a trie step of kf_first/kf_next/kf_last/kf_prev into the run.
void count_key_order_step(bool forward, bool restart, bool run_goes_on, int16_t result);

// kf_find_prefix begins: no scan is noted until its first step.
void forget_prefix_scan(void);
// Before kf_find_prefix's first step, from node_position (the node under
// the confining slot, whose parent link is `parent`, at `depth`): notes the
// scan for the steps that follow (count_prefix_step counts them).
void note_prefix_scan(int32_t parent, int16_t depth);
// The depth of the confining slot's node (prefix_node), as kf_find_prefix
// walked down to it, while the scan it noted goes on in the same trie:
// false when there is none, and the depth must be found by climbing.
inline bool known_prefix_depth(int16_t *depth) {
    const key_order *o = priv().order;
    if (!o || o->prefix_top >= 0 || o->prefix_parent != current_file->prefix_node) return false;
    if (!(o->prefix_stamp == order_stamp_now())) return false;
    *depth = static_cast<int16_t>(o->prefix_top_depth - 1);
    return true;
}
// kf_next_prefix/kf_prev_prefix with the position as their trie step
// starts from it: gives the step from the array of the confining subtree,
// as step_from_key_order does. Every trie step of the scan is counted.
bool step_from_confined_order_work(void *buffer, bool forward, int16_t *result);  // past the first check
inline bool step_from_confined_order(void *buffer, bool forward, int16_t *result) {
    // A short scan has no array and builds none: the common case, told here.
    const key_order *o = priv().order;
    if (!o || (!o->confined.ready && o->prefix_steps < o->prefix_build_after)) return false;
    return step_from_confined_order_work(buffer, forward, result);
}
inline void count_prefix_step(int16_t result) {
    if (key_order *o = priv().order) o->prefix_steps = result > 0 ? o->prefix_steps + 1 : 0;
}

// Frees the handle's key-order state (kf_close).
void free_key_order(kf_handle_private &p);

// For tests: handle's walks build an array after `build_after` steps of a
// run or of a prefix scan (at least 1), or walk as a file without a view
// does (plain_walk). 1, or 0 when the handle is not open or there is no
// memory.
int16_t tune_key_order(int16_t handle, int32_t build_after, bool plain_walk);
// For tests: whether handle's kf_next/kf_prev always take the long way.
// 1, or 0 when the handle is not open or there is no memory.
int16_t slow_key_order_steps(int16_t handle, bool slow);
// For tests: the most entries a full array of the handle may hold.
int16_t limit_full_key_order(int16_t handle, size_t entries);

#endif
