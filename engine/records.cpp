/*
 * records.cpp - the record store: appending record blocks, reading them back
 * with the checks that keep a damaged block from being taken for a record,
 * the work of unkeyed adds, continuation chains and locks (their entry points
 * are in add.cpp, continuations.cpp and locks.cpp), the read limit and the
 * file's size.
 */
#include <string.h>

#include "entry_work.h"
#include "kf_internal.h"
#include "record_read.h"
#include "shared_call.h"

using namespace kf_format;

// The sum is made in 32 bits, so a length near 32767 cannot wrap round and pass. Only the upper
// bound is tested here; add_unkeyed and append_continuation refuse lengths below 1 themselves.
int16_t writable_block_limit(int32_t data_length) {
    return data_length + current_file->prefix_length + record_overhead <= max_block_length;
}

void make_record_block(record_block *block, const void *data, int16_t length) {
    const kf_handle_record &f = *current_file;
    uint8_t *head = block->head;
    int32_t n = 0;
    head[n++] = f.status;
    if (f.prefix_length == record_prefix_size) {
        put32(head + n, f.prev_link);
        put32(head + n + 4, f.next_link);
        n += record_prefix_size;
    }
    put16(head + n, length);
    put16(head + n + 2, 0);
    n += length_field_size;
    block->length = length + f.prefix_length + record_overhead;
    // The trailer repeats the block length: whole_record_head compares the two, and walk_backward
    // uses it to step back to the block's start.
    put16(block->trailer, block->length);
    block->pieces[0] = {block->head, n};
    block->pieces[1] = {data, length};
    block->pieces[2] = {block->trailer, trailer_size};
}

// Writes at f.record_position, which callers first set to f.file_length; any other position would
// overwrite existing blocks while the length still grew.
int16_t append_record_block(const void *data, int16_t length) {
    kf_handle_record &f = *current_file;
    record_block block;
    make_record_block(&block, data, length);
    if (!write_pieces_at(f.record_position, block.pieces, 3)) return 0;
    f.file_length += block.length;
    priv().walked_off_end = false;
    return 1;
}

// Leaves the handle's position and links alone, so append_continuation can check a neighbour
// without leaving its current record.
int16_t read_record_head(int32_t pos, record_head *head) {
    if (!whole_record_head(pos, head)) {
        set_error(KF_E_READ);
        return 0;
    }
    clear_error();
    return 1;
}

int16_t read_record_body(void *buffer) {
    record_head head;
    if (!whole_record_head(current_file->record_position, &head)) {
        set_error(KF_E_READ);
        return 0;
    }
    return deliver_whole_record(buffer, head);
}

int16_t deliver_record(void *buffer, const record_head &head) { return deliver_whole_record(buffer, head); }

int16_t read_current_record(void *buffer) {
    kf_handle_record &f = *current_file;
    kf_handle_private &p = priv();
    const int32_t pos = f.record_position;
    // Through the view, the checks of bytes_at, whole_record_head and
    // deliver_whole_record made once on the bytes in place, with the
    // handle's fields in locals: what is left of a step is the copy.
    if (p.map && pos >= f.data_start && pos < f.file_length) [[likely]] {
        const uint8_t *const raw = p.map + pos;
        f.status = raw[0];
        record_head head;
        if (!whole_head_in_place(raw, f.prefix_length, f.file_length - pos, &head)) [[unlikely]] {
            set_error(KF_E_READ);
            return 0;
        }
        return deliver_in_place(f, p, raw, head, buffer);
    }
    uint8_t copy;
    const uint8_t *first = bytes_at(f.record_position, 1, &copy);
    if (!first) {
        set_error(KF_E_READ);
        return 0;
    }
    f.status = *first;
    return read_record_body(buffer);
}

