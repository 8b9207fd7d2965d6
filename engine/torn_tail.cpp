/*
 * torn_tail.cpp - a torn block at the end of a file, left by a process or a
 * system that stopped inside an append, cut off before a handle that may
 * write the file changes it. An append is the one write that grows the
 * file, and nothing inside the file leads to what it appends until it is
 * whole, so the torn bytes belong to a call that never returned: cutting
 * them costs nothing any call reported done. Only bytes that cannot be a
 * whole block (one that the end of the file cuts short) are cut; a block
 * damaged in any other way is left for the checker to name. So are the
 * zeros a holder grew the file by ahead of its appends (file_io.cpp), where
 * the system stopped before they were cut off again: no block begins with
 * a zero byte followed by a zero data length, so zeros to the end of the
 * file are never a block's.
 */
#include <sys/stat.h>

#include "kf_internal.h"
#include "record_read.h"
#include "shared_call.h"

using namespace kf_format;

namespace {

// The length the block at pos claims (its tag or its head, read with pread
// so that nothing faults), or 0 when its first bytes are no block's. A
// record head cut short by the end of the file claims more than is left.
int32_t claimed_length(int fd, int32_t pos, int32_t end) {
    const kf_handle_record &f = *current_file;
    uint8_t head[1 + record_prefix_size + length_field_size];
    const int32_t want = 1 + f.prefix_length + length_field_size;
    const int32_t got = read_fully(fd, head, want < end - pos ? want : end - pos, pos);
    if (got < 1) return 0;
    if (is_node_tag(head[0])) {
        const int16_t key = static_cast<int16_t>(head[0] - node_tag_base);
        return key < f.key_count ? node_block_length(slots_per_node[priv().keys[key].type]) : 0;
    }
    if (got < want) return end - pos + 1;  // the head itself is cut short
    record_head parsed;
    if (!parse_record_head(head, f.prefix_length, max_block_length, &parsed)) return 0;
    return parsed.block_length;
}

// True when the block ending at `end` (by the trailer before it) is a whole
// block: the cheap look that a sound file always passes.
bool ends_with_whole_block(int fd, int32_t end) {
    uint8_t trailer[trailer_size];
    if (end - trailer_size < current_file->data_start) return end == current_file->data_start;
    if (read_fully(fd, trailer, trailer_size, end - trailer_size) != trailer_size) return false;
    const int32_t length = get16(trailer);
    if (length < record_overhead || end - length < current_file->data_start) return false;
    return claimed_length(fd, end - length, end) == length;
}

constexpr int32_t zero_chunk = 16 * 1024;

// Where the zeros a holder grew the file by begin, when it ends in them:
// the start of the run of zero bytes that ends the file, not before
// data_start. `end` when the last byte is not zero, or when the run is
// longer than any holder grows the file by (a hole that no growing left).
int32_t grown_zeros_start(int fd, int32_t end) {
    uint8_t chunk[zero_chunk];
    const int32_t data_start = current_file->data_start;
    const int32_t floor = end - data_start > most_grown_ahead ? end - most_grown_ahead : data_start;
    int32_t at = end;
    while (at > floor) {
        const int32_t n = at - floor < zero_chunk ? at - floor : zero_chunk;
        if (read_fully(fd, chunk, n, at - n) != n) return end;
        for (int32_t i = n; i > 0; i--)
            if (chunk[i - 1] != 0) return at - n + i;
        at -= n;
    }
    return at == data_start ? at : end;
}

// Where the torn block begins: the end of the last whole block, found by
// walking the blocks from the first; `end` when the walk meets a block that
// is damaged but not cut short by the end (nothing is cut then), unless
// that block and everything after it are zeros: then the block before them
// is torn too when its trailer is not whole (a store into the view that
// stopped before its end).
int32_t torn_block_start(int fd, int32_t end) {
    int32_t pos = current_file->data_start, before = pos;
    while (pos < end) {
        const int32_t length = claimed_length(fd, pos, end);
        if (length <= 0) {
            if (grown_zeros_start(fd, end) > pos) return end;
            return ends_with_whole_block(fd, pos) ? pos : before;
        }
        if (length > end - pos) return pos;
        before = pos;
        pos += length;
    }
    return end;
}

// The end of the last whole block of a file that ends in zeros: where they
// begin, or one byte further where that byte is the high byte of a short
// block's trailer. Only when one of the two ends a whole block is it taken
// without walking the file; else the walk decides.
int32_t start_of_grown_zeros(int fd, int32_t end) {
    const int32_t zeros = grown_zeros_start(fd, end);
    if (zeros == end) return torn_block_start(fd, end);
    const bool at = ends_with_whole_block(fd, zeros), after = ends_with_whole_block(fd, zeros + 1);
    if (at != after) return at ? zeros : zeros + 1;
    return torn_block_start(fd, end);
}

}  // namespace

int16_t cut_torn_tail(void) {
    kf_handle_record &f = *current_file;
    kf_handle_private &p = priv();
    share_state &s = p.share;
    const int fd = f.dos_handle;
    const bool shared = s.page != nullptr;
    int16_t code = KF_OK;
    // Under the writer mutex: a handle that opened meanwhile must not append
    // while the file is cut.
    if (shared && !share_lock(s, fd, &code)) return 0;
    const int32_t end = shared ? static_cast<int32_t>(share_length(s)) : f.file_length;
    int32_t start = end;
    if (!ends_with_whole_block(fd, end)) start = start_of_grown_zeros(fd, end);
    const bool cut = start < end && cut_file(start);
    if (cut) f.file_length = start;
    if (shared) {
        if (cut) {
            // Published as a change (the counter moves on): every handle
            // learns the length.
            share_unlock(s, f.file_length, file_tail(true));
            s.seen = UINT64_MAX;
        } else {
            share_release(s);
        }
    }
    return cut;
}
