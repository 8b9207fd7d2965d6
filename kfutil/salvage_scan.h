// salvage_scan.h - every live record a keyed file still holds, found over
// its raw bytes by each route the format gives (library kfcheck, no engine
// code).
//
// The format offers two independent ways to every record: the storage walk
// (each block's length, from its tag or its length field, leads to the next
// one, and its trailer repeats that length) and the tries (every key's index
// leads from its root to each live keyed record), with the chain links of a
// prefixed file a third for continuations. The scan uses them all:
//
// - the storage walk goes on past a block it cannot read: it looks for the
//   next position where a block's header and trailer agree with each other
//   and with the blocks after it (they lead on, block by block, to a block
//   the backward walk from the end of the file also meets, or to the end
//   itself), and names the bytes it passed over;
// - every key's trie is walked from its root, and each record it leads to is
//   read where it lies, also inside bytes the storage walk passed over; a
//   block the walk read as a record that a trie leads to as one of its
//   nodes (its tag damaged) is taken as the node;
// - each chain is followed from its head by its next links, and where a link
//   is damaged, by the prev link of the member that names the one before it.
//
// The result lists each record once with the routes that reached it, the
// chains as they can be followed, what could not be read, and why a tool
// that walks the file as the engine does (stopping at the first block it
// cannot read, skipping a record whose prev link is set, following next
// links only) would miss a record. Used by `kfutil salvage`, by the tools
// that count what they deliver against what the file holds, and by rekey.
#ifndef ORVANEL_KFUTIL_SALVAGE_SCAN_H
#define ORVANEL_KFUTIL_SALVAGE_SCAN_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format_reader.h"
#include "problem.h"

namespace kfcheck {

struct FoundRecord {
    int64_t position = 0;
    uint8_t status = 0;
    int32_t prev_link = 0;
    int32_t next_link = 0;
    int64_t data_offset = 0;
    int data_length = 0;

    bool by_walk = false;        // met by the storage walk, resynchronised or not
    bool by_plain_walk = false;  // met by the forward walk before the first block it cannot read
    unsigned indexed_by = 0;     // bit k: key k's trie leads to it
    bool by_chain = false;       // read where a chain link led, and met no other way
    bool length_mended = false;  // its length field disagreed with its block; read as the trailer says
    bool trailer_mended = false; // its trailer disagreed with its length field, which the blocks after it confirm
    bool marked_deleted = false; // its status says deleted, but an index still leads to it

    // In the chains as the scan follows them: for a continuation the index
    // (in Salvage::records) of its head, -1 for a head or a record on its own.
    int64_t head = -1;
    // A continuation reached only through a prev link, where its
    // predecessor's next link is damaged: a walk by next links stops before it.
    bool reached_by_prev_link = false;

    bool unkeyed() const { return (status & status_unkeyed) != 0; }
    bool locked() const { return (status & status_locked) != 0; }
};

// A run of bytes the storage walk could not read, and where it went on.
struct Gap {
    int64_t start = 0;
    int64_t resume = 0;  // the next block it could read; the file length when none
    std::string what;    // why the block at start could not be read
};

struct Salvage {
    bool layout_read = false;
    Layout layout;
    Problems layout_problems;        // why the layout could not be read
    std::vector<FoundRecord> records;  // every live record found, by position
    // Each record on its own and each chain head, in file order, with the
    // indexes of its continuations in chain order: the order to copy them.
    struct Entry {
        size_t record;
        std::vector<size_t> chain;
    };
    std::vector<Entry> entries;
    std::vector<Gap> gaps;           // in file order
    std::vector<int64_t> walk_starts;  // every block the storage walk took, nodes too, in file order
    // The record blocks among them whose length field is damaged, as the
    // walk read them (their length from the trailer and the block after
    // them), deleted ones too, in file order.
    std::vector<Block> length_mended;
    // Blocks the walk read as records, their tag damaged, that a trie leads
    // to as its nodes, in file order.
    struct MistaggedNode {
        int64_t position;
        int key;
    };
    std::vector<MistaggedNode> mistagged_nodes;
    Problems unreadable;             // records and links that lead to nothing readable
    Problems mended;                 // what was read in spite of a damaged field, and how
    int64_t plain_walk_stop = -1;    // the first block the forward walk cannot read; -1 when none
    int64_t walk_live = 0;           // live records the storage walk meets
    std::vector<int64_t> index_entries;  // records each key's trie leads to

    std::span<const uint8_t> data_of(const FoundRecord& r, Bytes bytes) const {
        return bytes.subspan(static_cast<size_t>(r.data_offset), static_cast<size_t>(r.data_length));
    }
    // The record found at position, or nullptr.
    const FoundRecord* record_at(int64_t position) const;
    // The continuations of the scan's chains, counted apart from the heads
    // and the records on their own.
    int64_t continuations() const;
};

// Scans the bytes of a keyed file. The bytes must outlive the result.
Salvage salvage_scan(Bytes bytes);

// Why a tool that walks the file as the engine does does not deliver the
// record: a plain sentence ("it lies past the block at 168, which the walk
// cannot read"), or why it is not readable that way at all.
std::string missed_reason(const Salvage& salvage, const FoundRecord& record);

// "N live records (the storage walk meets W, key 0's index leads to K)".
std::string holding_text(const Salvage& salvage);

}  // namespace kfcheck

#endif
