// format_reader.cpp - reading the header, the key definition table and single
// blocks of a keyed file from its raw bytes (layout in docs/file-format.md).
//
// Every read is bounds-checked against the span: a damaged file gives a
// problem or a block fault, never a read outside the bytes.
#include "format_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kfcheck {

// A node has one slot per digit that key_digit can give, plus slot 0 for the parent link. NUMERIC
// digits run up to 12, so its nodes have 13 slots; ASCII digits run up to 98, hence 99. The two
// mappings must change together.
int slots_per_node(int key_type) {
    static constexpr int slots[key_type_count] = {30, 13, 40, 99};
    return key_type >= 0 && key_type < key_type_count ? slots[key_type] : 0;
}

// A NUMERIC node takes 1 + 4 * 13 + 2 = 55 bytes, an ASCII node 1 + 4 * 99 + 2 = 399. A type
// outside 0 to 3 would give 3 bytes, so read_layout rejects such types before it asks for a
// length.
int64_t node_block_length(int key_type) { return 1 + 4 * int64_t{slots_per_node(key_type)} + trailer_size; }

const char* key_type_name(int key_type) {
    static constexpr const char* names[key_type_count] = {"ALPHABETIC", "NUMERIC", "ALPHANUMERIC", "ASCII"};
    return key_type >= 0 && key_type < key_type_count ? names[key_type] : "unknown";
}

int16_t read_i16(Bytes bytes, int64_t position) {
    // The low byte comes first, and the cast brings back the sign: bytes FF FF make 65535, which
    // becomes -1. The range checks in read_layout and read_block count on seeing such values as
    // negative.
    return static_cast<int16_t>(bytes[position] | bytes[position + 1] << 8);
}

int32_t read_i32(Bytes bytes, int64_t position) {
    uint32_t v = 0;
    // Starts at the highest byte and works down. The sum is unsigned so that a top byte of 0x80 or
    // more can be shifted in before the final cast gives the sign.
    for (int i = 3; i >= 0; --i) v = v << 8 | bytes[position + i];
    return static_cast<int32_t>(v);
}

int KeyDefinition::key_length() const {
    // Parts of length 6 and 2 give 8. assemble_key sizes its buffer by this sum, which is why
    // read_layout refuses part lengths below 1.
    int n = 0;
    for (const KeyPart& p : parts) n += p.length;
    return n;
}

namespace {

// Bytes outside printable ASCII are spelled out, so bytes 00 56 appear as \x00V and a binary file
// cannot put control characters into the message.
std::string signature_text(const uint8_t* s) {
    std::string text;
    for (int i = 0; i < 2; ++i) {
        if (s[i] >= 32 && s[i] < 127) {
            text += static_cast<char>(s[i]);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", s[i]);
            text += hex;
        }
    }
    return text;
}

}  // namespace

