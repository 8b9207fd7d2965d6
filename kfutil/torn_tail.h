// torn_tail.h - whether a block of a keyed file is a torn tail: the file's
// last block, cut short by the end of the file, as a system that stops
// inside an append leaves it (library kfcheck, no engine code).
//
// `kfutil rebuild` asks this of the block its copy could not read before it
// keeps what came before: only a block that merely runs past the end of the
// file is dropped; a block damaged in any other way still ends the rebuild.
#ifndef ORVANEL_KFUTIL_TORN_TAIL_H
#define ORVANEL_KFUTIL_TORN_TAIL_H

#include <cstdint>
#include <optional>
#include <string>

#include "format_reader.h"

namespace kfcheck {

// The bytes from `position` to the end of the file when the block that
// starts there is torn (its head, length field or trailer would lie past the
// end); nothing when it is whole, damaged otherwise, or outside the blocks.
std::optional<int64_t> torn_tail_bytes(Bytes bytes, int64_t position);

// The same for the file at path; nothing when it cannot be read.
std::optional<int64_t> torn_tail_bytes(const std::string& path, int64_t position);

}  // namespace kfcheck

#endif
