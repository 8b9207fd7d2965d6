/*
 * traversal.cpp - listing records in the order of the current key: the one
 * traversal step everything here is built on, and the work of the steps
 * kf_first/kf_next/kf_last/kf_prev (key_order_steps.cpp), of the ranged
 * finds' last step and of the prefix scans kf_find_prefix/kf_next_prefix/
 * kf_prev_prefix (prefix_scan.cpp). A step keeps no stack: it
 * climbs through the parent link in slot 0 (climb_to_parent) and follows
 * slots down with the checks every walk makes (may_follow), both bounded by
 * the depth a trie of this key can have, so a damaged trie ends a step with 18.
 * A step reads the filled slots of each node it enters once, as a mask
 * (slot_mask.h). Where the file has a memory view, a step reads nodes
 * straight from it and prefetches what the slots ahead name, and long runs
 * of steps are given from the key-order arrays (key_order.h) instead.
 */
#include <string.h>

#include "entry_work.h"
#include "key_order.h"
#include "kf_internal.h"
#include "slot_mask.h"

using namespace kf_format;

namespace {

// How many of the filled slots ahead a step prefetches what they name.
constexpr int16_t prefetched_slots = 6;

// Prefetches what the next few filled slots of `filled` from digit `from`
// on name, in the direction of travel, but for the first `skip` of them:
// record heads and data, child nodes. A few: each prefetch of a page not in
// the address cache holds up the step for a page-table walk, and a walk may
// stop before it needs them.
void prefetch_targets(const uint8_t *slots, const slot_mask &filled, int16_t from, bool forward, int16_t skip = 0) {
    const int32_t length = node_length();
    slot_mask ahead = slots_from(filled, from, forward);
    for (int16_t wanted = prefetched_slots; wanted > 0; wanted--) {
        const int d = take_slot(ahead, forward);
        if (d < 0) break;
        if (skip > 0) {
            skip--;
            continue;
        }
        const int32_t v = get32(slots + slot_size * d);
        if (v > 0) {
            prefetch_record(v);
        } else if (v >= -current_file->file_length) {
            prefetch_node(-v, length);
        }
    }
}

// The climb of climb_to_parent for a walk that only reads: from the node
// whose slots are `slots` (at node_position) to its parent, with the same
// checks. The parent's slots, and *digit the slot of the child; null with
// kf_error 18.
const uint8_t *climb_reading(const uint8_t *slots, int16_t *climbs, bool from_view, int16_t *digit) {
    kf_handle_record &f = *current_file;
    const int32_t child = f.node_position;
    const int32_t parent = get32(slots);
    if (parent >= 0 || parent <= child || ++*climbs > f.key_length) {
        set_error(KF_E_READ);
        return nullptr;
    }
    f.node_position = parent;
    const uint8_t *up = node_slots_for_reading(from_view);
    if (!up) return nullptr;
    // Exactly one slot names the child: a node reached from two is no trie.
    const int count = node_slots();
    const slot_mask holding = slots_holding(up, count, child);
    if (!one_slot(holding)) {
        set_error(KF_E_READ);
        return nullptr;
    }
    *digit = static_cast<int16_t>(next_slot(holding, 0, count, true));
    return up;
}

// step_key_order, prefetching what the slots ahead name when `prefetching`
// (for the steps that more steps are likely to follow).
int16_t step_in_trie(void *buffer, int16_t confined, int16_t end_code, bool forward, bool prefetching) {
    kf_handle_record &f = *current_file;
    const int16_t kept_digit = f.current_digit;
    const int32_t kept_node = f.node_position;
    // A step that fails leaves the position as it found it, and with it the
    // side a removal's fold left: when the deleted record was the last one, a
    // kf_next that meets the end must not keep the kf_prev after it from
    // the survivor the fold moved into the position's slot. (The caller has
    // cleared the side already when it adjusted the digit for it.)
    const int16_t kept_direction = f.last_direction;
    const int32_t root = current_root();
    const bool from_view = walk_reads_view();
    prefetching = prefetching && from_view;
    f.last_direction = 0;
    auto give_up = [&](int16_t code) -> int16_t {
        set_error(code);
        f.current_digit = kept_digit;
        f.node_position = kept_node;
        f.last_direction = kept_direction;
        return 0;
    };
    int16_t climbs = 0, descents = 0;
    // The slots of node_position; the node stays current until the walk
    // leaves it, as node_buffer would hold it.
    const uint8_t *slots = node_slots_for_reading(from_view);
    if (!slots) return give_up(KF_E_READ);
    const int16_t slots_count = node_slots();
    const int16_t way = forward ? 1 : -1;
    // The filled slots of the node the walk is in, read once as it enters
    // it; in the node of a confined step's prefix only the prefix's own
    // slot counts, and only as the very next digit.
    slot_mask filled{{0, 0}};
    auto enter_node = [&](int16_t skip) {
        if (confined && f.node_position == f.prefix_node) return;
        // Only the slots ahead count.
        filled = forward ? filled_slots(slots, slots_count, f.current_digit + 1)
                         : filled_slots(slots, f.current_digit < slots_count ? f.current_digit : slots_count);
        if (prefetching) prefetch_targets(slots, filled, static_cast<int16_t>(f.current_digit + way), forward, skip);
    };
    // A step that goes on inside a node from a filled slot follows one that
    // prefetched the slots ahead of it: only the last of them is new.
    const bool inside = forward ? f.current_digit > 0 : f.current_digit < slots_count;
    enter_node(inside ? prefetched_slots - 1 : 0);
    for (;;) {
        int16_t next;
        if (confined && f.node_position == f.prefix_node) {
            next = static_cast<int16_t>(f.current_digit + way);
            if (next != f.prefix_digit) next = forward ? slots_count : 0;
        } else {
            next = static_cast<int16_t>(next_slot(filled, f.current_digit, slots_count, forward));
        }
        f.current_digit = next;
        if (forward ? next >= slots_count : next <= 0) {
            if (f.node_position >= -root) return give_up(end_code);
            if (confined && f.node_position >= f.prefix_node) return give_up(end_code);
            int16_t d = 0;
            slots = climb_reading(slots, &climbs, from_view, &d);
            if (!slots) return give_up(KF_E_READ);
            f.current_digit = d;
            enter_node(0);
            continue;
        }
        const int32_t v = get32(slots + slot_size * f.current_digit);
        if (v != 0 && !may_follow(v, descents++)) return give_up(KF_E_READ);
        if (v > 0) {
            f.record_position = v;
            return read_current_record(buffer);
        }
        if (v < 0) {
            const int32_t parent = f.node_position;
            f.node_position = v;
            slots = node_slots_for_reading(from_view);
            if (!slots || get32(slots) != parent) return give_up(KF_E_READ);
            f.current_digit = forward ? 0 : slots_count;
            enter_node(0);
        }
    }
}

}  // namespace

