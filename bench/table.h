// table.h - printing the benchmark's results as one table per record count:
// for each engine the median of its operations per second over the repeats,
// our ratio to each peer (the median of the ratios taken within each run,
// with their range), file sizes, and what each engine's writes guarantee.
#ifndef ORVANEL_BENCH_TABLE_H
#define ORVANEL_BENCH_TABLE_H

#include <cstdio>
#include <string>
#include <vector>

#include "rows.h"

namespace bench {

struct EngineColumn {
    std::string name;
    std::string classes;  // durability and atomicity of its writes
    StoreResult result;
};

// runs[r] holds one repeat's columns, in the same engine order in every
// repeat; the first column is ours; ratios are ours divided by each other
// column, above 1 when ours is faster.
void print_table(std::FILE* out, const std::string& title, const std::vector<std::vector<EngineColumn>>& runs);

}  // namespace bench

#endif
