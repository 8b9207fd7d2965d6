// read_back.cpp - reading keyed files back for rekey's tests.
#include "read_back.h"

#include <gtest/gtest.h>

#include "check.h"
#include "kfcopy/copy_records.h"
#include "kf.h"

namespace {

// Reads keyed files back into plain values that tests can compare. blocks_of opens a file and
// leaves the physical walk to blocks, chain starts from a key instead, and problems_of goes to the
// structure checker without a handle.
std::string without_filling(const char* data, int length) {
    std::string text(data, static_cast<std::size_t>(length));
    // For text of zeros alone, npos + 1 wraps to 0 and everything is erased.
    text.erase(text.find_last_not_of('\0') + 1);
    return text;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Block& b) { return os << "{" << b.data << ", " << int(b.status) << "}"; }

std::vector<Block> blocks(std::int16_t handle) {
    std::vector<Block> out;
    std::vector<char> buffer(kfcopy::record_buffer_size);
    // Only 0 ends the walk; a negative length still stands for a block.
    for (std::int16_t n = kf_first_physical(handle, buffer.data()); n != 0;
         n = kf_next_physical(handle, buffer.data()))
        out.push_back({without_filling(buffer.data(), n < 0 ? -n : n), handle_table[handle - 1]->status});
    // The loop ends on 0 whatever the cause, so the engine's error must show that the end was
    // reached.
    EXPECT_EQ(kf_error, KF_E_END_OF_FILE);
    return out;
}

std::vector<Block> blocks_of(const std::string& name) {
    const std::int16_t handle = kf_open(name.c_str(), 0, 0);
    EXPECT_GT(handle, 0) << name << ": " << kf_error;
    if (handle == 0) return {};
    std::vector<Block> out = blocks(handle);
    kf_close(handle);
    return out;
}

std::vector<std::string> chain(std::int16_t handle, const char* key) {
    std::vector<std::string> out;
    std::vector<char> buffer(kfcopy::record_buffer_size);
    for (std::int16_t n = kf::find(handle, buffer.data(), key); n > 0; n = kf_next_continuation(handle, buffer.data()))
        out.push_back(without_filling(buffer.data(), n));
    return out;
}

std::string problems_of(const std::string& name) {
    std::string text;
    for (const kfcheck::Problem& p : kfcheck::check_file(name)) text += std::to_string(p.position) + ": " + p.what + "\n";
    return text;
}
