// cluster_layout.h - a keyed file's blocks put in the order a reader meets
// them: the root nodes where the format keeps them, then every key's other
// trie nodes breadth-first (key 0's first), then the records in the order of
// one chosen key, each chain's continuations right behind its head, then
// every other record (unkeyed, deleted) in the order the file held them.
//
// The format lets blocks lie in any order behind the roots, as long as a
// child node lies behind its parent, which a breadth-first order keeps.
// Each block keeps its bytes; only the fields that hold positions (node
// slots, parent links, chain links) are rewritten through the map from old
// to new positions. Nodes that no slot leads to any more are left out:
// nothing names them. Pure: it works on bytes in memory and touches no file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format_reader.h"

namespace kfcopy {

struct ClusteredBytes {
    bool ok = false;
    std::string error;           // plain words when not ok
    std::vector<std::uint8_t> bytes;
    std::int64_t nodes = 0;      // node blocks behind the roots, in their new order
    std::int64_t records = 0;    // record blocks placed by the chosen key's order, continuations included
    std::int64_t dropped = 0;    // abandoned node blocks left out
};

// The sound keyed file in `bytes` laid out for reading in the order of
// `key`. A file the structure checker finds fault with, or a key the file
// does not have, is refused with the reason and nothing laid out.
ClusteredBytes cluster_layout(kfcheck::Bytes bytes, int key);

}  // namespace kfcopy
