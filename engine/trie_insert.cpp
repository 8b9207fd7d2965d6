/*
 * trie_insert.cpp - entering records into the index: the insertion into one
 * key's trie, the duplicate check over every key, indexing under every key,
 * and the work of the keyed add (kf_add, in add.cpp). Appends node blocks and rewrites node slots; the
 * record block itself is written by the record store.
 *
 * The trie of a key keeps each record in the highest slot at which its key is
 * no longer shared with another record's key. Its invariants, kept here and
 * in trie_remove.cpp, checked by kfutil check and the randomized tests:
 *
 *  1. Every key value (compared by digits) is present at most once per key.
 *  2. A node other than the root holds at least two entries, or exactly one
 *     entry that is a child node.
 *  3. A child node lies at a higher file position than its parent, and its
 *     slot 0 holds the parent's node value (minus the parent's position); a
 *     root's slot 0 is 0.
 *  4. A record's entry in a node at depth i (the root is depth 0) sits in the
 *     slot of the digit of its key's byte i, and no other record's key has the
 *     same digits at bytes 0 ... i. So no trie is deeper than key_length - 1.
 *  5. Only live keyed records have entries, each once under every key.
 *
 * Write order: the nodes the insertions of one call append (under every
 * key, behind the record block of an add) are written in one write before
 * any slot that leads to them is changed in place, so that a crash never
 * leaves a slot pointing past the end of the file.
 */
#include <stdlib.h>
#include <string.h>

#include "entry_work.h"
#include "kf_internal.h"

using namespace kf_format;

