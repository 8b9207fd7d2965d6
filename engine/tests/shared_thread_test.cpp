/*
 * shared_thread_test.cpp - two threads, each with a handle of its own on one
 * file, under ThreadSanitizer (built into engine_thread_tests): one adds
 * records and publishes how many it was told were added, the other finds
 * every one of those at once and walks the whole file in key order, never
 * meeting 18 nor a record out of order.
 */
#include <atomic>
#include <chrono>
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

// A handle that holds the file across its calls keeps the writer mutex for
// as long as it works: a reader beside it goes on through its adds, finding
// what was there before the hold, and never waits for the holder to let go
// (the holder lets go only once the reader is done, or after a long while).
TEST_F(SharedThreads, AReaderBesideAHolderGoesOnWhileTheHolderAdds) {
    int16_t writer = create_and_open("held", {{ALPHANUMERIC, 8, 0}});
    int16_t reader = kf_open("held", 0, 0);
    ASSERT_GT(reader, 0);
    constexpr int before = 500, finds = 20000, most_adds = 400000;
    const std::string data = " some data";
    for (int i = 0; i < before; i++) {
        const std::string r = numbered(i) + data;
        ASSERT_EQ(kf_add(writer, r.data(), static_cast<int16_t>(r.size())), 1) << i;
    }
    std::atomic<bool> reader_done{false}, holding{false}, done_while_held{false};
    std::string writer_failure;  // read after the join
    std::thread adding([&] {
        if (kf_hold_file(writer) != 1) {
            writer_failure = "hold: " + std::to_string(kf_last_error(writer));
            holding.store(true);
            return;
        }
        holding.store(true);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int i = before; !reader_done.load() && std::chrono::steady_clock::now() < until; i++) {
            if (i >= before + most_adds) {
                std::this_thread::yield();
                continue;
            }
            const std::string r = numbered(i) + data;
            if (kf_add(writer, r.data(), static_cast<int16_t>(r.size())) != 1) {
                writer_failure = "add " + std::to_string(i) + ": " + std::to_string(kf_last_error(writer));
                break;
            }
        }
        done_while_held.store(reader_done.load());
        kf_release_file(writer);
    });
    while (!holding.load()) std::this_thread::yield();
    int wrong = 0;
    char buffer[64];
    for (int i = 0; i < finds; i++) {
        const std::string r = numbered(i % before) + data;
        if (kf_find(reader, buffer, numbered(i % before).c_str(), nullptr) != static_cast<int16_t>(r.size()) ||
            memcmp(buffer, r.data(), r.size()) != 0)
            wrong++;
    }
    reader_done.store(true);
    adding.join();
    EXPECT_EQ(writer_failure, "");
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(done_while_held.load()) << "the reader waited for the holder to let go";
    kf_close(reader);
    kf_close(writer);
}

}  // namespace