// Works in passes: the fixed header, the three-word entry of each key, the length and start pairs
// of the parts, then the roots. Each pass relies on sizes the earlier ones checked, so their order
// matters.
std::optional<Layout> read_layout(Bytes bytes, Problems& problems) {
    Layout layout;
    layout.file_length = static_cast<int64_t>(bytes.size());
    // Must come before any indexing: the reads at bytes 0 to 5 below have no other guard.
    if (layout.file_length < header_size) {
        problems.push_back({0, "file is " + std::to_string(layout.file_length) +
                                   " bytes long, shorter than the 6-byte header"});
        return std::nullopt;
    }
    layout.signature[0] = static_cast<char>(bytes[0]);
    layout.signature[1] = static_cast<char>(bytes[1]);
    // Byte 0 is R or S (its lowest bit the prefix flag), byte 1 V or W.
    if ((bytes[0] != 'R' && bytes[0] != 'S') || (bytes[1] != 'V' && bytes[1] != 'W')) {
        problems.push_back({0, "signature is '" + signature_text(bytes.data()) +
                                   "', not one of RV, RW, SV, SW: not a keyed file"});
        return std::nullopt;
    }
    layout.prefix_length = bytes[0] == 'S' ? record_prefix_size : 0;

    layout.key_count = read_i16(bytes, 2);
    if (layout.key_count < 1 || layout.key_count > max_keys) {
        problems.push_back({2, "key count is " + std::to_string(layout.key_count) + ", not 1 to 10"});
        return std::nullopt;
    }
    const int k_count = layout.key_count;
    layout.table_size = read_i16(bytes, 4);
    // Two keys need at least 2 * (6 + 4) = 20 bytes. Together with the file length check below,
    // this keeps the key entries of the first loop inside both the table and the file.
    const int least_table = 2 * (3 * k_count + 2 * k_count);  // one part per key at least
    if (layout.table_size < least_table || layout.table_size % 2 != 0) {
        problems.push_back({4, "key definition table size is " + std::to_string(layout.table_size) +
                                   " bytes; " + std::to_string(k_count) + " keys need an even size of at least " +
                                   std::to_string(least_table)});
        return std::nullopt;
    }
    if (header_size + layout.table_size > layout.file_length) {
        problems.push_back({header_size, "file ends at " + std::to_string(layout.file_length) +
                                             ", inside the key definition table of " +
                                             std::to_string(layout.table_size) + " bytes"});
        return std::nullopt;
    }

    // Numbers the table's 16-bit words from 0 behind the header, so word 3, the root of key 1,
    // lies at byte 12.
    auto word = [&](int index) { return read_i16(bytes, header_size + 2 * int64_t{index}); };
    int part_count = 0;
    // Cleared instead of returning at once, so that one call reports the bad fields of all keys
    // before giving up.
    bool usable = true;
    for (int k = 0; k < k_count; ++k) {
        KeyDefinition key;
        key.root = word(3 * k);
        key.type = word(3 * k + 1);
        const int parts = word(3 * k + 2);
        const int64_t at = header_size + 6 * int64_t{k};
        if (key.type < 0 || key.type >= key_type_count) {
            problems.push_back({at + 2, "key " + std::to_string(k) + " has type " + std::to_string(key.type) +
                                            ", not 0 to 3"});
            usable = false;
        }
        if (parts < 1) {
            problems.push_back({at + 4, "key " + std::to_string(k) + " has " + std::to_string(parts) +
                                            " parts; every key has at least one"});
            usable = false;
        }
        // A count below 1 has already been reported; leaving it out keeps the sum and the resize
        // below from going negative.
        if (parts > 0) part_count += parts;
        key.parts.resize(parts > 0 ? parts : 0);
        layout.keys.push_back(std::move(key));
    }
    if (!usable) return std::nullopt;
    // Two keys with three parts in all need 2 * (6 + 6) = 24 bytes.
    const int expected_size = 2 * (3 * k_count + 2 * part_count);
    if (layout.table_size != expected_size) {
        problems.push_back({4, "key definition table size is " + std::to_string(layout.table_size) +
                                   " bytes, but its " + std::to_string(k_count) + " keys with " +
                                   std::to_string(part_count) + " parts need " + std::to_string(expected_size)});
        // A table larger than needed is only reported, since the part words still lie inside it. A
        // smaller one would send the next loop past its end, so reading stops.
        if (expected_size > layout.table_size) return std::nullopt;
    }

    // The part pairs follow the entries of all keys and run on from key to key, so the index is
    // not reset inside the loop. With two keys the first pair starts at word 6, byte 18.
    int index = 3 * k_count;
    for (int k = 0; k < k_count; ++k) {
        for (KeyPart& part : layout.keys[k].parts) {
            const int64_t at = header_size + 2 * int64_t{index};
            part.length = word(index);
            part.start = word(index + 1);
            index += 2;
            if (part.length < 1) {
                problems.push_back({at, "a part of key " + std::to_string(k) + " has length " +
                                            std::to_string(part.length) + ", below 1"});
                usable = false;
            }
            if (part.start < 0) {
                problems.push_back({at + 2, "a part of key " + std::to_string(k) + " starts at " +
                                                std::to_string(part.start) + ", below 0"});
                usable = false;
            }
            // A part of length 6 at start 20 needs 26 bytes to be filled and 21 to have its first
            // byte; the largest of each over all keys is kept.
            layout.min_record_length = std::max(layout.min_record_length, part.start + part.length);
            layout.min_short_length = std::max(layout.min_short_length, part.start + 1);
        }
    }
    if (!usable) return std::nullopt;

    // The roots lie right behind the table, key 0 first, one after another.
    int64_t expected_root = header_size + layout.table_size;
    for (int k = 0; k < k_count; ++k) {
        const KeyDefinition& key = layout.keys[k];
        const int64_t at = header_size + 6 * int64_t{k};
        // A root that is out of place is reported but does not reject the layout.
        if (key.root != expected_root) {
            problems.push_back({at, "key " + std::to_string(k) + "'s root is recorded at " + std::to_string(key.root) +
                                        ", but the roots start behind the table, so it lies at " +
                                        std::to_string(expected_root)});
        }
        // Advances from the computed position, not the recorded one, so one wrong root does not
        // make the later ones look wrong. With a 20-byte table and a NUMERIC key 0, the roots are
        // expected at 26 and 81.
        expected_root += node_block_length(key.type);
    }
    layout.data_start = layout.keys.back().root + node_block_length(layout.keys.back().type);
    return layout;
}

