// two_processes.h - the rows of two processes using one store at once:
// finds in one while the other adds, each also measured alone, for every
// engine that lets two processes share a store.
#ifndef ORVANEL_BENCH_TWO_PROCESSES_H
#define ORVANEL_BENCH_TWO_PROCESSES_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store.h"
#include "workload.h"

namespace bench {

struct TwoProcessResult {
    std::string engine;
    bool shared = false;  // false: the engine cannot share a store between processes
    double finds_alone = 0, finds_beside_adds = 0;
    double adds_alone = 0, adds_beside_finds = 0;
    int64_t wrong = 0;
};

// The finder runs in this process (on `cpu` when it is not negative), the
// adder in a child (on cpu + 1). make_store makes a fresh store object of
// the engine: one for each process, as two programs would have.
TwoProcessResult run_two_processes(const std::function<std::unique_ptr<Store>()>& make_store, const Workload& w,
                                   const std::string& directory, int cpu);
void print_two_processes(std::FILE* out, size_t records, const std::vector<TwoProcessResult>& results);

}  // namespace bench

#endif
