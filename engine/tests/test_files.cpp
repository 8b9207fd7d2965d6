/*
 * test_files.cpp - scratch directories and raw file access for the engine's tests.
 */
#include "test_files.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

// Gives each test a fresh current directory, so the relative names passed to kf_create and
// read_file meet there, and builds keyed files for it. Teardown relies on the paths that setup
// saves.
void ScratchDir::SetUp() {
    char templ[] = "/tmp/kf_test_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
}

void ScratchDir::TearDown() {
    // Handles count from 1, so handle h sits in slot h - 1.
    for (int16_t h = 1; h <= handle_table_size; h++)
        if (handle_table[h - 1]) kf_close(h);
    // Leaves the directory before deleting it; dir_ is absolute, so it still resolves.
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
}

bytes read_file(const std::string &path) {
    // Opening at the end makes tellg give the size; a file that cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    bytes content(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(content.data()), static_cast<std::streamsize>(content.size()));
    return content;
}

void write_file(const std::string &path, const bytes &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(content.data()), static_cast<std::streamsize>(content.size()));
}

bool file_exists(const std::string &path) { return std::filesystem::exists(path); }

std::vector<int16_t> key_list(std::initializer_list<std::initializer_list<int16_t>> keys) {
    std::vector<int16_t> list;
    for (auto &k : keys) {
        list.insert(list.end(), k.begin(), k.end());
        // {{ASCII, 4, 0}} becomes ASCII, 4, 0, -1.
        list.push_back(-1);
    }
    return list;
}

int16_t create_and_open(const char *name, std::initializer_list<std::initializer_list<int16_t>> keys, int16_t prefix) {
    auto list = key_list(keys);
    // EXPECT, because ASSERT cannot return from a non-void function; the caller still gets h after
    // a failure.
    EXPECT_EQ(kf_create(name, prefix, static_cast<int16_t>(keys.size()), list.data()), 1) << kf_error;
    int16_t h = kf_open(name, 1, 0);
    EXPECT_GT(h, 0) << kf_error;
    return h;
}
