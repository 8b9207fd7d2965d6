// rows.h - the benchmark's rows: each a piece of the workload run on one
// store and timed, with the durability class it belongs to.
#ifndef ORVANEL_BENCH_ROWS_H
#define ORVANEL_BENCH_ROWS_H

#include <map>
#include <string>
#include <vector>

#include "store.h"
#include "workload.h"

namespace bench {

struct RowInfo {
    std::string id;          // as given on the command line
    std::string label;
    std::string durability;  // what a completed row guarantees on disk
    std::string unit;        // what one operation is
};

// Every row, in the order they run.
const std::vector<RowInfo>& all_rows();

struct Measurement {
    double ops_per_second = 0;
    int64_t wrong = 0;       // operations whose answer was not the expected one
    bool ran = false;
};

struct StoreResult {
    std::map<std::string, Measurement> rows;
    int64_t add_file_size = 0;      // right after the bulk add
    int64_t file_size = 0;          // after the main rows
    int64_t durable_file_size = 0;  // after the durable-add row
    double resident_after_eviction = -1;  // fraction of the files' pages, before the cold row
};

// How the cold row empties the page cache of a store's files: each file
// written back and dropped (posix_fadvise), or, where the benchmark may,
// the whole page cache dropped (/proc/sys/vm/drop_caches) after that.
enum class Eviction { per_file, whole_cache };

// Runs the selected rows but "durable" on store, in a directory of its own
// under directory. They share one store, filled by "add" (which always runs
// and is read back after a reopen). The cold row does the first cold_finds
// finds after the store's files were written back and dropped from the page
// cache.
StoreResult run_rows(Store& store, const Workload& workload, const std::vector<std::string>& selected,
                     const std::string& directory, size_t cold_finds, Eviction eviction);

// Whether this process may drop the whole page cache.
bool may_drop_whole_cache();

// The "durable" row: each store, fresh, adds the records one durable add at
// a time, the stores taking turns. Fills in the row and the file size.
void run_durable_row(const std::vector<Store*>& stores, const std::vector<Record>& records,
                     const std::string& directory, std::vector<StoreResult*>& results);

}  // namespace bench

#endif
