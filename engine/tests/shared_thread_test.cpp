/*
 * shared_thread_test.cpp - two threads, each with a handle of its own on one
 * file, under ThreadSanitizer (built into engine_thread_tests): one adds
 * records and publishes how many it was told were added, the other finds
 * every one of those at once and walks the whole file in key order, never
 * meeting 18 nor a record out of order.
 */
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "test_files.h"

namespace {

using SharedThreads = ScratchDir;

std::string numbered(int i) {
    char name[16];
    snprintf(name, sizeof name, "N%07d", (i * 7919) % 1000000);
    return name;
}

TEST_F(SharedThreads, AReaderThreadSeesEveryAddOfAWriterThreadOnTheSameFile) {
    int16_t writer = create_and_open("both", {{ALPHANUMERIC, 8, 0}});
    int16_t reader = kf_open("both", 0, 0);
    ASSERT_GT(reader, 0);
    constexpr int adds = 1500;
    const std::string data = " some data";
    const int16_t record_length = static_cast<int16_t>(8 + data.size());
    std::atomic<int> acknowledged{0};
    std::atomic<bool> writer_failed{false};
    std::string writer_failure;  // read after the join
    std::thread adding([&] {
        for (int i = 0; i < adds; i++) {
            const std::string r = numbered(i) + data;
            if (kf_add(writer, r.data(), static_cast<int16_t>(r.size())) != 1) {
                writer_failure = "add " + std::to_string(i) + ": " + std::to_string(kf_last_error(writer));
                writer_failed.store(true);
                break;
            }
            acknowledged.store(i + 1, std::memory_order_release);
        }
    });
    int missing = 0, bad_walks = 0, walks = 0;
    char buffer[64];
    for (int seen = 0; seen < adds && !writer_failed.load();) {
        const int now = acknowledged.load(std::memory_order_acquire);
        for (; seen < now; seen++)
            if (kf_find(reader, buffer, numbered(seen).c_str(), nullptr) != record_length) missing++;
        if (seen % 100 == 0) {
            walks++;
            std::string before;
            int16_t n = kf_first(reader, buffer);
            for (; n > 0; n = kf_next(reader, buffer)) {
                std::string name(buffer, 8);
                if (!before.empty() && name <= before) break;
                before = name;
            }
            if (n > 0 || kf_last_error(reader) != KF_E_END_OF_KEYS) bad_walks++;
        }
    }
    adding.join();
    EXPECT_EQ(writer_failure, "");
    EXPECT_EQ(missing, 0) << "acknowledged adds the reader did not find";
    EXPECT_EQ(bad_walks, 0) << "of " << walks << " walks";
    EXPECT_EQ(kf_count_records(reader, 1), adds);
}

}  // namespace
