// kf_bench.cpp - the engine's benchmark: the same workload on our keyed-file
// engine, on SQLite, LMDB, Berkeley DB and tkrzw, in one run, printed as a
// table.
//
//   kf_bench [--records 100000,1000000,10000000] [--rows add,find0,...]
//            [--engines ours,sqlite,sqlite_rowid,sqlite_nojournal,lmdb,lmdb_writemap,lmdb_nosync,bdb,tkrzw_tree,tkrzw_baby]
//            [--repeats 3] [--durable-records 1000] [--cold-finds 2000] [--dir DIRECTORY] [--cpu N] [--seed S]
//            [--cluster]
//
// Each repeat runs every engine on a fresh store, in an order that turns
// from one repeat to the next, so that no engine always runs first (or
// last, on a warmer or more loaded machine); ratios are taken within a
// repeat and their median printed.
//
// Every answer of every engine is checked; a wrong one shows as WRONG in the
// table (and takes no part in a ratio). Exit status 1 when our engine gave
// a wrong answer; a peer's are listed on the standard error.
#include <sched.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "rows.h"
#include "store.h"
#include "table.h"
#include "two_processes.h"
#include "workload.h"

namespace {

// Carries the settings from the command line to the rest of the run: main lets CLI11 overwrite the
// defaults below, then only reads them, apart from putting "ours" at the head of engines. For each
// record count main builds one workload and, through make_store, one store per engine. It runs the
// rows repeat by repeat into columns kept in the order of engines, and prints the table from all
// repeats. The two-process runs come after that table, on stores of their own. Column 0 being our
// engine is what the exit status rests on.
struct Options {
    std::vector<size_t> records{100'000, 1'000'000};
    // Empty means every row: run_rows and main's own tests for "durable" and "two" all read it
    // that way.
    std::vector<std::string> rows;
    std::vector<std::string> engines{"ours",          "sqlite", "sqlite_rowid",      "sqlite_nojournal", "lmdb",
                                     "lmdb_writemap", "lmdb_nosync", "bdb", "tkrzw_tree",       "tkrzw_baby"};
    size_t repeats = 3;
    size_t durable_records = 1000;
    size_t cold_finds = 2000;
    size_t prefixes = 1000;
    size_t ranges = 100'000;
    std::string directory = "/var/tmp/kf_bench";
    int64_t sqlite_cache_mib = 256;
    // Negative means not pinned. The value also goes to run_two_processes.
    int cpu = -1;
    bool drop_caches = false;
    uint64_t seed = 20240601;
    bool cluster = false;
};

// The ids --engines accepts. Each has its branch in make_store, and that check keeps the null
// return there out of reach, which matters because main uses the stores without testing for null.
// A new engine needs both places.
const std::vector<std::string> engine_ids = {"ours",          "sqlite",      "sqlite_rowid", "sqlite_nojournal",
                                             "lmdb",          "lmdb_writemap", "lmdb_nosync", "bdb",
                                             "tkrzw_tree",    "tkrzw_baby"};

// The page cache of the engines that have one of a set size: the budget
// asked for, and at least as large as the largest of their files (Berkeley
// DB's, about 190 bytes a record of 60), so that at 10M no peer is held to
// a cache smaller than its file.
int64_t cache_bytes(const Options& o, size_t records) {
    // At 200 bytes a record, 1,000,000 records give 200,000,000 bytes, still under the default 256
    // MiB (268,435,456), so the budget wins. 10,000,000 records give 2,000,000,000 bytes, which
    // main prints as 1907 MiB. The estimate takes over from about 1.34 million records.
    const int64_t file_estimate = static_cast<int64_t>(records) * 200;
    return std::max(o.sqlite_cache_mib << 20, file_estimate);
}

// Only the SQLite, Berkeley DB and tkrzw branches receive the cache size, and only ours receives
// the cluster flag.
std::unique_ptr<bench::Store> make_store(const std::string& engine, const Options& o, size_t records) {
    const int64_t cache = cache_bytes(o, records);
    if (engine == "ours") return bench::make_our_store(o.cluster);
    if (engine == "sqlite") return bench::make_sqlite_store(cache, true);
    if (engine == "sqlite_rowid") return bench::make_sqlite_store(cache, false);
    if (engine == "sqlite_nojournal") return bench::make_sqlite_store(cache, true, true);
    if (engine == "lmdb") return bench::make_lmdb_store(bench::LmdbMode::plain);
    if (engine == "lmdb_writemap") return bench::make_lmdb_store(bench::LmdbMode::writemap);
    if (engine == "lmdb_nosync") return bench::make_lmdb_store(bench::LmdbMode::writemap_sync_after);
    if (engine == "bdb") return bench::make_bdb_store(cache);
    if (engine == "tkrzw_tree") return bench::make_tkrzw_store(true, cache);
    if (engine == "tkrzw_baby") return bench::make_tkrzw_store(false, cache);
    return nullptr;
}

// Pid 0 means the calling thread, and threads or processes it starts later inherit the mask, so
// main calls this before any store exists. A number past the end of cpu_set_t leaves the set
// empty, which the kernel refuses, so it returns false.
bool pin_to_cpu(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    CLI::App app{"kf_bench: the same work on our keyed-file engine, SQLite, LMDB, Berkeley DB and tkrzw"};
    std::vector<std::string> row_ids;
    // Taken from all_rows(), so a row added there is accepted by --rows without a change here.
    for (const bench::RowInfo& r : bench::all_rows()) row_ids.push_back(r.id);
    row_ids.push_back("two");  // two processes on one store, every engine that can: printed after the table
    // The delimiter splits 100000,1000000 into two counts. Values given here replace the default
    // list, they are not added to it.
    app.add_option("--records,-n", o.records, "record counts to run, comma-separated")->delimiter(',');
    app.add_option("--rows,-r", o.rows, "rows to run, comma-separated (default all)")
        ->delimiter(',')
        ->check(CLI::IsMember(row_ids));
    app.add_option("--engines,-e", o.engines, "engines, comma-separated")
        ->delimiter(',')
        ->check(CLI::IsMember(engine_ids));
    // Zero is refused because the table needs at least one repeat to take a median of.
    app.add_option("--repeats", o.repeats, "runs of every row, engines in a turning order; medians are printed")
        ->check(CLI::PositiveNumber);
    app.add_option("--durable-records", o.durable_records, "records of the durable-add row");
    app.add_option("--cold-finds", o.cold_finds, "finds of the cold-cache row, after the files are dropped from the page cache");
    app.add_option("--prefixes", o.prefixes, "prefixes scanned by the prefix row");
    app.add_option("--ranges", o.ranges, "absent names looked up by the find-at-or-after row");
    app.add_option("--dir", o.directory, "working directory on the disk to measure (emptied)");
    app.add_option("--sqlite-cache-mib", o.sqlite_cache_mib,
                   "the page cache of SQLite, Berkeley DB and tkrzw's TreeDBM (at least as large as the file)");
    app.add_flag("--drop-caches", o.drop_caches,
                 "before the cold row, drop the whole page cache (/proc/sys/vm/drop_caches; root only, and felt by "
                 "everything else on the machine) rather than each store's files alone");
    app.add_option("--cpu", o.cpu, "pin the benchmark to this CPU");
    app.add_option("--seed", o.seed, "seed of the workload");
    app.add_flag("--cluster", o.cluster,
                 "lay our file out for reading in key 0's order after the bulk add, before the read rows");
    // Returns from main on --help or a bad argument, before any directory is created.
    CLI11_PARSE(app, argc, argv);

    // Makes "sqlite,lmdb" into "ours,sqlite,lmdb". The loop over wrong answers below takes index 0
    // for our engine, so this must come before the stores are made.
    if (o.engines.empty() || o.engines.front() != "ours") o.engines.insert(o.engines.begin(), "ours");
    if (o.cpu >= 0 && !pin_to_cpu(o.cpu)) {
        std::fprintf(stderr, "kf_bench: cannot pin to CPU %d\n", o.cpu);
        return 1;
    }
    std::filesystem::create_directories(o.directory);
    std::printf("kf_bench: records of %zu bytes, key 0 a name of %zu bytes, key 1 a number of %zu digits\n",
                bench::record_size, bench::name_size, bench::number_size);
    // The text naming the CPU is a temporary string that lives until printf returns, so its
    // c_str() is valid here but must not be kept for later.
    std::printf("directory %s, seed %llu, page cache at least %lld MiB, %s, %zu repeats\n", o.directory.c_str(),
                static_cast<unsigned long long>(o.seed), static_cast<long long>(o.sqlite_cache_mib),
                o.cpu >= 0 ? ("pinned to CPU " + std::to_string(o.cpu)).c_str() : "not pinned", o.repeats);
    if (o.cluster) std::printf("our file laid out in key 0's order after the bulk add (kfutil rebuild --cluster 0)\n");
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("load average at start %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    // When the flag is given without the permission, the run goes on with per-file eviction and
    // says so.
    const bool whole_cache = o.drop_caches && bench::may_drop_whole_cache();
    if (o.drop_caches && !whole_cache) std::printf("--drop-caches: /proc/sys/vm/drop_caches is not writable here\n");
    std::printf("the cold row drops %s (fsync, then posix_fadvise(POSIX_FADV_DONTNEED)%s); it is cold only where "
                "the kernel drops them: the pages still cached are shown under the table\n",
                whole_cache ? "the whole page cache" : "each store's files from the page cache",
                whole_cache ? ", then /proc/sys/vm/drop_caches" : "");
    const bench::Eviction eviction = whole_cache ? bench::Eviction::whole_cache : bench::Eviction::per_file;

    // Cleared only by our engine's wrong answers, in the rows or with two processes.
    bool all_right = true;
    // Made once and shared by all record counts, so the durable row does the same work whatever
    // the size of the main workload.
    const std::vector<bench::Record> durable = bench::make_extra_records(o.durable_records, o.seed + 1);
    for (size_t count : o.records) {
        // Shared by every engine and repeat of this count, so they all answer the same questions.
        const bench::Workload w = bench::make_workload(count, o.prefixes, o.ranges, o.seed);
        std::printf("%zu records: the page cache of SQLite, Berkeley DB and TreeDBM is %lld MiB\n", count,
                    static_cast<long long>(cache_bytes(o, count) >> 20));
        // The objects last through all repeats of this count. The files do not: run_rows creates
        // them at its start, then closes the store and removes its directory at the end.
        std::vector<std::unique_ptr<bench::Store>> stores;
        for (const std::string& engine : o.engines) stores.push_back(make_store(engine, o, count));
        // Indexed by repeat, then by engine in the order of o.engines, whatever order the engines
        // ran in.
        std::vector<std::vector<bench::EngineColumn>> runs;
        try {
            for (size_t repeat = 0; repeat < o.repeats; ++repeat) {
                std::vector<bench::EngineColumn> columns;
                for (const auto& store : stores) columns.push_back({store->name(), store->classes(), {}});
                // Repeat r starts at engine r and, on odd repeats, goes the other way round.
                std::vector<size_t> order;
                for (size_t k = 0; k < stores.size(); ++k) {
                    // With four engines, repeat 0 runs 0 1 2 3, repeat 1 runs 1 0 3 2 and repeat 2
                    // runs 2 3 0 1. On odd repeats step goes from the number of stores down to 1,
                    // so the unsigned subtraction cannot wrap.
                    const size_t step = repeat % 2 == 0 ? k : stores.size() - k;
                    order.push_back((repeat + step) % stores.size());
                }
                for (size_t i : order) {
                    columns[i].result = bench::run_rows(*stores[i], w, o.rows, o.directory, o.cold_finds, eviction);
                }
                // run_rows leaves this row out, because here the engines must take turns within
                // the row and so all be passed at once.
                const bool durable_wanted =
                    o.rows.empty() || std::find(o.rows.begin(), o.rows.end(), "durable") != o.rows.end();
                if (durable_wanted && !durable.empty()) {
                    // The two vectors run in parallel: run_durable_row writes the outcome of
                    // all[s] through results[s]. Those pointers lead into columns, which must not
                    // grow or be moved away until the call returns.
                    std::vector<bench::Store*> all;
                    std::vector<bench::StoreResult*> results;
                    for (size_t i : order) {
                        all.push_back(stores[i].get());
                        results.push_back(&columns[i].result);
                    }
                    bench::run_durable_row(all, durable, o.directory, results);
                }
                runs.push_back(std::move(columns));
                // Progress goes to the standard error, so that a redirected standard output holds
                // the report alone.
                std::fprintf(stderr, "kf_bench: %zu records, repeat %zu of %zu done\n", count, repeat + 1, o.repeats);
            }
        } catch (const std::exception& e) {
            // A failure in any engine ends the whole run and loses this count's repeats. Tables of
            // earlier counts are already out.
            std::fprintf(stderr, "kf_bench: %s\n", e.what());
            return 1;
        }
        for (const auto& run : runs) {
            for (size_t i = 0; i < run.size(); ++i) {
                // The add, rewrite and delete rows count their own failures plus those of the read
                // back after a reopen, so one record can count twice. The storage row counts at
                // most 1 for its whole scan.
                for (const auto& [id, m] : run[i].result.rows) {
                    if (m.wrong == 0) continue;
                    if (i == 0) all_right = false;
                    std::fprintf(stderr, "kf_bench: %s gave %lld wrong answers in row %s (%zu records)\n",
                                 run[i].name.c_str(), static_cast<long long>(m.wrong), id.c_str(), count);
                }
            }
        }
        bench::print_table(stdout,
                           std::to_string(count) + " records, median of " + std::to_string(o.repeats) +
                               " repeats (durable row: " + std::to_string(o.durable_records) +
                               " records, each engine in a store of its own, taking turns)",
                           runs);
        // Sends each table out as soon as it is done, even into a pipe or file, where output would
        // otherwise wait in the buffer.
        std::fflush(stdout);
        // Runs once per record count, outside the repeats, so these figures are not medians.
        if (o.rows.empty() || std::find(o.rows.begin(), o.rows.end(), "two") != o.rows.end()) {
            std::vector<bench::TwoProcessResult> two;
            try {
                for (const std::string& engine : o.engines) {
                    // Passes a way to make stores, not one of those used above. The lambda refers
                    // to this loop's engine, so it is good only during the call.
                    two.push_back(bench::run_two_processes([&] { return make_store(engine, o, count); }, w,
                                                           o.directory, o.cpu));
                    if (two.back().wrong == 0) continue;
                    // Our engine is told by its id here, not by a column index as above.
                    if (engine == "ours") all_right = false;
                    std::fprintf(stderr, "kf_bench: %s gave %lld wrong answers with two processes\n",
                                 two.back().engine.c_str(), static_cast<long long>(two.back().wrong));
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "kf_bench: %s\n", e.what());
                return 1;
            }
            bench::print_two_processes(stdout, count, two);
        }
    }
    // A peer's wrong answers leave the status at 0.
    return all_right ? 0 : 1;
}
