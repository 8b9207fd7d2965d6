/*
 * modify.cpp - changing a record already in the file, the work of kf_delete
 * (mark it deleted, take its keys out of the index), kf_undelete (bring it
 * back) and kf_rewrite (new data in place, or moved to the end of the file
 * when it no longer fits), keeping continuation chains linked. The entry
 * points are in delete_rewrite.cpp.
 *
 * Write order: what a crash in the middle may leave is a live record missing
 * some of its index entries, never an index entry that points at a deleted
 * block. So kf_delete takes the entries out before it marks the block,
 * kf_undelete marks the block live before it enters the keys, and a grown
 * kf_rewrite writes the new block and its entries before it marks the old
 * block deleted. The bytes a whole call leaves are the same in any order.
 */
#include <string.h>

#include "entry_work.h"
#include "kf_internal.h"
#include "record_read.h"

using namespace kf_format;

namespace {

// The key worked on in pass `pass` of an operation over every key: the
// others in ascending order, `kept` (the current key) last, so that the
// position left behind is the current key's.
int16_t key_in_order(int16_t pass, int16_t kept, int16_t key_count) {
    if (pass == key_count - 1) return kept;
    return pass < kept ? pass : static_cast<int16_t>(pass + 1);
}

// Reads the link words (prev, next) of the record block at pos.
int16_t read_links_at(int32_t pos, record_head *head) {
    return read_record_head(pos, head);
}

int16_t write_link(int32_t block, int32_t offset, int32_t value) {
    record_head head;
    if (!read_links_at(block, &head)) return 0;  // only ever into a record block
    uint8_t raw[4];
    put32(raw, value);
    return write_at(block + offset, raw, 4);
}

// 1 when a deleted record can go back into the chain it was in. A chain
// member goes back between its old neighbours only when they still point at
// each other and are live: otherwise linking it back would cut out a record
// appended in between, or link in a deleted old copy. A chain head takes its
// continuations back only when the first of them still names it: the old copy
// of a head that a grown rewrite moved must not claim the new copy's chain.
int16_t chain_still_there(void) {
    const kf_handle_record &f = *current_file;
    record_head before, after;
    if (f.prev_link == 0) {
        if (f.next_link == 0) return 1;
        return read_record_head(f.next_link, &after) && after.prev_link == f.record_position;
    }
    if (!read_record_head(f.prev_link, &before) || (before.status & status_deleted)) return 0;
    if (before.next_link != f.next_link) return 0;
    if (f.next_link == 0) return 1;
    if (!read_record_head(f.next_link, &after) || (after.status & status_deleted)) return 0;
    return after.prev_link == f.prev_link;
}

// Writes the current record's status byte and, in a file with record
// prefixes, marks every continuation of a chain head deleted (restoring:
// live), changing no other bit of theirs, or unlinks / relinks a chain member.
int16_t write_status_and_links(bool restoring) {
    kf_handle_record &f = *current_file;
    int32_t next_value = f.next_link, prev_value = f.prev_link;
    if (restoring) next_value = prev_value = f.record_position;
    if (restoring && f.prefix_length && (f.prev_link != 0 || f.next_link != 0)) {
        set_error(KF_OK);
        if (!chain_still_there()) {
            if (call_error() != KF_OK) return 0;
            // Restored outside any chain: a record of its own, links cleared.
            uint8_t none[record_prefix_size] = {};
            if (!write_status_byte() || !write_at(f.record_position + prev_link_offset, none, record_prefix_size))
                return 0;
            f.prev_link = f.next_link = 0;
            return 1;
        }
    }
    if (!write_status_byte()) return 0;
    if (f.prefix_length == 0) return 1;
    if (f.prev_link == 0) {
        // The chain is the run of continuations each of which links back to
        // the one before. A record that does not (one restored on its own
        // while its head was deleted) is no longer part of it: the walk stops
        // there, and a restored chain ends before it. Since each record
        // names its one predecessor, the walk can never come round again.
        int32_t before = f.record_position, p = f.next_link;
        while (p != 0) {
            record_head head;
            if (!read_record_head(p, &head)) {
                set_error(KF_E_READ);
                return 0;
            }
            if (head.prev_link != before) {
                if (!restoring) return 1;
                if (before == f.record_position) f.next_link = 0;
                return write_link(before, next_link_offset, 0);
            }
            uint8_t status = restoring ? static_cast<uint8_t>(head.status & ~status_deleted)
                                       : static_cast<uint8_t>(head.status | status_deleted);
            if (!write_at(p, &status, 1)) return 0;
            before = p;
            p = head.next_link;
        }
        return 1;
    }
    if (!write_link(f.prev_link, next_link_offset, next_value)) return 0;
    if (f.next_link != 0 && !write_link(f.next_link, prev_link_offset, prev_value)) return 0;
    return 1;
}

// 1 when the walk with the current key's value taken from `data` ends on
// the slot that holds the current record. Otherwise 0 with kf_error 62, or
// 18 for a damaged trie. The walk moves the position and may set
// record_position to the record it meets; record_position is put back.
int16_t walk_reaches_record(const uint8_t *data) {
    kf_handle_record &f = *current_file;
    const int32_t record = f.record_position;
    uint8_t *key = priv().key_buffers[0];
    assemble_record_key(key, data, f.min_record_length);
    int16_t r = descend(key);
    const int32_t reached = f.record_position;
    f.record_position = record;
    if (r < 0) return 0;
    if (r == 0 || reached != record) {
        set_error(KF_E_KEY_MISMATCH);
        return 0;
    }
    return 1;
}

// 1 when every key's walk with the values in `data` reaches the current
// record, so that kf_delete can take out every entry it has; found[k] is
// where key k's walk ended, the slot of the record's entry. Otherwise 0
// with kf_error 62 (or 18), and the handle record and the walks' remembered
// positions are as they were: a refused delete changes nothing.
int16_t every_key_leads_to_record(const uint8_t *data, trie_position *found) {
    kf_handle_record &f = *current_file;
    const kf_handle_record saved = f;
    trie_position *const last_position = priv().last_position;
    trie_position saved_walks[max_keys];
    memcpy(saved_walks, last_position, sizeof saved_walks);
    for (int16_t k = 0; k < f.key_count; k++) {
        load_key_fields(k);
        if (walk_reaches_record(data)) {
            found[k] = last_position[k];
            continue;
        }
        const int16_t problem = call_error();
        f = saved;
        memcpy(last_position, saved_walks, sizeof saved_walks);
        set_error(problem);
        return 0;
    }
    load_key_fields(saved.current_key);
    return 1;
}

// Takes the current record's entry out of the current key's trie at `at`,
// where every_key_leads_to_record found it. The tries of the keys are apart,
// so taking out another key's entry first leaves it there.
int16_t remove_entry(const trie_position &at) {
    kf_handle_record &f = *current_file;
    f.node_position = at.node;
    f.current_digit = at.digit;
    return remove_key(f.current_key);
}

// 1 when `data` gives the same value under every key as the stored record.
int16_t keys_match_stored(const uint8_t *data) {
    kf_handle_record &f = *current_file;
    record_head head;
    if (!read_record_head(f.record_position, &head)) return 0;
    int32_t n = head.data_length < f.min_record_length ? head.data_length : f.min_record_length;
    uint8_t *stored = priv().old_data;
    if (!read_exact(f.record_position + 1 + f.prefix_length + length_field_size, stored, n)) {
        set_error(KF_E_READ);
        return 0;
    }
    const int16_t key = f.current_key;
    int16_t same = 1;
    for (int16_t k = 0; k < f.key_count && same; k++) {
        load_key_fields(k);
        assemble_record_key(priv().key_buffers[0], data, f.min_record_length);
        assemble_record_key(priv().key_buffers[1], stored, n);
        same = compare_keys(priv().key_buffers[0], priv().key_buffers[1]) == 0;
    }
    load_key_fields(key);
    if (!same) set_error(KF_E_KEY_MISMATCH);
    return same;
}

}  // namespace

