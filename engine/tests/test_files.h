/*
 * test_files.h - what the engine's tests share: a fresh scratch directory per
 * test (the current directory while it runs), reading and writing a file's
 * raw bytes, and short ways to make keyed files.
 */
#ifndef ORVANEL_ENGINE_TESTS_TEST_FILES_H
#define ORVANEL_ENGINE_TESTS_TEST_FILES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kf.h"

using bytes = std::vector<uint8_t>;

// Each test runs in its own empty directory, removed afterwards; every
// handle still open is closed.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir_;
    std::string old_cwd_;
};

bytes read_file(const std::string &path);
void write_file(const std::string &path, const bytes &content);
bool file_exists(const std::string &path);

// A key list for kf_create from {type, length, start, length, start, ...}
// groups, one per key, each followed by the terminator.
std::vector<int16_t> key_list(std::initializer_list<std::initializer_list<int16_t>> keys);

// Creates `name` with the keys given and opens it for writing; fails the test otherwise.
int16_t create_and_open(const char *name, std::initializer_list<std::initializer_list<int16_t>> keys, int16_t prefix = 0);

inline int16_t le16(const bytes &b, size_t at) { return static_cast<int16_t>(b[at] | (b[at + 1] << 8)); }
inline int32_t le32(const bytes &b, size_t at) {
    return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24));
}

#endif