namespace {

// The most the engine grows a held file by past its last block (its
// most_grown_ahead): a longer run of zeros is a hole no holder left.
constexpr int64_t most_grown_ahead = (int64_t{64} << 20) + (int64_t{1} << 20);

bool zeros_to_the_end(Bytes bytes, int64_t position, int64_t end) {
    // Testing the length first also spares a scan of a very long tail. A run of exactly the limit
    // still counts as grown room.
    if (end - position > most_grown_ahead) return false;
    for (int64_t i = position; i < end; ++i)
        if (bytes[static_cast<size_t>(i)] != 0) return false;
    return true;
}

}  // namespace

// The first byte decides between node and record, and each size is checked against the remaining
// bytes before the fields it covers are read. Callers must look at fault before stepping on by
// length: it stays 0 when no length could be worked out, and a torn block may carry its full
// intended length.
Block read_block(Bytes bytes, const Layout& layout, int64_t position) {
    Block block;
    block.position = position;
    const int64_t end = layout.file_length;
    const int64_t remaining = end - position;
    const uint8_t first = bytes[position];
    auto tear = [&](const std::string& what) {
        block.fault = BlockFault::torn;
        block.fault_text = "torn block at the end of the file: " + what + " starts here but only " +
                           std::to_string(remaining) + " bytes remain";
    };

    // Tags '0' to '9' name keys 0 to 9; any other byte is taken as a record's status. The known
    // status bits cannot combine to a value in the tag range, so the two do not clash.
    if (first >= first_node_tag && first < first_node_tag + max_keys) {
        block.kind = BlockKind::node;
        block.key = first - first_node_tag;
        // Without a key definition there is no type and so no block length, which leaves the next
        // block's position unknown.
        if (block.key >= layout.key_count) {
            block.fault = BlockFault::unknown_key;
            block.fault_text = "block tag '" + std::string(1, static_cast<char>(first)) + "' names key " +
                               std::to_string(block.key) + ", but the file has " +
                               std::to_string(layout.key_count) + " keys; the walk cannot go on";
            return block;
        }
        block.length = node_block_length(layout.keys[block.key].type);
        if (block.length > remaining) {
            tear("a node block of key " + std::to_string(block.key) + " (" + std::to_string(block.length) +
                 " bytes)");
            return block;
        }
        block.trailer = read_i16(bytes, position + block.length - trailer_size);
        return block;
    }

    block.kind = BlockKind::record;
    block.status = first;
    // The head is 5 bytes, or 13 with a prefix. Checking it first covers the reads of the links,
    // data length and spare below.
    const int64_t head = 1 + layout.prefix_length + length_field_size;
    if (head > remaining) {
        tear("a record block whose head needs " + std::to_string(head) + " bytes");
        return block;
    }
    if (layout.prefix_length > 0) {
        block.prev_link = read_i32(bytes, position + 1);
        block.next_link = read_i32(bytes, position + 5);
    }
    const int64_t field = position + 1 + layout.prefix_length;
    block.data_length = read_i16(bytes, field);
    // Spare is taken as unsigned: FFF0 hex counts as 65520, not -16, so it runs into the length
    // limit below instead of shortening the block.
    block.spare = static_cast<uint16_t>(read_i16(bytes, field + 2));
    block.data_offset = field + length_field_size;
    // Must precede the plain length check, which would otherwise report the same zeros as
    // bad_length. A zero tail shorter than a record head has already been reported as torn above.
    if (block.data_length < 1 && zeros_to_the_end(bytes, position, end)) {
        // No block begins with a zero status byte and a zero data length:
        // this is the room a handle holding the file grew it by ahead of
        // its appends, as a crash left it. The engine cuts it at the next
        // open for writing that has the file alone.
        block.fault = BlockFault::torn;
        block.fault_text = "torn block at the end of the file: the last " + std::to_string(remaining) +
                           " bytes are zeros, room a writer holding the file grew it by, left by a crash (the next "
                           "open for writing that has the file alone cuts them)";
        return block;
    }
    if (block.data_length < 1) {
        block.fault = BlockFault::bad_length;
        block.fault_text = "record block has data length " + std::to_string(block.data_length) +
                           ", below 1; the walk cannot go on";
        return block;
    }
    // Data length 100 with spare 20 gives 127 bytes, or 135 with a prefix.
    block.length = int64_t{block.data_length} + block.spare + layout.prefix_length + record_overhead;
    // Comes before the comparison with the remaining bytes, so an impossible length is called
    // bad_length even near the end of the file, not torn.
    if (block.length > max_block_length) {
        block.fault = BlockFault::bad_length;
        block.fault_text = "record block of data length " + std::to_string(block.data_length) + " and spare " +
                           std::to_string(block.spare) + " would be " + std::to_string(block.length) +
                           " bytes long, above the 32767-byte limit; the walk cannot go on";
        return block;
    }
    if (block.length > remaining) {
        tear("a record block of " + std::to_string(block.length) + " bytes");
        return block;
    }
    // The trailer is the block's last two bytes, so it can be read only now that the whole block
    // is known to fit.
    block.trailer = read_i16(bytes, position + block.length - trailer_size);
    return block;
}

// Slots start right behind the one-byte tag: slot 0 at offset 1, slot 3 at offset 13.
int64_t slot_position(int64_t node_position, int slot) { return node_position + 1 + 4 * int64_t{slot}; }

int32_t node_slot(Bytes bytes, int64_t node_position, int slot) {
    return read_i32(bytes, slot_position(node_position, slot));
}

// Reads in 64 KiB chunks until nothing more comes, without asking for the size beforehand. An
// empty file gives an empty vector, not a failure, and read_layout then reports it as too short.
std::optional<std::vector<uint8_t>> read_whole_file(const std::string& path, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    // fread also returns 0 at the ordinary end of the file, so only ferror tells a failed read
    // from a finished one.
    const bool failed = std::ferror(f) != 0;
    // Kept before fclose, which may overwrite errno. The failure is handled after the close, so
    // both outcomes release the file, and bytes read before an error are dropped.
    const int saved = errno;
    std::fclose(f);
    if (failed) {
        error = std::strerror(saved);
        return std::nullopt;
    }
    return bytes;
}

}  // namespace kfcheck
