/*
 * key_entry_walk.cpp - the engine's half of interactive key entry (kf_input_key
 * and kf_input_part, whose keyboard and echo are the console kit's): the walk
 * down the current key's trie one typed byte at a time, and back up one at a
 * time, with the checks every other walk makes (walk_slot, may_follow,
 * climb_to_parent). They carry the kf_ prefix because the console library
 * reaches them through libkf.so's exports; they are declared in
 * key_entry_walk.h, not kf.h: programs do not call them.
 *
 * Each step and each climb runs in the sharing frame as a read of the file
 * does (shared_call.h): a fault in the view fails it with 18 rather than
 * killing the program, and a step that another handle's change overlapped
 * runs again from where it began.
 */
#include "kf_internal.h"
#include "shared_call.h"

namespace {

// Where the walk of a key being typed stands: valid while node_position is
// still the node it last reached. A position that moved since (a find in
// between) is taken up as it is, its depth unknown and so not bounded.
void note_entry_position(int32_t parent, int16_t depth) {
    kf_handle_private &p = priv();
    p.entry_parent = parent;
    p.entry_depth = depth;
    p.entry_node = current_file->node_position;
}

}  // namespace

// The walk starts at the root in the frame too, so that what the frame
// notes of the position to find it again is the root, not the position of
// the handle's last call.
int16_t kf_key_entry_begin(int16_t handle) {
    return shared_call(handle, false, [&]() -> int16_t {
        if (!validate_handle(handle)) return 0;
        kf_handle_record &f = *current_file;
        f.node_position = -current_root();
        f.last_direction = 0;
        f.prefix_digit = 0;
        f.record_position = 0;
        note_entry_position(0, 0);
        return priv().keys[f.current_key].part_count;
    });
}

int16_t kf_key_entry_part(int16_t part, const void *buffer) {
    if (current_file == nullptr) {
        set_error(KF_E_BAD_HANDLE);
        return 0;
    }
    const kf_handle_record &f = *current_file;
    if (part < 0 || part >= priv().keys[f.current_key].part_count || buffer == nullptr) {
        set_error(KF_E_BAD_KEY_LIST);
        return 0;
    }
    return f.key_table[f.key_parts_index + 2 * part];
}

namespace {

// The walk's own state, outside the handle record that the frame puts back
// before a step runs again.
struct entry_walk {
    int32_t node, parent;
    int16_t depth;
};
entry_walk entry_walk_of(const kf_handle_private &p) { return {p.entry_node, p.entry_parent, p.entry_depth}; }
void put_entry_walk_back(kf_handle_private &p, const entry_walk &w) {
    p.entry_node = w.node;
    p.entry_parent = w.parent;
    p.entry_depth = w.depth;
}

int16_t step_once(uint8_t c, void *buffer, int16_t *length) {
    kf_handle_record &f = *current_file;
    kf_handle_private &p = priv();
    if (p.entry_node != f.node_position || f.node_position >= 0) {
        if (!load_node()) return -1;
        note_entry_position(p.node_buffer[0], 0);
    }
    int32_t v;
    if (!walk_slot(p.entry_parent, key_digit(c), &v)) return -1;
    if (v == 0) return 0;
    if (!may_follow(v, p.entry_depth)) return -1;
    if (v > 0) {
        f.record_position = v;
        *length = read_current_record(buffer);
        return *length > 0 ? 2 : -1;
    }
    const int32_t parent = f.node_position;
    f.node_position = v;
    note_entry_position(parent, static_cast<int16_t>(p.entry_depth + 1));
    return 1;
}

int16_t back_once(void) {
    kf_handle_private &p = priv();
    const int16_t depth = p.entry_node == current_file->node_position ? p.entry_depth : 1;
    int16_t climbs = 0;
    if (climb_to_parent(&climbs) == 0) return 0;
    note_entry_position(p.node_buffer[0], static_cast<int16_t>(depth > 0 ? depth - 1 : 0));
    return 1;
}

// The frame answers 0 for a fault in the view; a step's own answers (-1 to
// 2) travel moved up by this much, so that none of them is 0.
constexpr int16_t step_shift = 2;

}  // namespace

int16_t kf_key_entry_step(uint8_t c, void *buffer, int16_t *length) {
    if (current_file == nullptr) {
        set_error(KF_E_BAD_HANDLE);
        return -1;
    }
    kf_handle_private &p = priv();
    const entry_walk before = entry_walk_of(p);
    const int16_t answer = shared_call(p.number, false, [&]() -> int16_t {
        put_entry_walk_back(p, before);
        return static_cast<int16_t>(step_once(c, buffer, length) + step_shift);
    });
    return answer == 0 ? -1 : static_cast<int16_t>(answer - step_shift);
}

int16_t kf_key_entry_back(void) {
    if (current_file == nullptr) {
        set_error(KF_E_BAD_HANDLE);
        return 0;
    }
    kf_handle_private &p = priv();
    const entry_walk before = entry_walk_of(p);
    return shared_call(p.number, false, [&]() -> int16_t {
        put_entry_walk_back(p, before);
        return back_once();
    });
}
