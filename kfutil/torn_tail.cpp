// torn_tail.cpp - a block cut short by the end of the file, told apart from
// every other damage by the format reader's own reading of it.
#include "torn_tail.h"

namespace kfcheck {

std::optional<int64_t> torn_tail_bytes(Bytes bytes, int64_t position) {
    Problems problems;
    const std::optional<Layout> layout = read_layout(bytes, problems);
    if (!layout || position < layout->data_start || position >= layout->file_length) return std::nullopt;
    if (read_block(bytes, *layout, position).fault != BlockFault::torn) return std::nullopt;
    return layout->file_length - position;
}

std::optional<int64_t> torn_tail_bytes(const std::string& path, int64_t position) {
    std::string error;
    const std::optional<std::vector<uint8_t>> bytes = read_whole_file(path, error);
    if (!bytes) return std::nullopt;
    return torn_tail_bytes(Bytes(*bytes), position);
}

}  // namespace kfcheck