int16_t delete_record(int16_t handle, const void *buffer) {
    if (require_modifiable(handle)) return 0;
    kf_handle_record &f = *current_file;
    const uint8_t *data = static_cast<const uint8_t *>(buffer);
    const bool keyed = !(f.status & status_unkeyed);
    // A buffer that does not lead to this record under every key is refused
    // before anything is written: taking out only the entries it does lead
    // to would leave the others pointing at a deleted record.
    trie_position found[max_keys];
    if (keyed && !every_key_leads_to_record(data, found)) return 0;
    begin_change();
    if (keyed) {
        const int16_t key = f.current_key;
        for (int16_t pass = 0; pass < f.key_count; pass++) {
            // The other keys in ascending order, the current key last.
            int16_t k = key_in_order(pass, key, f.key_count);
            load_key_fields(k);
            if (remove_entry(found[k])) continue;
            // A failed write or read: marking the record deleted would
            // leave it an entry, so the whole delete is taken back.
            load_key_fields(key);
            return abandon_change();
        }
    }
    f.status |= status_deleted;
    if (!write_status_and_links(false)) return abandon_change();
    end_change();
    set_error(KF_OK);
    return 1;
}

int16_t undelete_record(int16_t handle, const void *buffer) {
    if (!validate_handle(handle) || !require_writable()) return 0;
    kf_handle_record &f = *current_file;
    if (!has_current_record()) {
        set_error(KF_E_NO_CURRENT);
        return 0;
    }
    if (!(f.status & status_deleted)) {
        set_error(KF_E_NOT_DELETED);
        return 0;
    }
    const uint8_t *data = static_cast<const uint8_t *>(buffer);
    bool keyed = !(f.status & status_unkeyed);
    if (keyed) {
        // The buffer must hold this record's keys: entering other keys for it
        // would index it under values it does not have.
        if (!keys_match_stored(data)) return 0;
        // Refused, it leaves the position it found (check_duplicates keeps it).
        if (!check_duplicates(data, f.min_record_length, KF_E_UNDELETE_DUPLICATE)) return 0;
        // Nodes that would end past the size limit refuse it before the
        // status byte is written.
        if (!index_would_fit(data, f.min_record_length)) return 0;
    }
    begin_change();
    f.status &= static_cast<uint8_t>(~status_deleted);
    if (!write_status_and_links(true)) return abandon_change();
    if (keyed) {
        f.last_direction = 0;
        if (!index_record(data, f.min_record_length, nullptr, 0)) return abandon_change();
    }
    end_change();
    return 1;
}

