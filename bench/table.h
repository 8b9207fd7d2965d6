// table.h - printing the benchmark's results as one table per record count:
// operations per second for each engine, our ratio to each peer, file sizes.
#ifndef ORVANEL_BENCH_TABLE_H
#define ORVANEL_BENCH_TABLE_H

#include <cstdio>
#include <string>
#include <vector>

#include "rows.h"

namespace bench {

struct EngineColumn {
    std::string name;
    StoreResult result;
};

// The first column is ours; ratios are ours divided by each other column.
void print_table(std::FILE* out, const std::string& title, const std::vector<EngineColumn>& columns);

}  // namespace bench

#endif