// A ranged find's one step: what lies further on is not prefetched.
int16_t step_key_order(void *buffer, int16_t confined, int16_t end_code, bool forward) {
    return step_in_trie(buffer, confined, end_code, forward, false);
}

namespace {

// The step of kf_first/kf_next (forward) or kf_last/kf_prev from the
// position as set up for it: from the key-order array where that can give
// it, else through the trie, counted into the run that leads to the array.
int16_t unconfined_step(void *buffer, bool forward, bool restart) {
    int16_t result;
    bool run_goes_on = false;
    if (step_from_key_order(buffer, forward, restart, &run_goes_on, &result)) return result;
    result = step_in_trie(buffer, 0, forward ? KF_E_END_OF_KEYS : KF_E_START_OF_KEYS, forward, true);
    count_key_order_step(forward, restart, run_goes_on, result);
    return result;
}

}  // namespace

// These three run in shared_read_checked, which has made the handle current.
int16_t first_or_next(void *buffer, bool continuing) {
    kf_handle_record &f = *current_file;
    if (!continuing) f.record_position = 0;
    // No position in this key's trie yet (node_position is 0 from kf_open
    // until a find, step, add or key selection gives one): start afresh.
    const bool restart = f.record_position <= 0 || f.node_position == 0;
    if (restart) {
        f.node_position = -current_root();
        f.current_digit = 0;
        f.last_direction = 0;
    } else if (f.last_direction == 2) {
        // A removal moved the higher neighbour into the position's slot.
        f.current_digit--;
        f.last_direction = 0;
    }
    f.prefix_digit = 0;
    return unconfined_step(buffer, true, restart);
}