namespace {

// The first half of moving key k's entry after a rewrite: when key k's value
// changes, its old entry is taken out.
int16_t take_out_old_entry(int16_t k) {
    kf_handle_record &f = *current_file;
    const trie_position &old_entry = priv().rewrite_position[k];
    load_key_fields(k);
    if (old_entry.node == 0 || priv().last_position[k].node == 0) return 1;
    f.node_position = old_entry.node;
    f.current_digit = old_entry.digit;
    if (!load_node()) return 0;
    return remove_key(k);
}

// The second half: key k's entry for the rewritten record, under its new
// value (walking from the root), or, for a moved record whose key k did not
// change, the old slot pointed at the new block.
int16_t enter_new_entry(int16_t k, const uint8_t *data, int32_t data_length) {
    kf_handle_record &f = *current_file;
    const trie_position &old_entry = priv().rewrite_position[k];
    load_key_fields(k);
    if (old_entry.node == 0) return 1;
    if (priv().last_position[k].node != 0) return insert_key(data, data_length, 1);
    f.node_position = old_entry.node;
    f.current_digit = old_entry.digit;
    if (!load_node()) return 0;
    priv().node_buffer[f.current_digit] = f.record_position;
    return store_slot(f.current_digit);
}

// Writes the n bytes `fresh` over the data of the current record, whose
// block has room for them (old is its head), with the length field when the
// length changes.
int16_t write_data_in_place(const uint8_t *fresh, int16_t n, const record_head &old) {
    const kf_handle_record &f = *current_file;
    const int32_t at = f.record_position + 1 + f.prefix_length;
    if (n == old.data_length) return write_at(at + length_field_size, fresh, n);
    uint8_t field[length_field_size];
    put16(field, n);
    put16(field + 2, static_cast<int16_t>(old.spare + old.data_length - n));
    const write_piece field_and_data[2] = {{field, length_field_size}, {fresh, n}};
    return write_pieces_at(at, field_and_data, 2);
}

// The common rewrite: the record keeps its block and every key byte, so no
// entry of any trie changes, nor the position, nor the key it stands at.
// Only the data is written (one in-place write, noted for the undo).
int16_t rewrite_data_only(const uint8_t *fresh, int16_t n, const record_head &old) {
    kf_handle_record &f = *current_file;
    kf_handle_private &p = priv();
    begin_change();
    if (!write_data_in_place(fresh, n, old)) return abandon_change();
    end_change();
    // A removal's fold during an earlier call says nothing about the next
    // step from the record's own slot.
    f.last_direction = 0;
    // The key the position's note holds is the record's, still: the frame
    // need not copy it again, where copying it could not fail anyway.
    p.note_stands = p.map && p.note.known && p.note.pending == 0;
    return n;
}

}  // namespace

