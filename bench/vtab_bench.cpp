// vtab_bench.cpp - point queries on a keyed file through SQLite and the
// kf_vtab extension, against kf_find called directly: what SQL costs on
// top of the one find a point query makes.
//
//   kf_vtab_bench [--records 100000] [--queries 200000] [--dir DIRECTORY] [--seed S]
//
// The file holds the benchmark's records (workload.h: key 0 the name,
// ALPHANUMERIC, key 1 the number); every query is a name that is stored,
// in a random order, and every answer is checked. Three rows:
//   kf_find          the engine's own call
//   sqlite_vtab      a prepared SELECT ... WHERE key0 = ? on the virtual table
//   sqlite_function  the same through the table-valued function kf(?)
//   sqlite_no_table  a statement that binds the name and reads no table: what
//                    a SQLite step costs by itself, so that the difference
//                    to kf_find shows what the virtual table adds
// Exit status 1 when an answer is wrong.
#include <sqlite3.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kf.h"
#include "workload.h"

#ifndef KF_VTAB_MODULE
#error "KF_VTAB_MODULE must name the kf_vtab extension"
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
    double seconds = 0;
    size_t found = 0;
};

Result time_engine(const std::string& file, const bench::Workload& w, size_t queries) {
    const int16_t f = kf_open(file.c_str(), 0, 0);
    std::vector<char> buffer(33000);
    Result r;
    const auto start = Clock::now();
    for (size_t i = 0; i < queries; ++i) {
        const std::string name(w.records[w.find_order[i % w.find_order.size()]].name());
        if (kf_find(f, buffer.data(), name.c_str(), nullptr) == static_cast<int16_t>(bench::record_size)) ++r.found;
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    kf_close(f);
    return r;
}

Result time_sqlite(sqlite3* db, const std::string& sql, const std::string& file, const bench::Workload& w,
                   size_t queries) {
    sqlite3_stmt* statement = nullptr;
    Result r;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db));
        return r;
    }
    const bool with_file = sqlite3_bind_parameter_count(statement) == 2;
    if (with_file) sqlite3_bind_text(statement, 1, file.c_str(), -1, SQLITE_TRANSIENT);
    const int key_parameter = with_file ? 2 : 1;
    const auto start = Clock::now();
    for (size_t i = 0; i < queries; ++i) {
        const std::string_view name = w.records[w.find_order[i % w.find_order.size()]].name();
        sqlite3_bind_text(statement, key_parameter, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == bench::record_size) ++r.found;
        sqlite3_reset(statement);
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_finalize(statement);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    size_t records = 100'000, queries = 200'000;
    std::string directory = "/var/tmp/kf_vtab_bench";
    uint64_t seed = 20270105;
    CLI::App app{"kf_vtab_bench: point queries through SQLite's kf_vtab against kf_find"};
    app.add_option("--records,-n", records, "records in the file")->check(CLI::PositiveNumber);
    app.add_option("--queries,-q", queries, "point queries of each row")->check(CLI::PositiveNumber);
    app.add_option("--dir", directory, "the folder for the file");
    app.add_option("--seed", seed, "the workload's seed");
    CLI11_PARSE(app, argc, argv);

    std::filesystem::create_directories(directory);
    const std::string file = directory + "/vtab" + std::to_string(getpid()) + ".fil";
    std::printf("kf_vtab_bench: %zu records, %zu queries a row, seed %llu\n", records, queries,
                static_cast<unsigned long long>(seed));
    const bench::Workload w = bench::make_workload(records, 0, 0, seed);
    const int16_t keys[] = {ALPHANUMERIC, static_cast<int16_t>(bench::name_size), 0, -1,
                            NUMERIC, static_cast<int16_t>(bench::number_size), static_cast<int16_t>(bench::number_offset), -1};
    if (kf_create(file.c_str(), 0, 2, keys) != 1) return 2;
    const int16_t f = kf_open(file.c_str(), 1, 0);
    for (const bench::Record& r : w.records) kf_add(f, r.bytes.data(), static_cast<int16_t>(bench::record_size));
    kf_close(f);

    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_enable_load_extension(db, 1);
    char* error = nullptr;
    if (sqlite3_load_extension(db, KF_VTAB_MODULE, nullptr, &error) != SQLITE_OK ||
        sqlite3_exec(db, ("CREATE VIRTUAL TABLE t USING kf('" + file + "')").c_str(), nullptr, nullptr, &error) !=
            SQLITE_OK) {
        std::fprintf(stderr, "kf_vtab_bench: %s\n", error != nullptr ? error : "cannot load kf_vtab");
        return 2;
    }

    struct Row {
        const char* name;
        Result result;
    };
    const Row rows[] = {
        {"kf_find", time_engine(file, w, queries)},
        {"sqlite_vtab", time_sqlite(db, "SELECT length(data) FROM t WHERE key0 = ?", file, w, queries)},
        {"sqlite_function", time_sqlite(db, "SELECT length(data) FROM kf(?) WHERE key0 = ?", file, w, queries)},
        {"sqlite_no_table", time_sqlite(db, "SELECT 60 WHERE ? IS NOT NULL", file, w, queries)},
    };
    sqlite3_close(db);
    std::filesystem::remove(file);

    const double engine_rate = queries / rows[0].result.seconds;
    std::printf("%-16s %14s %10s %10s\n", "row", "queries/s", "us/query", "vs kf_find");
    bool right = true;
    for (const Row& row : rows) {
        const double rate = queries / row.result.seconds;
        const bool all = row.result.found == queries;
        right = right && all;
        std::printf("%-16s %14.0f %10.2f %10.2f%s\n", row.name, rate, 1e6 / rate, rate / engine_rate,
                    all ? "" : "  WRONG");
    }
    return right ? 0 : 1;
}
