// two_processes.h - the rows of two processes using one of our files at
// once: finds in one while the other adds, each also measured alone.
#ifndef ORVANEL_BENCH_TWO_PROCESSES_H
#define ORVANEL_BENCH_TWO_PROCESSES_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "workload.h"

namespace bench {

struct TwoProcessResult {
    double finds_alone = 0, finds_beside_adds = 0;
    double adds_alone = 0, adds_beside_finds = 0;
    int64_t wrong = 0;
};

// The finder runs in this process (on `cpu` when it is not negative), the
// adder in a child (on cpu + 1).
TwoProcessResult run_two_processes(const Workload& w, const std::string& directory, int cpu);
void print_two_processes(std::FILE* out, size_t records, const TwoProcessResult& r);

}  // namespace bench

#endif
