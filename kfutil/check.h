// check.h - the structure checker of keyed files (library kfcheck).
//
// check_file reads a keyed file's raw bytes with a format reader of its own
// (no engine code) and lists every structural problem it finds: the header
// and key definition table, the root nodes, the walk over all blocks and
// their trailers, the trie of every key (tags, parent links, order of
// positions, depth, the entries each node holds, where each record sits) and
// the continuation chains. An empty list means the file is sound.
//
// The invariants it checks are the ones docs/file-format.md numbers. Used by
// `kfutil check` and `kfutil info`, and by tests that damage files on purpose.
#ifndef ORVANEL_KFUTIL_CHECK_H
#define ORVANEL_KFUTIL_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

#include "format_reader.h"
#include "problem.h"

namespace kfcheck {

struct KeyStats {
    int64_t entries = 0;    // records indexed under the key
    int64_t nodes = 0;      // nodes reached from its root, the root included
    int max_depth = 0;      // depth of the deepest node reached (the root is 0)
};

struct CheckStats {
    bool layout_read = false;     // false when the header or table could not be read
    Layout layout;
    int64_t blocks = 0;           // blocks met by the walk from data_start
    int64_t record_blocks = 0;
    int64_t live_records = 0;     // not deleted: keyed and unkeyed
    int64_t deleted_records = 0;
    int64_t unkeyed_records = 0;  // live, in no index: unkeyed and continuation records
    int64_t locked_records = 0;   // live and locked
    int64_t node_blocks = 0;      // every node block, the roots included
    int64_t nodes_in_use = 0;     // reached from a root; the rest were abandoned by folding
    int64_t chains = 0;           // live chain heads with at least one continuation
    std::vector<KeyStats> keys;
};

// Checks the keyed file at path. A file that cannot be read gives one
// problem at position -1.
std::vector<Problem> check_file(const std::string& path, CheckStats* stats = nullptr);

// The same over bytes already in memory.
std::vector<Problem> check_bytes(Bytes bytes, CheckStats* stats = nullptr);

}  // namespace kfcheck

#endif
