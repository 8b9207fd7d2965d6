/*
 * trie_remove.cpp - taking an entry out of a key's trie and folding away the
 * nodes that the removal leaves holding a single record, so that invariant 2
 * of trie_insert.cpp holds again: the surviving record moves up to the first
 * ancestor that still has two entries, or to the root. Folded nodes are not
 * written again; their blocks stay in the file, unreferenced.
 */
#include "kf_internal.h"

using namespace kf_format;

namespace {

// Counts the entries among slots 1 ... N - 1, stopping at the second one.
int16_t count_entries(int32_t *first, int16_t *first_digit) {
    int16_t count = 0;
    for (int16_t d = 1; d < node_slots() && count < 2; d++) {
        if (priv().node_buffer[d] == 0) continue;
        if (count == 0) {
            *first = priv().node_buffer[d];
            *first_digit = d;
        }
        count++;
    }
    return count;
}

int16_t damaged(void) {
    forget_cached_node();
    set_error(KF_E_READ);
    return 0;
}

}  // namespace

int16_t remove_key(int16_t key_number) {
    kf_handle_record &f = *current_file;
    (void)key_number;  // always the current key
    const int16_t removed = f.current_digit;
    if (!load_node()) return damaged();
    priv().node_buffer[removed] = 0;
    if (priv().node_buffer[0] == 0) return store_slot(removed);  // a root is never folded

    int32_t survivor = 0;
    int16_t survivor_digit = 0;
    int16_t count = count_entries(&survivor, &survivor_digit);
    int16_t side = count == 0 ? 0 : (survivor_digit < removed ? 1 : 2);
    // A node left empty can only come from a trie that broke invariant 2;
    // folding nothing upwards would drop the parent's other entries.
    if (count >= 2 || survivor <= 0) return store_slot(removed);

    int16_t climbs = 0;
    do {
        int32_t old = f.node_position;
        int16_t d = climb_to_parent(&climbs);
        if (d == 0) return damaged();
        f.current_digit = d;
        if (f.prefix_digit != 0 && f.prefix_node == old) {
            // A prefix scan confined below the folded node moves up with it.
            f.prefix_node = f.node_position;
            f.prefix_digit = d;
        }
        priv().node_buffer[d] = survivor;
        int32_t unused_value;
        int16_t unused_digit;
        count = count_entries(&unused_value, &unused_digit);
    } while (count < 2 && priv().node_buffer[0] != 0);
    f.last_direction = side;
    return store_slot(f.current_digit);
}
