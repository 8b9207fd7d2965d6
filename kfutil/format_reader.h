// format_reader.h - a small reader of the keyed-file format over raw bytes.
//
// The layout is documented in docs/file-format.md; the constants below spell
// its sizes. This reader is written apart from the engine on purpose: the
// structure checker and `kfutil dump` must see the bytes as the format
// defines them, not as the engine happens to read them. It touches nothing
// but the byte span it is given, and never reads outside it.
#ifndef ORVANEL_KFUTIL_FORMAT_READER_H
#define ORVANEL_KFUTIL_FORMAT_READER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "problem.h"

namespace kfcheck {

using Bytes = std::span<const uint8_t>;

// Sizes of the format (all integers little-endian).
constexpr int64_t header_size = 2 + 2 + 2;  // signature, key count, table size
constexpr int max_keys = 10;
constexpr int key_type_count = 4;
constexpr int trailer_size = 2;
constexpr int record_prefix_size = 4 + 4;   // prev_link, next_link
constexpr int length_field_size = 2 + 2;    // data length, spare
constexpr int record_overhead = 1 + length_field_size + trailer_size;  // 7, plus the prefix
constexpr int64_t max_block_length = 32767; // a trailer is read back as signed 16-bit
constexpr uint8_t first_node_tag = '0';

// Status byte bits of a record block.
constexpr uint8_t status_locked = 0x01;
constexpr uint8_t status_unkeyed = 0x02;
constexpr uint8_t status_deleted = 0x80;
constexpr uint8_t status_known_bits = status_locked | status_unkeyed | status_deleted;

// Slots of a trie node of each key type, slot 0 (the parent link) included.
int slots_per_node(int key_type);                 // 0 for a type outside 0-3
int64_t node_block_length(int key_type);          // tag, 4 bytes per slot, trailer
const char* key_type_name(int key_type);          // "ALPHABETIC" ... or "unknown"

int16_t read_i16(Bytes bytes, int64_t position);  // callers keep position + 2 inside
int32_t read_i32(Bytes bytes, int64_t position);  // callers keep position + 4 inside

struct KeyPart {
    int length;
    int start;
};

struct KeyDefinition {
    int64_t root = 0;           // position of the root node, from the table
    int type = 0;
    std::vector<KeyPart> parts;
    int key_length() const;     // sum of the part lengths
};

// What the header and the key definition table say.
struct Layout {
    char signature[2] = {0, 0};
    int prefix_length = 0;      // 0, or 8 when every record block carries a prefix
    int key_count = 0;
    int table_size = 0;
    std::vector<KeyDefinition> keys;
    int64_t data_start = 0;     // just behind the last root node
    int64_t file_length = 0;
    int min_record_length = 1;  // largest start + length over all parts
    int min_short_length = 1;   // largest start + 1 over all parts
};

// Reads the header and the key definition table, adding a problem for each
// field that is out of its range. Returns nothing when the blocks behind the
// table cannot be interpreted at all (a bad signature, key count, table size
// or key type); the problems then say why.
std::optional<Layout> read_layout(Bytes bytes, Problems& problems);

enum class BlockKind { node, record };

// Why a block cannot be read, which also ends a walk over the file.
enum class BlockFault {
    none,
    torn,         // the block runs past the end of the file
    unknown_key,  // a node tag names a key the file does not have
    bad_length,   // a record's data length is below 1, or the block exceeds 32767 bytes
};

struct Block {
    int64_t position = 0;
    BlockKind kind = BlockKind::record;
    int64_t length = 0;         // computed from the tag or the length field
    BlockFault fault = BlockFault::none;
    std::string fault_text;     // plain words when fault is not none
    int trailer = 0;            // as stored; read only when the block is whole

    // Nodes.
    int key = -1;

    // Records.
    uint8_t status = 0;
    int32_t prev_link = 0;
    int32_t next_link = 0;
    int data_length = 0;
    int spare = 0;
    int64_t data_offset = 0;    // position of the first data byte

    bool is_node() const { return kind == BlockKind::node; }
    bool deleted() const { return (status & status_deleted) != 0; }
    bool unkeyed() const { return (status & status_unkeyed) != 0; }
};

// Reads the block that starts at position (at or after data_start, below the
// file length).
Block read_block(Bytes bytes, const Layout& layout, int64_t position);

// Slot i of the node block at node_position (the block must be whole).
int32_t node_slot(Bytes bytes, int64_t node_position, int slot);
int64_t slot_position(int64_t node_position, int slot);

// Reads a whole file into memory; on failure returns nothing and sets error.
std::optional<std::vector<uint8_t>> read_whole_file(const std::string& path, std::string& error);

}  // namespace kfcheck

#endif
