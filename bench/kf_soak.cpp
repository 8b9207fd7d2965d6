// kf_soak.cpp - many writers on one keyed file, killed at random: what a
// crash of a writer may cost the others, measured over a long run.
//
//   kf_soak [--seconds 60] [--processes 6] [--threads 2] [--seed S] [--dir DIRECTORY]
//
// Each process runs `threads` threads, each on a handle of its own, adding
// records of its own (a name and a number unique to it), deleting some of
// them and walking in key order. Before and after each add or delete it
// tells the parent through a pipe; the parent kills a process with SIGKILL
// every 20 to 100 ms (seeded) and starts another in its place, which goes on
// from the last number its predecessor began. At the end every record whose
// add was reported done and whose delete was not begun must be found under
// both keys, and the file must check clean. Prints the counts; exit status 1
// when a record is missing or the check names a problem.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "check.h"
#include "kf.h"

namespace {

constexpr long numbers_per_writer = 80'000;  // keeps key 1 (6 digits) unique for up to 12 writers

// Writer w's record i: key 0 (8 bytes) a letter for the writer and i, key 1
// (6 digits) a number no other writer's record has.
std::string record(int w, long i) {
    char b[64];
    snprintf(b, sizeof b, "W%c%06ld%06ld soak record", 'A' + w, i, w * numbers_per_writer + i);
    return b;
}

struct Note {
    char kind;  // a: add begun, A: add done, d: delete begun, D: delete done
    int writer;
    long index;
};

void tell(int fd, char kind, int w, long i) {
    const Note n{kind, w, i};
    if (write(fd, &n, sizeof n) != sizeof n) _exit(3);
}

void write_on(int w, long start, int fd, unsigned seed) {
    std::mt19937 rng(seed);
    int16_t h = kf_open("soak", 1, 0);
    if (h <= 0) _exit(2);
    std::vector<long> mine;
    char buffer[128];
    for (long i = start; i < numbers_per_writer; i++) {
        const unsigned kind = rng() % 10;
        if (kind < 6 || mine.empty()) {
            const std::string r = record(w, i);
            tell(fd, 'a', w, i);
            if (kf_add(h, r.data(), static_cast<int16_t>(r.size())) != 1) _exit(4);
            tell(fd, 'A', w, i);
            mine.push_back(i);
        } else if (kind < 8) {
            const size_t j = rng() % mine.size();
            const std::string r = record(w, mine[j]);
            if (kf_find(h, buffer, r.substr(0, 8).c_str(), nullptr) <= 0) _exit(5);
            tell(fd, 'd', w, mine[j]);
            if (kf_delete(h, buffer) != 1) _exit(6);
            tell(fd, 'D', w, mine[j]);
            mine[j] = mine.back();
            mine.pop_back();
        } else {
            int16_t n = kf_first(h, buffer);
            for (int s = 0; s < 20 && n > 0; s++) n = kf_next(h, buffer);
        }
    }
    for (;;) pause();  // this writer's numbers ran out: it waits to be killed
}

[[noreturn]] void process(int p, int threads, int processes, long start, int fd, unsigned seed) {
    std::vector<std::thread> others;
    for (int t = 1; t < threads; t++)
        others.emplace_back([=] { write_on(p + t * processes, start, fd, seed + static_cast<unsigned>(t)); });
    write_on(p, start, fd, seed);
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"kf_soak: writers on one keyed file, killed at random; nothing they were told is done may be lost"};
    int seconds = 60, processes = 6, threads = 2;
    unsigned seed = 1234;
    std::string directory = "/var/tmp/kf_soak";
    app.add_option("--seconds", seconds, "how long to run");
    app.add_option("--processes", processes, "writer processes")->check(CLI::Range(1, 12));
    app.add_option("--threads", threads, "threads per process, each on a handle of its own")->check(CLI::Range(1, 12));
    app.add_option("--seed", seed, "seed of the kills and of the writers' choices");
    app.add_option("--dir", directory, "working directory (emptied)");
    CLI11_PARSE(app, argc, argv);
    if (processes * threads > 12) {
        fprintf(stderr, "kf_soak: at most 12 writers (processes x threads)\n");
        return 2;
    }
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);
    printf("kf_soak: seed %u, %d s, %d processes x %d threads\n", seed, seconds, processes, threads);
    std::mt19937 rng(seed);
    const int16_t keys[] = {KF_ASCII, 8, 0, -1, KF_NUMERIC, 6, 8, -1};
    if (kf_create("soak", 0, 2, keys) != 1) return 2;

    std::vector<std::array<int, 2>> pipes(static_cast<size_t>(processes));
    std::vector<pid_t> pids(static_cast<size_t>(processes));
    std::vector<long> next(static_cast<size_t>(processes), 0);
    std::set<std::pair<int, long>> live, in_flight;
    for (auto& p : pipes) {
        if (pipe(p.data()) != 0) return 2;
        fcntl(p[0], F_SETFL, O_NONBLOCK);
    }
    auto start = [&](int p) {
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            for (auto& q : pipes) close(q[0]);
            process(p, threads, processes, next[static_cast<size_t>(p)], pipes[static_cast<size_t>(p)][1], rng());
        }
        pids[static_cast<size_t>(p)] = pid;
    };
    auto drain = [&](int p) {
        Note n;
        while (read(pipes[static_cast<size_t>(p)][0], &n, sizeof n) == sizeof n) {
            const auto key = std::make_pair(n.writer, n.index);
            if (n.kind == 'a' || n.kind == 'd') in_flight.insert(key);
            if (n.kind == 'a') next[static_cast<size_t>(p)] = std::max(next[static_cast<size_t>(p)], n.index + 1);
            if (n.kind == 'A') live.insert(key);
            if (n.kind == 'D') live.erase(key);
            if (n.kind == 'A' || n.kind == 'D') in_flight.erase(key);
        }
    };
    for (int p = 0; p < processes; p++) start(p);
    long kills = 0;
    const auto began = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - began < std::chrono::seconds(seconds)) {
        usleep(20'000 + rng() % 80'000);
        const int p = static_cast<int>(rng() % static_cast<unsigned>(processes));
        kill(pids[static_cast<size_t>(p)], SIGKILL);
        int status = 0;
        waitpid(pids[static_cast<size_t>(p)], &status, 0);
        if (!WIFSIGNALED(status)) {
            printf("writer process %d ended by itself (status %d): a call failed\n", p, status);
            return 1;
        }
        kills++;
        for (int q = 0; q < processes; q++) drain(q);
        start(p);
    }
    for (int p = 0; p < processes; p++) {
        kill(pids[static_cast<size_t>(p)], SIGKILL);
        waitpid(pids[static_cast<size_t>(p)], nullptr, 0);
        drain(p);
    }

    int16_t h = kf_open("soak", 0, 0);
    char buffer[128];
    long found = 0, missing = 0, unsure = 0;
    for (const auto& [w, i] : live) {
        if (in_flight.count({w, i})) {
            unsure++;  // its delete began: either answer is right
            continue;
        }
        const std::string r = record(w, i);
        kf_select_key(h, 0);
        const bool by_name = kf_find(h, buffer, r.substr(0, 8).c_str(), nullptr) > 0;
        kf_select_key(h, 1);
        const bool by_number = kf_find(h, buffer, r.substr(8, 6).c_str(), nullptr) > 0;
        (by_name && by_number ? found : missing)++;
    }
    kf_close(h);
    const auto problems = kfcheck::check_file("soak.fil");
    printf("%ld kills; %zu records reported added and not deleted: %ld found under both keys, %ld missing, "
           "%ld with a delete in progress; the check names %zu problems\n",
           kills, live.size(), found, missing, unsure, problems.size());
    for (size_t k = 0; k < problems.size() && k < 5; k++)
        printf("  at %lld: %s\n", static_cast<long long>(problems[k].position), problems[k].what.c_str());
    return missing || !problems.empty() ? 1 : 0;
}
