// kf_vtab_test.cpp - the kf_vtab extension loaded into SQLite: rows in each
// key's order as the engine walks it, point queries, ranges and LIKE
// prefixes answered as a scan of the whole table answers them, both the
// virtual table and the table-valued function, and the extension loaded by
// the sqlite3 shell and by Python as a user loads it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kf.h"
#include "kfsql/folded_key.h"
#include "kfcopy/key_definitions.h"
#include "sample_files.h"
#include "shell_run.h"

namespace {

namespace fs = std::filesystem;
using kfsql_test::run;

// Runs SQL against a keyed file made afresh for each test and holds the answers to two independent
// sources: the engine's own walk of the same file, and counts worked out in C++ from the ordered
// key list. The fixture writes and closes the file before SQLite opens it, then loads the
// extension and declares the table, so each test starts with a ready connection. Records are
// compared by position, which both sides can print as decimal text. Query plans are read as well,
// because a right answer alone would not show that the index was used.
constexpr unsigned seed = 20270105;

class KfVtab : public ::testing::Test {
protected:
    // The steps depend on each other in this order, and a fatal failure in any of them keeps the
    // test body from running, though TearDown still runs.
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kfvtab-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        file_ = dir_ + "/SAMPLE.fil";
        std::printf("seed %u\n", seed);
        // 400 is the number of tries, not of records: a record is refused when any of its four
        // keys is already taken. The check below keeps enough of them for the tests that sample
        // every 17th key.
        added_ = kfsql_test::make_sample_file(file_, 400, seed);
        ASSERT_GT(added_.size(), 100u);
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        ASSERT_EQ(sqlite3_enable_load_extension(db_, 1), SQLITE_OK);
        char* error = nullptr;
        ASSERT_EQ(sqlite3_load_extension(db_, KF_VTAB_MODULE, nullptr, &error), SQLITE_OK) << error;
        exec("CREATE VIRTUAL TABLE sample USING kf('" + file_ + "')");
    }
    // Also runs after a SetUp that stopped early; db_ is then still null, which sqlite3_close
    // accepts as nothing to do.
    void TearDown() override {
        sqlite3_close(db_);
        fs::remove_all(dir_);
    }

    void exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << error;
    }

    // The first column of every row, as text, with one text bound to ?.
    std::vector<std::string> column(const std::string& sql, const std::string* value = nullptr) {
        std::vector<std::string> rows;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        if (statement == nullptr) return rows;
        // The length is passed explicitly and SQLITE_TRANSIENT makes SQLite take its own copy, so
        // the caller's string need not outlive the call.
        if (value != nullptr) sqlite3_bind_text(statement, 1, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            // The text is fetched before its byte count, since fetching may convert the value and
            // change its length. An SQL NULL becomes the word NULL, and integers become decimal
            // text.
            rows.emplace_back(text == nullptr ? "NULL" : std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, 0))));
        }
        EXPECT_EQ(step, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db_);
        // An unfinalized statement would make sqlite3_close refuse with SQLITE_BUSY, so the
        // helpers finalize before they return.
        sqlite3_finalize(statement);
        return rows;
    }

    // Joins the detail column (index 3) of each plan row. SQLite reports a sort of its own there
    // as a temporary B-tree for ORDER BY, and an indexed virtual table scan as VIRTUAL TABLE
    // INDEX.
    std::string plan(const std::string& sql) {
        std::string text;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &statement, nullptr), SQLITE_OK);
        while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
            text += reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
            text += "; ";
        }
        sqlite3_finalize(statement);
        return text;
    }

    // Each key's positions in the engine's order.
    std::vector<std::string> engine_order(int16_t key) {
        std::vector<std::string> positions;
        const int16_t f = kf_open(file_.c_str(), 0, key);
        EXPECT_NE(f, 0);
        std::vector<char> buffer(33000);
        for (int n = kf_first(f, buffer.data()); n > 0; n = kf_next(f, buffer.data())) {
            // Handles count from 1 while the table counts from 0. The position is read right after
            // each step because the next one moves it.
            positions.push_back(std::to_string(handle_table[f - 1]->record_position));
        }
        kf_close(f);
        return positions;
    }

    std::string dir_, file_;
    // Keyed records in the order they were added, not in key order; the unkeyed record and the
    // continuations are left out.
    std::vector<std::string> added_;
    sqlite3* db_ = nullptr;
};

