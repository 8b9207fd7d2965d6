// two_processes.cpp - one store shared by two processes: one adds records
// while the other finds records by name, each measured alone and side by
// side with the other on the same store (docs/sharing.md for ours). The
// finder finds among the first half of the records, in read units of 1,000
// finds (a read transaction each, where the engine has them); the adder
// adds the other half as one unit, committed at its end. Every find's bytes
// and every add's result are checked. Each process opens the store itself
// (Store::attach), after the fork, as two programs would.
#include "two_processes.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t finds_per_unit = 1000;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A fresh store under directory holding the first half of the records.
void make_first_half(Store& store, const std::string& directory, const Workload& w, size_t half) {
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    store.create(directory);
    store.begin(true);
    for (size_t i = 0; i < half; ++i)
        if (!store.add(w.records[i])) throw std::runtime_error(std::string(store.name()) + ": add while filling");
    store.commit();
    store.close();
}

// Adds the second half; adds per second, wrong ones counted.
double add_second_half(Store& store, const Workload& w, size_t half, int64_t& wrong) {
    const auto start = Clock::now();
    store.begin(true);
    for (size_t i = half; i < w.records.size(); ++i) wrong += !store.add(w.records[i]);
    store.commit();
    return static_cast<double>(w.records.size() - half) / seconds_since(start);
}

// Finds records of the first half by name, `count` of them, or until
// `keep_going` says stop (asked between units); finds per second.
template <class KeepGoing>
double find_first_half(Store& store, const Workload& w, size_t half, size_t count, int64_t& wrong,
                       KeepGoing keep_going) {
    size_t done = 0, j = 0;
    const auto start = Clock::now();
    while (done < count && keep_going()) {
        store.begin(false);
        for (size_t in_unit = 0; in_unit < finds_per_unit && done < count; ++j) {
            const size_t i = w.find_order[j % w.find_order.size()];
            if (i >= half) continue;
            wrong += !store.find_by_name(w.records[i]);
            ++done;
            ++in_unit;
        }
        store.commit();
    }
    return static_cast<double>(done) / seconds_since(start);
}

void pin(int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

}  // namespace

TwoProcessResult run_two_processes(const std::function<std::unique_ptr<Store>()>& make_store, const Workload& w,
                                   const std::string& directory, int cpu) {
    TwoProcessResult r;
    const size_t half = w.records.size() / 2;
    std::unique_ptr<Store> maker = make_store();
    r.engine = maker->name();
    const std::string dir = directory + "/two-" + r.engine;

    // Alone: the adds of the second half, then, on a fresh store, the finds
    // for as long as those adds took, as the finder beside the adder runs
    // for as long as the adder does: a short run of finds alone would be
    // mostly its start.
    make_first_half(*maker, dir, w, half);
    double add_seconds = 0;
    {
        std::unique_ptr<Store> alone = make_store();
        if (!alone->attach(dir)) {
            std::filesystem::remove_all(dir);
            return r;  // the engine keeps a store to one process
        }
        r.shared = true;
        r.adds_alone = add_second_half(*alone, w, half, r.wrong);
        add_seconds = static_cast<double>(w.records.size() - half) / r.adds_alone;
        alone->close();
    }
    make_first_half(*maker, dir, w, half);
    {
        std::unique_ptr<Store> alone = make_store();
        if (!alone->attach(dir)) r.wrong++;
        const auto start = Clock::now();
        r.finds_alone = find_first_half(*alone, w, half, SIZE_MAX, r.wrong,
                                        [&] { return seconds_since(start) < add_seconds; });
        alone->close();
    }

    // Side by side: the adder in a child process, the finder here from the
    // moment the adder starts adding (each has opened the store by then: a
    // find while the other process still opens it is a find alone) until
    // the adder ends.
    make_first_half(*maker, dir, w, half);
    int report[2], started[2];
    if (pipe(report) != 0 || pipe(started) != 0) throw std::runtime_error("pipe");
    std::fflush(nullptr);
    const pid_t adder = fork();
    if (adder < 0) throw std::runtime_error("fork");
    if (adder == 0) {
        close(report[0]);
        close(started[0]);
        pin(cpu >= 0 ? cpu + 1 : -1);
        double told[2] = {0, 1};
        try {
            std::unique_ptr<Store> own = make_store();
            int64_t wrong = 0;
            bool attached = own->attach(dir);
            const char go = 1;
            if (write(started[1], &go, 1) != 1) attached = false;
            close(started[1]);
            if (attached) {
                told[0] = add_second_half(*own, w, half, wrong);
                told[1] = static_cast<double>(wrong);
            }
            own->close();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kf_bench: the adding process: %s\n", e.what());
        }
        _exit(write(report[1], told, sizeof told) == sizeof told ? 0 : 1);
    }
    close(report[1]);
    close(started[1]);
    int status = 0;
    bool adder_done = false;
    {
        std::unique_ptr<Store> finder = make_store();
        if (!finder->attach(dir)) r.wrong++;
        char go = 0;
        if (read(started[0], &go, 1) != 1) r.wrong++;  // the adder could not start
        close(started[0]);
        r.finds_beside_adds = find_first_half(*finder, w, half, SIZE_MAX, r.wrong, [&] {
            adder_done = adder_done || waitpid(adder, &status, WNOHANG) == adder;
            return !adder_done;
        });
        finder->close();
    }
    double told[2] = {0, 1};
    if (read(report[0], told, sizeof told) != sizeof told) r.wrong++;
    close(report[0]);
    if (!adder_done) waitpid(adder, &status, 0);
    r.adds_beside_finds = told[0];
    r.wrong += static_cast<int64_t>(told[1]);
    std::filesystem::remove_all(dir);
    return r;
}

void print_two_processes(std::FILE* out, size_t records, const std::vector<TwoProcessResult>& results) {
    std::fprintf(out,
                 "\nTwo processes on one store (%zu records): one finds by name among the first half (units of "
                 "%zu finds),\nthe other adds the second half (one unit); operations per second, and the share "
                 "of its solo rate each keeps\n",
                 records, finds_per_unit);
    std::fprintf(out, "%-18s %14s %14s %6s %14s %14s %6s\n", "engine", "finds alone", "beside adds", "kept",
                 "adds alone", "beside finds", "kept");
    for (const TwoProcessResult& r : results) {
        if (!r.shared) {
            std::fprintf(out, "%-18s cannot share a store between processes\n", r.engine.c_str());
            continue;
        }
        std::fprintf(out, "%-18s %14.0f %14.0f %6.2f %14.0f %14.0f %6.2f%s\n", r.engine.c_str(), r.finds_alone,
                     r.finds_beside_adds, r.finds_alone > 0 ? r.finds_beside_adds / r.finds_alone : 0, r.adds_alone,
                     r.adds_beside_finds, r.adds_alone > 0 ? r.adds_beside_finds / r.adds_alone : 0,
                     r.wrong ? ("  WRONG: " + std::to_string(r.wrong)).c_str() : "");
    }
}

}  // namespace bench
