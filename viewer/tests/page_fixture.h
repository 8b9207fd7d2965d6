// page_fixture.h - page files for the viewer tests, written through the
// engine in the layout the viewers read: key 0 a NUMERIC part of three
// characters at offset 0, each page a keyed record followed by its further
// screens as continuation records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace viewer_test {

struct FixturePage {
    int number = 0;
    std::vector<std::int16_t> options;
    std::vector<std::string> screens;  // stored texts: code page 437, "%%" pairs, no NUL
};

// The record of one screen of `page`.
std::string screen_record(const FixturePage& page, std::size_t screen);

// Writes `pages` (ascending numbers) as the page file `name` (".fil" added
// by the engine) in the current directory.
void write_page_file(const std::string& name, const std::vector<FixturePage>& pages);

// The same with every record given as raw bytes: records[0] is the keyed
// record, the rest its continuations. For records no sound page holds.
void write_raw_page_file(const std::string& name, const std::vector<std::vector<std::string>>& pages);

}  // namespace viewer_test
