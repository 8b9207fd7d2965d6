/*
 * format.h - the sizes and offsets of the keyed file format, as laid out in
 * docs/file-format.md. Only constants live here; the code that reads and
 * writes blocks is in records.cpp, physical_walk.cpp and trie_*.cpp.
 * All integers in the file are little-endian.
 */
#ifndef ORVANEL_ENGINE_FORMAT_H
#define ORVANEL_ENGINE_FORMAT_H

#include <stdint.h>

namespace kf_format {

// File header: signature (2), key count (2), key definition table size T (2).
constexpr int32_t header_size = 2 + 2 + 2;
constexpr int32_t key_table_offset = header_size;

// Signature bytes: byte 0 'R' or 'S' (low bit = record prefix flag),
// byte 1 'V' (variant 1) or 'W' (variant 2, read like variant 1).
constexpr uint8_t signature_plain = 'R';
constexpr uint8_t signature_prefixed = 'S';
constexpr uint8_t signature_variant1 = 'V';
constexpr uint8_t signature_variant2 = 'W';

constexpr int16_t max_keys = 10;
// Words per key in the key definition table: root position, type, part count.
constexpr int32_t words_per_key = 3;
// Words per key part: length, start.
constexpr int32_t words_per_part = 2;

// Trie node block: tag (1), slots (4 each), trailer (2).
constexpr uint8_t node_tag_base = '0';   // tag = '0' + key number
constexpr int32_t slot_size = 4;
constexpr int32_t node_overhead = 1 + 2;  // tag + trailer
constexpr int16_t max_slots = 99;
constexpr int16_t slots_by_type[4] = {30, 13, 40, 99};
constexpr int32_t node_block_length(int16_t slots) { return slot_size * slots + node_overhead; }

// Record block: status (1), record prefix (0 or 8), length field (data
// length 2 + spare 2), data, spare bytes, trailer (2).
constexpr int32_t record_prefix_size = 8;
constexpr int32_t prev_link_offset = 1;
constexpr int32_t next_link_offset = 5;
constexpr int32_t length_field_size = 4;
constexpr int32_t trailer_size = 2;
constexpr int32_t record_overhead = 1 + length_field_size + trailer_size;  // 7, without prefix
// The trailer is read back as a signed 16-bit number, so no block may pass this.
constexpr int32_t max_block_length = 32767;

// Positions are signed 32-bit numbers (a node value is minus its position),
// so no block may end past this: the largest length a keyed file can have.
constexpr int64_t max_file_length = INT32_MAX;

// Status byte bits.
constexpr uint8_t status_locked = 0x01;
constexpr uint8_t status_unkeyed = 0x02;
constexpr uint8_t status_deleted = 0x80;

inline bool is_node_tag(uint8_t byte) { return byte >= '0' && byte <= '9'; }

inline int16_t get16(const uint8_t *p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
inline int32_t get32(const uint8_t *p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
inline void put16(uint8_t *p, int32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t *p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

}  // namespace kf_format

#endif