int16_t last_or_prev(void *buffer, bool continuing) {
    kf_handle_record &f = *current_file;
    if (!continuing) f.record_position = 0;
    const bool restart = f.record_position <= 0 || f.node_position == 0;
    if (restart) {
        f.node_position = -current_root();
        f.current_digit = node_slots();
        f.last_direction = 0;
    } else if (f.last_direction == 1) {
        f.current_digit++;
        f.last_direction = 0;
    }
    f.prefix_digit = 0;
    return unconfined_step(buffer, false, restart);
}

int16_t step_in_prefix(void *buffer, bool forward) {
    kf_handle_record &f = *current_file;
    if (f.prefix_digit == 0) {
        set_error(KF_E_NO_PREFIX_SCAN);
        return 0;
    }
    if (f.prefix_node >= 0) {
        set_error(KF_OK);
        return 0;
    }
    bool inside = f.node_position < f.prefix_node || f.current_digit == f.prefix_digit;
    if (f.last_direction != 0 && inside) {
        if (forward && f.last_direction == 2) {
            f.current_digit--;
            f.last_direction = 0;
        }
        if (!forward && f.last_direction == 1) {
            f.current_digit++;
            f.last_direction = 0;
        }
    }
    int16_t result;
    if (step_from_confined_order(buffer, forward, &result)) return result;
    result = step_in_trie(buffer, 1, KF_OK, forward, true);
    count_prefix_step(result);
    return result;
}

int16_t find_prefix(int16_t handle, void *buffer, key_arg_source *args) {
    if (!validate_handle(handle)) return 0;
    kf_handle_record &f = *current_file;
    uint8_t *key = priv().key_buffers[0];
    assemble_argument_key(key, args);  // a null part only ends the parts early
    // Every prefix find gives a new position, found or not: an adjustment
    // left by a removal no longer applies.
    f.last_direction = 0;
    f.prefix_digit = 1;
    f.node_position = -current_root();
    f.prefix_node = -1;
    forget_prefix_scan();
    // The prefix ends at the last non-zero byte (a short prefix leaves most
    // of the key zero: passed over eight bytes at a time).
    int16_t length = f.key_length;
    for (uint64_t word = 0; length >= 8; length = static_cast<int16_t>(length - 8)) {
        memcpy(&word, key + length - 8, sizeof word);
        if (word != 0) break;
    }
    while (length > 0 && key[length - 1] == 0) length--;
    int32_t parent = 0;
    for (int16_t i = 0; i < length; i++) {
        f.prefix_node = f.node_position;
        int16_t d = key_digit(key[i]);
        int32_t v;
        if (!walk_slot(parent, d, &v)) {
            f.prefix_digit = 0;
            return 0;
        }
        if (v == 0) {
            f.prefix_digit = 0;
            priv().sought_key = key;  // a prefix met nowhere: the position stands at it, zeros after
            set_error(KF_E_NOT_FOUND);
            return 0;
        }
        f.current_digit = d;
        f.prefix_digit = d;
        if (!may_follow(v, i)) {
            f.prefix_digit = 0;
            return 0;
        }
        if (v > 0) {
            // The only record whose key has the prefix's digits at 0 ... i:
            // it has the prefix if the rest of the prefix matches too.
            f.record_position = v;
            int16_t n = read_current_record(buffer);
            if (n != 0) {
                int32_t delivered = (f.read_limit > 0 && f.read_limit < n) ? f.read_limit : n;
                uint8_t *found = priv().key_buffers[1];
                assemble_record_key(found, static_cast<const uint8_t *>(buffer), delivered);
                for (int16_t j = i; j < length; j++) {
                    if (digit_of(f.key_type, key[j]) != digit_of(f.key_type, found[j])) {
                        f.prefix_digit = 0;
                        set_error(KF_E_NOT_FOUND);
                        n = 0;
                        break;
                    }
                }
            }
            f.last_direction = 0;
            return n;
        }
        parent = f.node_position;
        f.node_position = v;
    }
    if (length > 0) {
        // The confining node, checked as load_child checks it.
        const uint8_t *slots = node_slots_for_reading(walk_reads_view());
        if (!slots || get32(slots) != parent) {
            set_error(KF_E_READ);
            f.prefix_digit = 0;
            return 0;
        }
    }
    f.current_digit = 0;
    f.last_direction = 0;
    if (walk_reads_view()) note_prefix_scan(parent, length);
    const int16_t result = step_in_trie(buffer, 1, KF_OK, true, true);
    count_prefix_step(result);
    return result;
}
