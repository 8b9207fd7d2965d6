// file_snapshot.h - what a copy of a keyed file must keep, as lines to
// compare: each key's order of record data, and in file order every live
// record outside a chain with its status and its chain's data. Positions
// are left out, since a new file has new ones.
#ifndef ORVANEL_KFSQL_TESTS_FILE_SNAPSHOT_H
#define ORVANEL_KFSQL_TESTS_FILE_SNAPSHOT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kf.h"

namespace kfsql_test {

inline std::vector<std::string> snapshot(const std::string& name) {
    std::vector<std::string> lines;
    const int16_t f = kf_open(name.c_str(), 0, 0);
    EXPECT_NE(f, 0) << name << ": " << kf_error;
    if (f == 0) return lines;
    std::vector<char> buffer(33000);
    const kf_handle_record& file = *handle_table[f - 1];
    for (int16_t k = 0; k < file.key_count; ++k) {
        EXPECT_EQ(kf_select_key(f, k), 1);
        for (int n = kf_first(f, buffer.data()); n > 0; n = kf_next(f, buffer.data())) {
            lines.push_back("key " + std::to_string(k) + ": " + std::string(buffer.data(), static_cast<size_t>(n)));
        }
        EXPECT_EQ(kf_error, KF_E_END_OF_KEYS);
    }
    for (int n = kf_first_physical(f, buffer.data()); n != 0; n = kf_next_physical(f, buffer.data())) {
        if (n < 0 || file.prev_link != 0) continue;
        std::string line = "status " + std::to_string(file.status) + ": " + std::string(buffer.data(), static_cast<size_t>(n));
        if (file.next_link != 0) {
            const int32_t goes_on = file.next_position;
            for (int m = kf_next_continuation(f, buffer.data()); m > 0; m = kf_next_continuation(f, buffer.data())) {
                line += " | " + std::string(buffer.data(), static_cast<size_t>(m));
            }
            handle_table[f - 1]->next_position = goes_on;
        }
        lines.push_back(line);
    }
    EXPECT_EQ(kf_error, KF_E_END_OF_FILE);
    kf_close(f);
    return lines;
}

}  // namespace kfsql_test

#endif