int16_t rewrite_record(int16_t handle, const void *data, int16_t length) {
    if (length < 1) return refuse_before_validation(handle, KF_E_BAD_LENGTH);
    if (require_modifiable(handle)) return 0;
    kf_handle_record &f = *current_file;
    const bool keyed = !(f.status & status_unkeyed);
    const uint8_t *fresh = static_cast<const uint8_t *>(data);
    int16_t n = length;
    int32_t key_bytes = length;
    if (keyed) lengthen_short_record(&fresh, &n, &key_bytes);

    const int32_t record = f.record_position;
    const int32_t kept_node = f.node_position;
    const int16_t kept_digit = f.current_digit;
    const uint8_t kept_status = f.status;
    const int16_t kept_key = f.current_key;

    record_head old;
    if (!read_record_head(record, &old)) return 0;
    const bool record_grows = old.data_length + old.spare < n;
    if (record_grows && !writable_block_limit(n)) {
        set_error(KF_E_BAD_LENGTH);
        return 0;
    }

    if (keyed) {
        trie_position *const last_position = priv().last_position;
        trie_position *const rewrite_position = priv().rewrite_position;
        int32_t old_bytes = old.data_length < f.min_record_length ? old.data_length : f.min_record_length;
        // Straight from the view where there is one; the bytes are only
        // read here, before anything is written.
        const uint8_t *old_data = bytes_at(record + 1 + f.prefix_length + length_field_size, old_bytes, priv().old_data);
        if (!old_data) {
            set_error(KF_E_READ);
            return 0;
        }
        // Every key is taken from the first min_record_length bytes: where
        // both records have them all and they are the same, no key changes
        // (the common rewrite, of data outside the keys).
        const int32_t key_span = f.min_record_length;
        const bool same_key_bytes =
            old_bytes == key_span && key_bytes >= key_span && memcmp(fresh, old_data, static_cast<size_t>(key_span)) == 0;
        if (same_key_bytes && !record_grows) return rewrite_data_only(fresh, n, old);
        int16_t failure = KF_OK;
        for (int16_t k = f.key_count - 1; k >= 0; k--) {
            last_position[k].node = 0;
            rewrite_position[k].node = 0;
            load_key_fields(k);
            uint8_t *new_key = priv().key_buffers[2];
            uint8_t *old_key = priv().key_buffers[3];
            assemble_record_key(new_key, fresh, key_bytes);
            assemble_record_key(old_key, old_data, old_bytes);
            bool changes = compare_keys(old_key, new_key) != 0;
            int16_t duplicate = 0;
            if (changes) {
                duplicate = key_present(new_key);
                if (duplicate < 0) {
                    failure = call_error();
                    break;
                }
            }
            if (duplicate == 0 && (record_grows || changes)) {
                // Find the old entry; the walk leaves last_position alone,
                // since a non-zero node there marks key k as changed.
                trie_position marker = last_position[k];
                int16_t r = descend(old_key);
                last_position[k] = marker;
                if (r < 0 || r == 0 || f.record_position != record) {
                    failure = KF_E_READ;  // the trie does not hold the record under its key
                    break;
                }
                rewrite_position[k] = {f.node_position, f.current_digit, 0};
            }
            if (duplicate != 0) {
                failure = static_cast<int16_t>(KF_E_REWRITE_DUPLICATE + k);
                break;
            }
        }
        load_key_fields(kept_key);
        f.record_position = record;
        f.node_position = kept_node;
        f.current_digit = kept_digit;
        f.status = kept_status;
        if (failure != KF_OK) {
            set_error(failure);
            return 0;
        }
    }

    begin_change();
    const int16_t keys = keyed ? f.key_count : 0;
    if (record_grows) {
        // The new copy and its chain links go first, then each key's entry
        // moves to it; the old block is marked deleted once nothing leads to
        // it any more.
        const int32_t moved = f.file_length;
        f.record_position = moved;
        f.status = static_cast<uint8_t>(kept_status & ~status_deleted);
        if (!append_record_block(fresh, n)) return abandon_change();
        if (f.prefix_length) {
            if (f.prev_link != 0 && !write_link(f.prev_link, next_link_offset, moved)) return abandon_change();
            if (f.next_link != 0 && !write_link(f.next_link, prev_link_offset, moved)) return abandon_change();
        }
        for (int16_t pass = 0; pass < keys; pass++) {
            int16_t k = key_in_order(pass, kept_key, keys);
            if (!take_out_old_entry(k) || !enter_new_entry(k, fresh, key_bytes)) return abandon_change();
        }
    } else {
        // The entries of the keys that change come out before the data
        // changes and go in under the new values after it, so that no entry
        // ever leads to a record whose key is not the one it was filed under.
        for (int16_t pass = 0; pass < keys; pass++)
            if (!take_out_old_entry(key_in_order(pass, kept_key, keys))) return abandon_change();
        if (!write_data_in_place(fresh, n, old)) return abandon_change();
        for (int16_t pass = 0; pass < keys; pass++)
            if (!enter_new_entry(key_in_order(pass, kept_key, keys), fresh, key_bytes)) return abandon_change();
    }
    load_key_fields(kept_key);
    if (keyed) {
        if (priv().rewrite_position[kept_key].node == 0) {
            f.node_position = kept_node;
            f.current_digit = kept_digit;
        }
        // The position is the rewritten record's own slot: a removal's fold
        // during the rewrite says nothing about the next step from it.
        f.last_direction = 0;
    }

    if (record_grows) {
        const int32_t moved = f.record_position;
        f.record_position = record;
        f.status = kept_status | status_deleted;
        int16_t ok = write_status_byte();
        f.record_position = moved;
        f.status = static_cast<uint8_t>(kept_status & ~status_deleted);
        if (!ok) return abandon_change();
    }
    end_change();
    return n;
}
