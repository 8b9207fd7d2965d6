// two_processes.cpp - our engine's file shared by two processes: one adds
// records while the other finds records by name, each measured alone and
// side by side with the other on the same file (docs/sharing.md). The
// finder finds among the first half of the records, the adder adds the
// other half; every find's bytes and every add's result are checked.
#include "two_processes.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "kf.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string make_file(const std::string& directory, const char* name, const Workload& w, size_t half) {
    const std::string path = directory + "/" + name;
    std::remove(path.c_str());
    const int16_t keys[] = {ALPHANUMERIC, static_cast<int16_t>(name_size), 0, -1,
                            NUMERIC, static_cast<int16_t>(number_size), static_cast<int16_t>(number_offset), -1};
    if (kf_create(path.c_str(), 0, 2, keys) != 1) throw std::runtime_error("kf_create " + path);
    const int16_t h = kf_open(path.c_str(), 1, 0);
    for (size_t i = 0; i < half; ++i)
        if (h == 0 || kf_add(h, w.records[i].bytes.data(), record_size) != 1) throw std::runtime_error("kf_add " + path);
    kf_commit(h);
    kf_close(h);
    return path;
}

// Adds the second half; adds per second, wrong ones counted.
double add_second_half(const std::string& path, const Workload& w, size_t half, int64_t& wrong) {
    const int16_t h = kf_open(path.c_str(), 1, 0);
    const auto start = Clock::now();
    for (size_t i = half; i < w.records.size(); ++i) wrong += kf_add(h, w.records[i].bytes.data(), record_size) != 1;
    kf_commit(h);
    const double s = seconds_since(start);
    kf_close(h);
    return static_cast<double>(w.records.size() - half) / s;
}

// Finds records of the first half by name, `count` of them, or until
// `keep_going` says stop (checked every 1,000 finds); finds per second.
template <class KeepGoing>
double find_first_half(const std::string& path, const Workload& w, size_t half, size_t count, int64_t& wrong,
                       KeepGoing keep_going) {
    const int16_t h = kf_open(path.c_str(), 0, 0);
    char buffer[record_size + 1];
    char name[name_size + 1] = {};
    size_t done = 0;
    const auto start = Clock::now();
    for (size_t j = 0; done < count && (done % 1000 != 0 || keep_going()); ++j) {
        const size_t i = w.find_order[j % w.find_order.size()];
        if (i >= half) continue;
        std::memcpy(name, w.records[i].bytes.data(), name_size);
        const int16_t n = kf_find(h, buffer, name, nullptr);
        wrong += n != static_cast<int16_t>(record_size) || std::memcmp(buffer, w.records[i].bytes.data(), record_size) != 0;
        ++done;
    }
    const double s = seconds_since(start);
    kf_close(h);
    return static_cast<double>(done) / s;
}

void pin(int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

}  // namespace

TwoProcessResult run_two_processes(const Workload& w, const std::string& directory, int cpu) {
    TwoProcessResult r;
    const size_t half = w.records.size() / 2;
    // Alone: the finds on the first half, then the adds of the second.
    const std::string alone = make_file(directory, "alone.fil", w, half);
    r.finds_alone = find_first_half(alone, w, half, half, r.wrong, [] { return true; });
    r.adds_alone = add_second_half(alone, w, half, r.wrong);
    std::remove(alone.c_str());

    // Side by side: the adder in a child process, the finder here until it ends.
    const std::string shared = make_file(directory, "shared.fil", w, half);
    int report[2];
    if (pipe(report) != 0) throw std::runtime_error("pipe");
    const pid_t adder = fork();
    if (adder < 0) throw std::runtime_error("fork");
    if (adder == 0) {
        close(report[0]);
        pin(cpu >= 0 ? cpu + 1 : -1);
        int64_t wrong = 0;
        double rate = add_second_half(shared, w, half, wrong);
        const double told[2] = {rate, static_cast<double>(wrong)};
        _exit(write(report[1], told, sizeof told) == sizeof told ? 0 : 1);
    }
    close(report[1]);
    int status = 0;
    bool adder_done = false;
    r.finds_beside_adds = find_first_half(shared, w, half, SIZE_MAX, r.wrong, [&] {
        adder_done = adder_done || waitpid(adder, &status, WNOHANG) == adder;
        return !adder_done;
    });
    double told[2] = {0, 1};
    if (read(report[0], told, sizeof told) != sizeof told) r.wrong++;
    close(report[0]);
    if (!adder_done) waitpid(adder, &status, 0);
    r.adds_beside_finds = told[0];
    r.wrong += static_cast<int64_t>(told[1]);
    std::remove(shared.c_str());
    return r;
}

void print_two_processes(std::FILE* out, size_t records, const TwoProcessResult& r) {
    std::fprintf(out, "\nTwo processes on one file (ours, %zu records): one finds by name among the first half,\n"
                      "the other adds the second half (operations per second)\n", records);
    std::fprintf(out, "%-40s %14s %14s\n", "row", "alone", "side by side");
    auto row = [&](const char* label, double alone, double beside) {
        std::fprintf(out, "%-40s %14.0f %14.0f\n", label, alone, beside);
    };
    row("find by key 0 (the finding process)", r.finds_alone, r.finds_beside_adds);
    row("add (the adding process)", r.adds_alone, r.adds_beside_finds);
    if (r.wrong) std::fprintf(out, "WRONG: %lld answers\n", static_cast<long long>(r.wrong));
}

}  // namespace bench
