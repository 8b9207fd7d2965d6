/*
 * record_read.h - reading a record block back: its head (status, links,
 * lengths), checked against its trailer so that a damaged block is never
 * taken for a record, and its data. Inline, so that the walks and steps
 * that deliver a record per call read the block once, straight from the
 * memory view where the file has one (else through read_exact). No read
 * passes file_length.
 */
#ifndef ORVANEL_ENGINE_RECORD_READ_H
#define ORVANEL_ENGINE_RECORD_READ_H

#include <string.h>

#include "kf_internal.h"

// The n bytes at pos: straight from the view, or read into `copy`; null when
// they do not lie inside file_length or cannot be read.
inline const uint8_t *bytes_at(int32_t pos, int32_t n, uint8_t *copy) {
    const uint8_t *raw = view_at(pos, n);
    if (raw) return raw;
    if (priv().map) return nullptr;  // not inside file_length
    return read_exact(pos, copy, n) ? copy : nullptr;
}

// The fields of a record block's head from its first bytes (raw: status,
// prefix, length field), checked as far as they go: a data length of at
// least 1, no negative spare, a block that fits the format and the `room`
// bytes the file has from the block on. The trailer is checked apart.
inline bool parse_record_head(const uint8_t *raw, int16_t prefix_length, int32_t room, record_head *head) {
    using namespace kf_format;
    head->status = raw[0];
    if (is_node_tag(raw[0])) return false;
    if (prefix_length) {
        head->prev_link = get32(raw + 1);
        head->next_link = get32(raw + 5);
    } else {
        head->prev_link = head->next_link = 0;
    }
    head->data_length = get16(raw + 1 + prefix_length);
    head->spare = get16(raw + 3 + prefix_length);
    if (head->data_length < 1 || head->spare < 0) return false;
    head->block_length = head->data_length + head->spare + prefix_length + record_overhead;
    return head->block_length <= max_block_length && head->block_length <= room;
}

// The checks of whole_record_head on a block in place in the view (raw, with
// `room` bytes of the file from it on): its head, then its trailer.
inline bool whole_head_in_place(const uint8_t *raw, int16_t prefix_length, int32_t room, record_head *head) {
    using namespace kf_format;
    return room >= 1 + prefix_length + length_field_size && parse_record_head(raw, prefix_length, room, head) &&
           get16(raw + head->block_length - trailer_size) == head->block_length;
}

// n bytes (at least 1) from `from` to `to`. A run of up to 64 bytes, as
// most records are, goes in a few moves that overlap, inline, never
// touching a byte past n on either side: a call of memcpy would cost
// more than the copy.
inline void copy_record_bytes(uint8_t *to, const uint8_t *from, size_t n) {
    if (n > 64) {
        memcpy(to, from, n);
    } else if (n >= 32) {
        memcpy(to, from, 32);
        memcpy(to + n - 32, from + n - 32, 32);
    } else if (n >= 16) {
        memcpy(to, from, 16);
        memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        memcpy(to, from, 8);
        memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        memcpy(to, from, 4);
        memcpy(to + n - 4, from + n - 4, 4);
    } else {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// The data of the record block in place in the view at raw, its head
// checked by whole_head_in_place, into buffer up to the read limit of f;
// its data length. Changes nothing of the handle.
inline int16_t copy_data_in_place(const kf_handle_record &f, const uint8_t *raw, const record_head &head,
                                  void *buffer) {
    using namespace kf_format;
    int32_t n = head.data_length;
    if (f.read_limit > 0 && f.read_limit < n) n = f.read_limit;
    copy_record_bytes(static_cast<uint8_t *>(buffer), raw + 1 + f.prefix_length + length_field_size,
                      static_cast<size_t>(n));
    return head.data_length;
}

// deliver_whole_record for the block at record_position, in place in the
// view at raw, its head checked by whole_head_in_place; the handle's
// fields come in as the caller holds them.
inline int16_t deliver_in_place(kf_handle_record &f, kf_handle_private &p, const uint8_t *raw, const record_head &head,
                                void *buffer) {
    f.prev_link = head.prev_link;
    f.next_link = head.next_link;
    f.next_position = f.record_position + head.block_length;
    p.walked_off_end = false;
    return copy_data_in_place(f, raw, head, buffer);
}

// read_record_head without the error code: true when the block at pos is a
// whole record block inside the file.
inline bool whole_record_head(int32_t pos, record_head *head) {
    using namespace kf_format;
    const kf_handle_record &f = *current_file;
    uint8_t copy[1 + record_prefix_size + length_field_size];
    const int32_t want = 1 + f.prefix_length + length_field_size;
    if (pos < f.data_start) return false;
    const uint8_t *raw = bytes_at(pos, want, copy);
    if (!raw || !parse_record_head(raw, f.prefix_length, f.file_length - pos, head)) return false;
    uint8_t trailer_copy[trailer_size];
    const uint8_t *trailer = bytes_at(pos + head->block_length - trailer_size, trailer_size, trailer_copy);
    return trailer && get16(trailer) == head->block_length;
}

// deliver_record: the links and next position of the block at
// record_position, whose head is `head`, and its data into buffer (up to
// the read limit). The data length, or 0 with kf_error 18.
inline int16_t deliver_whole_record(void *buffer, const record_head &head) {
    using namespace kf_format;
    kf_handle_record &f = *current_file;
    f.prev_link = head.prev_link;
    f.next_link = head.next_link;
    f.next_position = f.record_position + head.block_length;
    kf_handle_private &p = priv();
    p.walked_off_end = false;
    int32_t n = head.data_length;
    if (f.read_limit > 0 && f.read_limit < n) n = f.read_limit;
    const int32_t at = f.record_position + 1 + f.prefix_length + length_field_size;
    // The head was checked to lie with its data inside file_length.
    if (p.map) {
        memcpy(buffer, p.map + at, static_cast<size_t>(n));
    } else if (!read_exact(at, buffer, n)) {
        set_error(KF_E_READ);
        return 0;
    }
    return head.data_length;
}

#endif
