// The C++ layer on threads, under ThreadSanitizer: each thread opens, walks
// and closes Files of its own while the others do the same, so that handle
// numbers are handed out again and again across threads; a File closed on a
// thread never reaches the file another thread opened under its number.
#include "kf.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

TEST(CxxLayerThreads, FilesOfEachThreadStayTheirsWhileNumbersAreReused) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kf_cxx_threads_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    constexpr int threads = 4, rounds = 30, records = 20;
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const std::string path = (dir / ("t" + std::to_string(t))).string();
            {
                kf::File f = kf::File::create(path, kf::Keys().key(kf::KeyType::Numeric).part(6, 0)).value();
                for (int i = 0; i < records; ++i) {
                    std::string r = std::to_string(100000 + i);
                    r.push_back('\0');
                    if (!f.add(kf::bytes(r))) ++wrong;
                }
            }
            for (int round = 0; round < rounds; ++round) {
                kf::Result<kf::File> opened = kf::File::open(path, kf::Access::Writable);
                if (!opened) {
                    ++wrong;
                    continue;
                }
                kf::File old = std::move(*opened);
                if (std::ranges::distance(old.by_key(0)) != records) ++wrong;
                if (!old.close()) ++wrong;
                // Other threads' opens take the number now; this File is closed.
                kf::File again = kf::File::open(path, kf::Access::Writable).value();
                if (old.add(kf::bytes("999999")).code() != KF_E_BAD_HANDLE) ++wrong;
                if (again.count_records().value_or(-1) != records) ++wrong;
            }
        });
    }
    for (std::thread &w : workers) w.join();
    EXPECT_EQ(wrong.load(), 0);
    fs::remove_all(dir);
}

}  // namespace
