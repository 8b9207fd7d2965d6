// walk_elements.cpp - kf_walk_bench: what a C++ walk's owning elements
// (kf::Record, a copy of each record) cost a key-order walk against the
// walk's zero-copy form (views(), kf::RecordView) and the C calls, on one
// warm handle. Rounds alternate the order of the three walks, and each round
// gives the ratio of the record walk's time to the view walk's, so that a
// machine whose load moves between rounds still compares like with like;
// the medians are printed.
//
//   kf_walk_bench [--records N] [--rounds R] [--length BYTES] [--cpu C] [--dir DIR]
#include "kf.hpp"

#include <CLI/CLI.hpp>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A sum over the bytes seen, so that no walk's reads can be left out.
uint64_t digest(const std::byte *data, std::size_t size) {
    uint64_t h = size;
    for (std::size_t i = 0; i < size; i += 8) h = h * 31 + static_cast<uint64_t>(data[i]);
    return h;
}

template <class Walk> double ns_per_record(Walk walk, std::size_t records, uint64_t &sum) {
    const auto start = Clock::now();
    std::size_t seen = 0;
    for (const auto &r : walk) {
        sum += digest(r.data(), r.size());
        ++seen;
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (seen != records || !walk.error()) {
        std::fprintf(stderr, "kf_walk_bench: the walk met %zu records of %zu (%s)\n", seen, records, walk.error().message());
        std::exit(1);
    }
    return ns / static_cast<double>(records);
}

double c_ns_per_record(int16_t h, std::size_t records, uint64_t &sum) {
    static std::vector<std::byte> buffer(32768);
    const auto start = Clock::now();
    std::size_t seen = 0;
    for (int16_t n = kf_first(h, buffer.data()); n > 0; n = kf_next(h, buffer.data())) {
        sum += digest(buffer.data(), static_cast<std::size_t>(n));
        ++seen;
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (seen != records) std::exit(1);
    return ns / static_cast<double>(records);
}

}  // namespace

int main(int argc, char **argv) {
    std::size_t records = 1'000'000, rounds = 21, length = 60;
    int cpu = -1;
    std::string dir = ".";
    uint32_t seed = 20270105;
    CLI::App app("kf_walk_bench: a C++ walk's owning records against its views and the C calls");
    app.add_option("-n,--records", records, "records in the file");
    app.add_option("--rounds", rounds, "rounds of the three walks");
    app.add_option("--length", length, "bytes per record (a 20-byte key first)")->check(CLI::Range(24, 32000));
    app.add_option("--cpu", cpu, "pin the benchmark to this CPU");
    app.add_option("--dir", dir, "where the file is made (and removed)");
    app.add_option("--seed", seed, "seed of the records' keys");
    CLI11_PARSE(app, argc, argv);
    if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) std::fprintf(stderr, "kf_walk_bench: cannot pin to CPU %d\n", cpu);
    }
    // A folder of its own for the file and its lock file, removed at the end.
    std::string folder = (std::filesystem::path(dir) / "kf_walk_bench_XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::perror("kf_walk_bench: mkdtemp");
        return 1;
    }
    const std::string path = folder + "/walk";
    std::printf("kf_walk_bench: %zu records of %zu bytes, %zu rounds, seed %u, %s\n", records, length, rounds, seed,
                cpu >= 0 ? ("pinned to CPU " + std::to_string(cpu)).c_str() : "not pinned");
    {
        kf::File f = kf::File::create(path, kf::Keys().key(kf::KeyType::Ascii).part(20, 0)).value();
        std::mt19937 random(seed);
        std::string r(length, '.');
        for (std::size_t i = 0; i < records; ++i) {
            for (std::size_t k = 0; k < 20; ++k) r[k] = static_cast<char>('A' + random() % 26);
            if (!f.add(r)) --i;  // a key drawn twice: draw again
        }
    }
    kf::File f = kf::File::open(path).value();
    const int16_t h = f.handle().value();
    uint64_t sum = 0;
    (void)ns_per_record(f.by_key(0).views(), records, sum);  // builds the handle's key-order array
    std::vector<double> owning, views, c, ratios;
    for (std::size_t round = 0; round < rounds; ++round) {
        double o = 0, v = 0, cc = 0;
        if (round % 2 == 0) {
            o = ns_per_record(f.by_key(0), records, sum);
            v = ns_per_record(f.by_key(0).views(), records, sum);
            cc = c_ns_per_record(h, records, sum);
        } else {
            cc = c_ns_per_record(h, records, sum);
            v = ns_per_record(f.by_key(0).views(), records, sum);
            o = ns_per_record(f.by_key(0), records, sum);
        }
        owning.push_back(o);
        views.push_back(v);
        c.push_back(cc);
        ratios.push_back(o / v);
    }
    std::printf("ns per record (median of %zu rounds): records %.2f, views %.2f, C calls %.2f\n", rounds, median(owning),
                median(views), median(c));
    std::printf("records / views, per round: median %.3f, lowest %.3f, highest %.3f\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("(digest %llu)\n", static_cast<unsigned long long>(sum));
    (void)f.close();
    std::filesystem::remove_all(folder);
    return 0;
}