TEST_F(KfVtab, EveryKeyOrdersAsTheEngineWalks) {
    for (int16_t k = 0; k < 4; ++k) {
        const std::string key = "key" + std::to_string(k);
        const auto expected = engine_order(k);
        // Equal sizes show that each key's index holds the added records and neither the unkeyed
        // record nor the continuations.
        ASSERT_EQ(expected.size(), added_.size());
        EXPECT_EQ(column("SELECT position FROM sample ORDER BY " + key), expected) << key;
        EXPECT_EQ(column("SELECT position FROM kf(?) ORDER BY " + key, &file_), expected) << key;
        EXPECT_EQ(plan("SELECT position FROM sample ORDER BY " + key).find("ORDER BY"), std::string::npos)
            << "SQLite sorted " << key << " again";
        // The folded keys themselves come in SQLite's own order of text,
        // each once: they tell records apart exactly as the engine does.
        auto keys = column("SELECT " + key + " FROM sample ORDER BY " + key);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << key;
        EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << key;
    }
}

TEST_F(KfVtab, PointRangeAndPrefixQueriesAnswerAsAScanDoes) {
    for (int16_t k = 0; k < 4; ++k) {
        const std::string key = "key" + std::to_string(k);
        // Keys are distinct and ascending, so an index in this list gives the expected counts.
        // With 300 keys and i = 17, 282 lie above all[17] and 18 lie at or below it.
        const auto all = column("SELECT " + key + " FROM sample ORDER BY " + key);
        const std::string point = "SELECT position FROM sample WHERE " + key + " = ?";
        EXPECT_NE(plan(point).find("VIRTUAL TABLE INDEX"), std::string::npos);
        for (size_t i = 0; i < all.size(); i += 17) {
            EXPECT_EQ(column(point, &all[i]).size(), 1u) << key << " " << all[i];
            EXPECT_EQ(column("SELECT count(*) FROM sample WHERE " + key + " > ?", &all[i]),
                      std::vector<std::string>{std::to_string(all.size() - i - 1)});
            EXPECT_EQ(column("SELECT count(*) FROM sample WHERE " + key + " <= ?", &all[i]),
                      std::vector<std::string>{std::to_string(i + 1)});
            // Both bounds at once: the rows between two keys, in order.
            const size_t j = std::min(all.size() - 1, i + 40);
            // The half-open range from i to j holds j - i rows, 40 in the middle of the list. With
            // 300 keys and i = 289, j is held at 299 and 10 rows remain; when i is the last key,
            // both bounds are equal and the range is empty.
            sqlite3_stmt* between = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db_, ("SELECT " + key + " FROM sample WHERE " + key + " >= ?1 AND " + key +
                                               " < ?2 ORDER BY " + key).c_str(), -1, &between, nullptr), SQLITE_OK);
            sqlite3_bind_text(between, 1, all[i].data(), static_cast<int>(all[i].size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(between, 2, all[j].data(), static_cast<int>(all[j].size()), SQLITE_TRANSIENT);
            std::vector<std::string> got;
            while (sqlite3_step(between) == SQLITE_ROW) {
                got.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(between, 0)),
                                 static_cast<size_t>(sqlite3_column_bytes(between, 0)));
            }
            sqlite3_finalize(between);
            EXPECT_EQ(got, std::vector<std::string>(all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(j)));
            const std::string prefix = all[i].substr(0, 2);
            // LIKE ignores the case of ASCII letters, as sqlite3_strlike does, so on the ASCII key
            // the prefix "AB" also matches keys that begin with "ab", which lie elsewhere in the
            // order. No sample key holds % or _, so the prefix matches literally.
            const long expected = std::count_if(all.begin(), all.end(), [&](const std::string& v) {
                return sqlite3_strlike((prefix + "%").c_str(), v.c_str(), 0) == 0;
            });
            const std::string pattern = prefix + "%";
            EXPECT_EQ(column("SELECT count(*) FROM sample WHERE " + key + " LIKE ?", &pattern),
                      std::vector<std::string>{std::to_string(expected)}) << key << " " << pattern;
        }
        // Values that are no folded key: lower case, an ignored byte.
        const std::string lower = "smith", dash = "A-";
        // Key 3 keeps lower case, so "smith" could be a key there; it finds nothing because the
        // sample alphabet has no s.
        EXPECT_EQ(column("SELECT count(*) FROM sample WHERE " + key + " = ?", &lower), std::vector<std::string>{"0"});
        // The unary plus keeps SQLite from handing the comparison to the index, so the right side
        // tests each row by itself.
        EXPECT_EQ(column("SELECT count(*) FROM sample WHERE " + key + " >= ?", &lower),
                  column("SELECT count(*) FROM sample WHERE +" + key + " >= ?", &lower));
        // The bound must be compared as given, not folded first. On key 0 the dash folds to byte
        // 2, and a bound of "A" with byte 2 would lose keys that begin with "A" and a space,
        // though a space sorts before a dash.
        EXPECT_EQ(column("SELECT count(*) FROM sample WHERE " + key + " < ?", &dash),
                  column("SELECT count(*) FROM sample WHERE +" + key + " < ?", &dash));
    }
}

