// read_back.h - what the rebuild's tests read back from keyed files through the
// engine: every record block in file order with its status byte, a chain
// from its head, and whether the structure checker finds the file sound.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct Block {
    std::string data;  // trailing filling zeros cut
    std::uint8_t status;
    bool operator==(const Block&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Block& b);

// Every record block of an open file in file order, deleted ones included.
std::vector<Block> blocks(std::int16_t handle);
// The same for a file by name, opened and closed again.
std::vector<Block> blocks_of(const std::string& name);

// The records of the chain whose head has this key under the current key
// (one part), head first.
std::vector<std::string> chain(std::int16_t handle, const char* key);

// The structure checker's problems, one a line; "" for a sound file.
std::string problems_of(const std::string& name);