int16_t add_unkeyed(int16_t handle, const void *data, int16_t length) {
    // An empty record could not be read back: parse_record_head refuses a data length below 1.
    if (length <= 0) return refuse_before_validation(handle, KF_E_BAD_LENGTH);
    if (!validate_handle(handle) || !require_writable()) return 0;
    if (!writable_block_limit(length)) {
        set_error(KF_E_BAD_LENGTH);
        return 0;
    }
    kf_handle_record &f = *current_file;
    begin_change();
    f.prev_link = 0;
    f.next_link = 0;
    f.record_position = f.file_length;
    f.status = status_unkeyed;
    if (!append_record_block(data, length)) return abandon_change();
    end_change();
    return 1;
}

// Inserts right after the current record, not at the chain's end. With A linked to B and A
// current, the new block N gets prev A and next B, then B's prev and A's next are set to N, and N
// becomes the current record.
int16_t append_continuation(int16_t handle, const void *data, int16_t length) {
    if (!require_current_record(handle)) return 0;
    kf_handle_record &f = *current_file;
    if (f.prefix_length == 0) {
        set_error(KF_E_NO_PREFIX);
        return 0;
    }
    if (!require_writable()) return 0;
    if (length < 1 || !writable_block_limit(length)) {
        set_error(KF_E_BAD_LENGTH);
        return 0;
    }
    // Kept in locals because the steps below reuse the handle's fields for the new block, and
    // append_record_block moves file_length past it.
    int32_t current = f.record_position;
    int32_t successor = f.next_link;
    int32_t added = f.file_length;
    // Links are written only into record blocks: a damaged next_link (or a
    // current record that is no longer one) refuses the append before
    // anything is written.
    record_head head;
    if (!read_record_head(current, &head) || (successor != 0 && !read_record_head(successor, &head))) return 0;
    begin_change();
    // The new block goes first, already holding its links: a crash before
    // the two link updates leaves the chain as it was.
    f.prev_link = current;
    f.record_position = added;
    f.status = status_unkeyed;
    // f.next_link still holds the successor here, so it goes into the new block's head unchanged.
    if (!append_record_block(data, length)) return abandon_change();
    uint8_t link[4];
    put32(link, added);
    if (successor != 0 && !write_at(successor + prev_link_offset, link, 4)) return abandon_change();
    if (!write_at(current + next_link_offset, link, 4)) return abandon_change();
    end_change();
    return 1;
}

int16_t follow_chain(void *buffer, bool forward) {
    kf_handle_record &f = *current_file;
    if (f.prefix_length == 0) {
        set_error(KF_E_NO_PREFIX);
        return 0;
    }
    if (!has_current_record()) {
        set_error(KF_E_NO_CURRENT);
        return 0;
    }
    if ((f.status & status_deleted) && f.prev_link == 0) {
        set_error(KF_E_DELETED);
        return 0;
    }
    int32_t link = forward ? f.next_link : f.prev_link;
    // The end of the chain returns 0 with no error set, which is how a caller tells it from a
    // failure.
    if (link == 0) return 0;
    f.record_position = link;
    return read_current_record(buffer);
}

int16_t change_lock(int16_t handle, bool lock) {
    if (!require_current_record(handle)) return 0;
    kf_handle_record &f = *current_file;
    if (priv().read_only_fd) {
        set_error(KF_E_READ_ONLY);
        return 0;
    }
    begin_change();
    f.status = lock ? (f.status | status_locked) : (f.status & ~status_locked);
    // A lock that cannot be made durable is taken back: the call changed nothing.
    if (!write_status_byte() || !sync_file()) return abandon_change();
    end_change();
    return 1;
}

int16_t kf_set_read_limit(int16_t handle, int16_t limit) {
    if (!validate_handle(handle)) return 0;
    kf_handle_record &f = *current_file;
    // Zero lifts the limit. With a min_record_length of 20, a limit of 10 is refused and 20 is
    // accepted; a record of 100 bytes then copies 20 but still returns 100.
    if (limit < 0 || (limit > 0 && limit < f.min_record_length)) {
        set_error(KF_E_BAD_LENGTH);
        return 0;
    }
    f.read_limit = limit;
    return f.min_record_length;
}

int32_t kf_file_size(int16_t handle) {
    return shared_read_checked<false>(handle, []() -> int32_t { return current_file->file_length; });
}