TEST_F(KfVtab, ColumnsHoldTheRecordItsChainAndItsFile) {
    // The first try meets an empty file and cannot be refused, and its index 0 divides by both 11
    // and 7, so this record is locked and has a continuation.
    const std::string first = added_.front();
    const std::string folded = kfsql::folded_key(first, {KF_ALPHABETIC, {{6, 0}}});
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT data, chain, status FROM sample WHERE key0 = ?", -1, &statement, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(statement, 1, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    // Read as a blob with its length, because record data may hold zero bytes and bytes above 127.
    const std::string record(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                             static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
    EXPECT_EQ(record, first);
    EXPECT_NE(sqlite3_column_type(statement, 1), SQLITE_NULL);  // the first record has a continuation
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)), "locked");
    sqlite3_finalize(statement);
    // Reading chains on the way keeps the walk in order.
    EXPECT_EQ(column("SELECT position FROM (SELECT position, chain FROM sample ORDER BY key2)"), engine_order(2));
    // The function form has ten key columns; beyond the file's keys, NULL.
    EXPECT_EQ(column("SELECT count(key4) FROM kf(?)", &file_), std::vector<std::string>{"0"});
    char* error = nullptr;
    EXPECT_NE(sqlite3_exec(db_, "SELECT * FROM kf('/nonexistent/NONE.fil')", nullptr, nullptr, &error), SQLITE_OK);
    EXPECT_NE(std::string(error == nullptr ? "" : error).find("NONE.fil"), std::string::npos);
    sqlite3_free(error);
}

// The shell and Python load the extension as users do; a build with the
// sanitizers makes an extension that needs their runtime in the program.

TEST_F(KfVtab, TheShellAndPythonLoadIt) {
#ifdef KF_VTAB_SANITIZED
    GTEST_SKIP() << "built with the sanitizers: the extension needs their runtime, which the sqlite3 shell and "
                    "python3 lack (the clang build runs this test)";
#endif
    // SQLite adds the platform's suffix itself when the bare name does not open, so the module is
    // named here as a user would type it.
    const std::string module = fs::path(KF_VTAB_MODULE).replace_extension("").string();
    const std::string count = std::to_string(added_.size());
    // A missing shell is only reported, not skipped, since a skip would leave the test before
    // Python is tried.
    if (system("command -v sqlite3 >/dev/null 2>&1") != 0) {
        std::printf("no sqlite3 shell: not tried\n");
    } else {
        // Standard error is part of the output, so a warning or a load error also breaks the
        // comparison with the bare count.
        EXPECT_EQ(run("sqlite3 :memory: -cmd '.load \"" + module + "\"' \"SELECT count(*) FROM kf('" + file_ + "')\""),
                  count + "\n");
    }
    // A Python built without loadable extensions (some builds of its own
    // leave them out) cannot load any: Debian's can.
    std::string python;
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
        // Where loadable extensions were left out, the method is missing from the class, so merely
        // naming it ends Python with a nonzero status.
        const std::string probe = std::string(candidate) +
                                  " -c 'import sqlite3; sqlite3.Connection.enable_load_extension' >/dev/null 2>&1";
        if (system(probe.c_str()) == 0) {
            python = candidate;
            break;
        }
    }
    if (python.empty()) GTEST_SKIP() << "no python3 whose sqlite3 module loads extensions";
    // The shell's double quotes enclose the program, so the Python code uses single quotes only;
    // the file name goes in as a bound parameter.
    EXPECT_EQ(run(python + " -c \"import sqlite3; db = sqlite3.connect(':memory:'); db.enable_load_extension(True); "
                  "db.load_extension('" + module + "'); print(db.execute('SELECT count(*) FROM kf(?) WHERE key0 >= ?', "
                  "('" + file_ + "', '')).fetchone()[0])\""),
              count + "\n");
}

}  // namespace
