// page_fixture.cpp - writing fixture page files with the engine.
#include "viewer/tests/page_fixture.h"

#include "kf.h"
#include "pages/screen_record.h"

#include <gtest/gtest.h>

namespace viewer_test {

namespace {

constexpr std::int16_t page_key_list[] = {NUMERIC, 3, 0, -1};

}  // namespace

// A screen index past the end throws std::out_of_range from at(). The page's number and options
// are repeated in the record of each screen.
std::string screen_record(const FixturePage& page, std::size_t screen) {
    return pages::encode_screen_record({page.number, page.options, page.screens.at(screen)});
}

// Returns void because the ASSERT macros need it. A failed check leaves only this function, and
// the caller carries on.
void write_raw_page_file(const std::string& name, const std::vector<std::vector<std::string>>& pages) {
    ASSERT_EQ(kf_create(name.c_str(), 1, 1, page_key_list), 1) << "kf_error " << kf_error;
    const std::int16_t handle = kf_open(name.c_str(), 1, 0);
    ASSERT_NE(handle, 0) << "kf_error " << kf_error;
    for (const auto& records : pages) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            // The engine takes 16-bit lengths, so a record may hold at most 32767 bytes.
            const auto length = static_cast<std::int16_t>(records[i].size());
            // Order matters: the keyed record goes in first and its continuations directly after
            // it, before the next page's keyed record.
            const std::int16_t stored = i == 0 ? kf_add(handle, records[i].data(), length)
                                               : kf_append_continuation(handle, records[i].data(), length);
            ASSERT_EQ(stored, 1) << "record " << i << ": kf_error " << kf_error;
        }
    }
    kf_close(handle);
}

// A page with three screens becomes one keyed record and two continuations. A page without screens
// gives an empty list, and nothing is stored for it.
void write_page_file(const std::string& name, const std::vector<FixturePage>& pages) {
    std::vector<std::vector<std::string>> raw;
    for (const FixturePage& page : pages) {
        std::vector<std::string> records;
        for (std::size_t s = 0; s < page.screens.size(); ++s) records.push_back(screen_record(page, s));
        raw.push_back(records);
    }
    write_raw_page_file(name, raw);
}

}  // namespace viewer_test
