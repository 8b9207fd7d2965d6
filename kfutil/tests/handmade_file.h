// handmade_file.h - keyed files put together byte by byte, for the tests of
// the checker and of kfutil.
//
// Each call appends or patches bytes exactly as the format lays them out
// (docs/file-format.md); nothing here checks what it is told, so a test can
// build sound files and damaged ones alike.
#ifndef ORVANEL_KFUTIL_TESTS_HANDMADE_FILE_H
#define ORVANEL_KFUTIL_TESTS_HANDMADE_FILE_H

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace handmade {

struct Key {
    int type;
    std::vector<std::pair<int, int>> parts;  // (length, start)
};

inline int slots(int type) {
    static constexpr int n[] = {30, 13, 40, 99};
    return n[type];
}

class File {
public:
    File(bool prefixed, std::vector<Key> keys) : prefixed_(prefixed), keys_(std::move(keys)) {
        int parts = 0;
        for (const Key& k : keys_) parts += static_cast<int>(k.parts.size());
        const int table = 2 * (3 * static_cast<int>(keys_.size()) + 2 * parts);
        bytes.push_back(prefixed ? 'S' : 'R');
        bytes.push_back('V');
        put16(static_cast<int>(keys_.size()));
        put16(table);
        int root = 6 + table;
        for (const Key& k : keys_) {
            roots_.push_back(root);
            put16(root);
            put16(k.type);
            put16(static_cast<int>(k.parts.size()));
            root += 4 * slots(k.type) + 3;
        }
        for (const Key& k : keys_) {
            for (auto [length, start] : k.parts) {
                put16(length);
                put16(start);
            }
        }
        for (size_t k = 0; k < keys_.size(); ++k) append_node(static_cast<int>(k), 0);
    }

    int64_t root(int k) const { return roots_[static_cast<size_t>(k)]; }
    int64_t data_start() const { return roots_.back() + 4 * slots(keys_.back().type) + 3; }

    // Appends a node of key k whose parent link names parent (0 for a root).
    int64_t append_node(int k, int64_t parent) {
        const int64_t at = static_cast<int64_t>(bytes.size());
        const int n = slots(keys_[static_cast<size_t>(k)].type);
        bytes.push_back(static_cast<uint8_t>('0' + k));
        put32(static_cast<int32_t>(-parent));
        for (int i = 1; i < n; ++i) put32(0);
        put16(4 * n + 3);
        return at;
    }

    // Appends a record block with spare 0.
    int64_t append_record(uint8_t status, std::string_view data, int32_t prev = 0, int32_t next = 0) {
        const int64_t at = static_cast<int64_t>(bytes.size());
        bytes.push_back(status);
        if (prefixed_) {
            put32(prev);
            put32(next);
        }
        put16(static_cast<int>(data.size()));
        put16(0);
        bytes.insert(bytes.end(), data.begin(), data.end());
        put16(static_cast<int>(data.size()) + (prefixed_ ? 8 : 0) + 7);
        return at;
    }

    void set_slot(int64_t node, int slot, int64_t value) { poke32(node + 1 + 4 * slot, static_cast<int32_t>(value)); }
    void point_at_node(int64_t node, int slot, int64_t child) { set_slot(node, slot, -child); }

    void poke8(int64_t at, uint8_t v) { bytes[static_cast<size_t>(at)] = v; }
    void poke16(int64_t at, int v) {
        poke8(at, static_cast<uint8_t>(v));
        poke8(at + 1, static_cast<uint8_t>(v >> 8));
    }
    void poke32(int64_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) poke8(at + i, static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    }

    void save(const std::string& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::vector<uint8_t> bytes;

private:
    void put16(int v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void put32(int32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    }

    bool prefixed_;
    std::vector<Key> keys_;
    std::vector<int64_t> roots_;
};

// Digits used to place records by hand: the letters of an ALPHABETIC key,
// the decimal digits of a NUMERIC one.
inline int alpha_digit(char c) { return c - 'A' + 4; }
inline int numeric_digit(char c) { return c - '0' + 3; }

}  // namespace handmade

#endif