namespace {

int16_t damaged(void) {
    forget_cached_node();
    set_error(KF_E_READ);
    return 0;
}

// What the insertions of one call change: the node blocks they append, one
// after another in the append buffer, to be written at `append_at` in one
// write, and the one existing slot each changes in place, written after that.
struct insertion_plan {
    int64_t append_at;  // 64 bits: near the size limit it may lie past every position
    int32_t appended;  // bytes in the append buffer
    int16_t slot_count;
    int32_t slot_at[max_keys];
    int32_t slot_value[max_keys];
};

// Makes room for `bytes` in the append buffer. 1, or 0 with kf_error 7.
int16_t reserve_append(size_t bytes) {
    kf_handle_private &p = priv();
    if (bytes <= p.append_capacity) return 1;
    size_t capacity = p.append_capacity ? p.append_capacity : 4096;
    while (capacity < bytes) capacity *= 2;
    auto *grown = static_cast<uint8_t *>(engine_realloc(p.append_buffer, capacity));
    if (!grown) {
        set_error(KF_E_NO_MEMORY);
        return 0;
    }
    p.append_buffer = grown;
    p.append_capacity = capacity;
    return 1;
}

// Adds node_buffer as a whole node block (tag, slots, trailer) to the plan's appended bytes.
int16_t append_node(insertion_plan &plan) {
    int16_t slots = node_slots();
    int32_t length = node_block_length(slots);
    if (!reserve_append(static_cast<size_t>(plan.appended + length))) return 0;
    uint8_t *out = priv().append_buffer + plan.appended;
    out[0] = static_cast<uint8_t>(node_tag_base + current_file->current_key);
    memcpy(out + 1, priv().node_buffer, static_cast<size_t>(slot_size * slots));
    put16(out + 1 + slot_size * slots, length);
    plan.appended += length;
    return 1;
}

// Works out the insertion of the record at record_position into the current
// key's trie and adds what it writes to the plan; writes nothing. Afterwards
// node_buffer holds the node of the new entry as it will be, and the position
// is the new entry's slot.
int16_t plan_insertion(const uint8_t *data, int32_t data_length, int16_t fresh, insertion_plan &plan) {
    kf_handle_record &f = *current_file;
    int32_t *const node_buffer = priv().node_buffer;
    const trie_position &last = priv().last_position[f.current_key];
    const int32_t entry = f.record_position;
    f.node_position = fresh ? -current_root() : last.node;
    uint8_t *key = priv().key_buffers[0];
    assemble_record_key(key, data, data_length);
    if (!load_node()) return 0;

    int16_t d, i;
    if (fresh) {
        i = 0;
        if (node_buffer[0] != 0) return damaged();
        for (;;) {
            d = key_digit(key[i]);
            int32_t v = node_buffer[d];
            if (v >= 0) break;
            if (!may_follow(v, i)) return damaged();
            int32_t parent = f.node_position;
            f.node_position = v;
            if (!load_child(parent)) return 0;
            i++;
        }
    } else {
        d = last.digit;
        i = last.depth;
    }
    int32_t v = node_buffer[d];
    if (v < 0) return damaged();

    const int32_t existing_node = f.node_position;
    int16_t changed_digit = d;
    int32_t changed_value = entry;
    if (v != 0) {
        // The slot holds a record R sharing the first i + 1 digits: push R
        // down through one new node per further shared digit. The new nodes
        // go behind everything appended so far.
        uint8_t *other = priv().key_buffers[1];
        if (!read_slot_key(v, other)) return 0;
        int64_t next_node = -(plan.append_at + plan.appended);
        const int32_t length = node_length();
        // R sits in slot d, so its own digit there is d. If it is not, its
        // entry is not where its key leads, and moving it to its digit could
        // overwrite another entry of this node.
        if (digit_of(f.key_type, other[i]) != d) return damaged();
        changed_value = static_cast<int32_t>(next_node);
        int16_t d2;
        for (;;) {
            d2 = key_digit(other[i]);
            d = key_digit(key[i]);
            if (d2 != d) break;
            if (i + 1 >= f.key_length) return damaged();  // equal keys: a duplicate in the trie
            // The new node must end inside the largest file; refused, the
            // plan has written nothing.
            if (-next_node + length > max_file_length) {
                set_error(KF_E_FILE_LIMIT);
                return 0;
            }
            node_buffer[d] = static_cast<int32_t>(next_node);
            if (f.node_position != existing_node && !append_node(plan)) return 0;
            int32_t parent = f.node_position;
            memset(node_buffer, 0, static_cast<size_t>(slot_size * node_slots()));
            node_buffer[0] = parent;
            f.node_position = static_cast<int32_t>(next_node);
            next_node -= length;
            i++;
        }
        node_buffer[d2] = v;
    }
    node_buffer[d] = entry;
    f.current_digit = d;
    if (f.node_position != existing_node && !append_node(plan)) return 0;
    // The existing node's slot that leads to the new entry (or to the new
    // nodes) is the one change in place.
    plan.slot_at[plan.slot_count] = -existing_node + 1 + slot_size * changed_digit;
    plan.slot_value[plan.slot_count] = changed_value;
    plan.slot_count++;
    return 1;
}

// Writes a plan: `lead` (a record block, or nothing) and the appended nodes
// in one write at the end of the file, then the slots in the order planned,
// so that nothing points at a block before it is written.
int16_t write_plan(const insertion_plan &plan, const write_piece *lead, int16_t lead_count) {
    kf_handle_record &f = *current_file;
    write_piece pieces[4];
    int16_t count = 0;
    int32_t total = 0;
    for (int16_t j = 0; j < lead_count; j++) {
        pieces[count++] = lead[j];
        total += lead[j].length;
    }
    pieces[count++] = {priv().append_buffer, plan.appended};
    total += plan.appended;
    if (total > 0) {
        if (!write_pieces_at(f.file_length, pieces, count)) return 0;
        f.file_length += total;
    }
    int32_t slot_bytes[max_keys];
    for (int16_t j = 0; j < plan.slot_count; j++) slot_bytes[j] = slot_size;
    ready_for_stores(plan.slot_at, slot_bytes, plan.slot_count);
    for (int16_t j = 0; j < plan.slot_count; j++) {
        uint8_t raw[slot_size];
        put32(raw, plan.slot_value[j]);
        if (!write_at(plan.slot_at[j], raw, slot_size)) return 0;
    }
    // node_buffer holds the last planned node as the file now has it.
    remember_cached_node();
    return 1;
}

insertion_plan empty_plan(int32_t lead_length) {
    insertion_plan plan;
    plan.append_at = int64_t{current_file->file_length} + lead_length;
    plan.appended = 0;
    plan.slot_count = 0;
    return plan;
}

}  // namespace

int16_t insert_key(const uint8_t *data, int32_t data_length, int16_t fresh) {
    uint8_t status = current_file->status;
    insertion_plan plan = empty_plan(0);
    int16_t ok = plan_insertion(data, data_length, fresh, plan) && write_plan(plan, nullptr, 0);
    current_file->status = status;
    return ok;
}

int16_t check_duplicates(const uint8_t *data, int32_t data_length, int16_t base) {
    kf_handle_record &f = *current_file;
    const int16_t key = f.current_key;
    const int32_t record = f.record_position;
    const uint8_t status = f.status;
    const int32_t node = f.node_position;
    const int16_t digit = f.current_digit;
    int16_t result = 1;
    for (int16_t k = 0; k < f.key_count; k++) {
        priv().last_position[k].node = 0;
        load_key_fields(k);
        uint8_t *candidate = priv().key_buffers[0];
        assemble_record_key(candidate, data, data_length);
        int16_t r = key_present(candidate);
        if (r < 0) {
            result = 0;
            break;
        }
        if (r > 0) {
            set_error(static_cast<int16_t>(base + k));
            result = 0;
            break;
        }
    }
    f.record_position = record;
    f.status = status;
    load_key_fields(key);
    if (!result) {
        // Refused: the walks of other keys must not leave the position in
        // their tries, where a later step would take it for this key's.
        f.node_position = node;
        f.current_digit = digit;
    }
    return result;
}

namespace {

// The insertions of the record at record_position under every key (the
// others in ascending order, the current key last) added to the plan.
int16_t plan_index(const uint8_t *data, int32_t data_length, insertion_plan &plan) {
    kf_handle_record &f = *current_file;
    const int16_t key = f.current_key;
    int16_t ok = 1;
    for (int16_t k = 0; k < f.key_count && ok; k++) {
        if (k == key) continue;
        load_key_fields(k);
        ok = plan_insertion(data, data_length, 0, plan);
    }
    load_key_fields(key);
    return ok && plan_insertion(data, data_length, 0, plan);
}

}  // namespace

int16_t index_record(const uint8_t *data, int32_t data_length, const write_piece *lead, int16_t lead_count) {
    kf_handle_record &f = *current_file;
    const uint8_t status = f.status;
    int32_t lead_length = 0;
    for (int16_t j = 0; j < lead_count; j++) lead_length += lead[j].length;
    insertion_plan plan = empty_plan(lead_length);
    int16_t ok = plan_index(data, data_length, plan) && write_plan(plan, lead, lead_count);
    f.status = status;
    return ok;
}

int16_t index_would_fit(const uint8_t *data, int32_t data_length) {
    kf_handle_record &f = *current_file;
    const uint8_t status = f.status;
    const int32_t node = f.node_position;
    const int16_t digit = f.current_digit;
    insertion_plan plan = empty_plan(0);
    int16_t ok = plan_index(data, data_length, plan);
    f.status = status;
    f.node_position = node;
    f.current_digit = digit;
    // The plan changed the node buffer in memory only.
    forget_cached_node();
    return ok;
}

// Fills a short keyed record with zeros in the record scratch, as kf_add and
// kf_rewrite both store it (see kf_internal.h).
void lengthen_short_record(const uint8_t **data, int16_t *stored_length, int32_t *key_bytes) {
    kf_handle_record &f = *current_file;
    const int16_t length = *stored_length;
    if (length >= f.min_record_length) return;
    uint8_t *filled = priv().record_scratch;
    memset(filled, 0, static_cast<size_t>(f.min_record_length));
    memcpy(filled, *data, static_cast<size_t>(length));
    int16_t n = length > f.min_short_length ? length : f.min_short_length;
    if (filled[n - 1] != 0) n++;
    *data = filled;
    *stored_length = n;
    *key_bytes = f.min_record_length;
}

int16_t add_record(int16_t handle, const void *data, int16_t length) {
    if (length < 1) return refuse_before_validation(handle, KF_E_BAD_LENGTH);
    if (!validate_handle(handle) || !require_writable()) return 0;
    kf_handle_record &f = *current_file;
    const uint8_t *stored = static_cast<const uint8_t *>(data);
    int16_t stored_length = length;
    int32_t key_bytes = length;
    lengthen_short_record(&stored, &stored_length, &key_bytes);
    if (!writable_block_limit(stored_length)) {
        set_error(KF_E_BAD_LENGTH);
        return 0;
    }
    // The change begins before the duplicate check, whose walks move the
    // position: a failure later (no memory, a write) puts it back too.
    begin_change();
    if (!check_duplicates(stored, key_bytes, KF_E_ADD_DUPLICATE)) {
        end_change();
        f.record_position = 0;
        return 0;
    }
    f.record_position = f.file_length;
    f.status = 0;
    f.prev_link = 0;
    f.next_link = 0;
    f.last_direction = 0;
    // The record block goes out in the one write of the index's new nodes,
    // ahead of them and of every slot that will lead to it.
    record_block block;
    make_record_block(&block, stored, stored_length);
    if (!index_record(stored, key_bytes, block.pieces, 3)) return abandon_change();
    priv().walked_off_end = false;
    end_change();
    return 1;
}
