// postgres_test.cpp - the PostgreSQL form of export and import against a
// real server of the test's own: the tables made straight through libpq
// and by the script psql runs, each key column ordered as the engine
// orders the key, the unique indexes refusing what the engine refuses, and
// the records, their states and chains coming back byte for byte; names
// that need quoting, an existing table and a server that cannot be reached.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kf.h"
#include "kfsql/tests/file_snapshot.h"
#include "kfsql/tests/sample_files.h"
#include "kfsql/tests/shell_run.h"
#include "postgres_server.h"
#include "run_kfutil.h"

namespace {

namespace fs = std::filesystem;
using kfsql_test::run;
using kfsql_test::snapshot;
using kfutil_run::kfutil;

constexpr unsigned seed = 15;


// Each key's positions in the engine's order, one a line.
std::string engine_order(const std::string& name, int16_t key) {
    std::string positions;
    const int16_t f = kf_open(name.c_str(), 0, key);
    std::vector<char> buffer(33000);
    for (int n = kf_first(f, buffer.data()); n > 0; n = kf_next(f, buffer.data())) {
        positions += std::to_string(handle_table[f - 1]->record_position) + "\n";
    }
    kf_close(f);
    return positions;
}

class PostgresTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new pg_test::Server; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (!server_->why_not().empty()) GTEST_SKIP() << server_->why_not();
        char pattern[] = "/tmp/kfpgtest-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        old_dir_ = fs::current_path();
        fs::current_path(dir_);
        std::printf("seed %u\n", seed);
        ASSERT_GT(kfsql_test::make_sample_file("SAMPLE.fil", 300, seed).size(), 100u);
    }
    void TearDown() override {
        if (dir_.empty()) return;
        fs::current_path(old_dir_);
        fs::remove_all(dir_);
    }

    std::string sql(const std::string& query) {
        std::ofstream("query.sql") << query << ";\n";
        return run(server_->psql() + " -A -t -f query.sql");
    }
    std::string conninfo() const { return "'" + server_->conninfo() + "'"; }

    static pg_test::Server* server_;
    std::string dir_;
    fs::path old_dir_;
};

pg_test::Server* PostgresTest::server_ = nullptr;

TEST_F(PostgresTest, ExportOrdersKeysAsTheEngineAndImportGivesTheSameFile) {
    const auto exported = kfutil("export SAMPLE.fil --postgres " + conninfo());
    ASSERT_EQ(exported.status, 0) << exported.output;
    EXPECT_NE(exported.output.find("table \"sample\": exported"), std::string::npos) << exported.output;
    for (int16_t k = 0; k < 4; ++k) {
        const std::string key = "key" + std::to_string(k);
        EXPECT_EQ(sql("SELECT position FROM sample WHERE " + key + " IS NOT NULL ORDER BY " + key),
                  engine_order("SAMPLE.fil", k)) << key;
    }
    EXPECT_EQ(sql("SELECT type || ' ' || parts FROM sample_keys ORDER BY key"),
              "ALPHABETIC 6@0\nNUMERIC 4@6\nALPHANUMERIC 5@10\nASCII 3@15+2@20\n");
    EXPECT_EQ(sql("SELECT count(*) FROM sample_chains c JOIN sample r ON r.position = c.head"),
              sql("SELECT count(*) FROM sample_chains"));
    // A key the engine counts as the same (case, an ignored byte) is refused.
    const std::string refused = sql(
        "INSERT INTO sample (position, status, key0, data) SELECT 1, '', key0, data FROM sample "
        "WHERE key0 IS NOT NULL LIMIT 1");
    EXPECT_NE(refused.find("duplicate key"), std::string::npos) << refused;

    const auto imported = kfutil("import BACK.fil --postgres " + conninfo() + " --table sample");
    ASSERT_EQ(imported.status, 0) << imported.output;
    EXPECT_EQ(snapshot("BACK.fil"), snapshot("SAMPLE.fil"));

    // Under keys of its own, a row the new file refuses is named by its table.
    const auto narrow = kfutil("import NARROW.fil --postgres " + conninfo() + " --table sample --keys NUMERIC:1@6");
    EXPECT_EQ(narrow.status, 1) << narrow.output;
    EXPECT_NE(narrow.output.find("kfutil: table \"sample\": line "), std::string::npos) << narrow.output;
    EXPECT_NE(narrow.output.find("is already held by another record"), std::string::npos) << narrow.output;
}

TEST_F(PostgresTest, TheScriptLoadsWithPsqlAndGivesTheSameTables) {
    const auto script = kfutil("export SAMPLE.fil --postgres-sql sample.sql --table from_script");
    ASSERT_EQ(script.status, 0) << script.output;
    EXPECT_EQ(run(server_->psql() + " -f sample.sql"), "");
    ASSERT_EQ(kfutil("export SAMPLE.fil --postgres " + conninfo() + " --table direct").status, 0);
    for (const char* table : {"", "_chains", "_keys"}) {
        const std::string name = std::string("from_script") + table, other = std::string("direct") + table;
        EXPECT_EQ(sql("SELECT count(*) FROM (SELECT * FROM " + name + " EXCEPT SELECT * FROM " + other + ") AS d"), "0\n")
            << name;
    }
    EXPECT_NE(sql("SELECT obj_description('from_script'::regclass)").find("keyed file"), std::string::npos);
    const auto imported = kfutil("import BACK.fil --postgres " + conninfo() + " --table from_script");
    ASSERT_EQ(imported.status, 0) << imported.output;
    EXPECT_EQ(snapshot("BACK.fil"), snapshot("SAMPLE.fil"));
}

TEST_F(PostgresTest, NamesAreQuotedAndAnExistingTableIsLeftAlone) {
    // A name that would end the statement if it were not quoted.
    const std::string odd = "odd\"; DROP TABLE x; --";
    std::ofstream("name") << odd;
    const auto exported = kfutil("export SAMPLE.fil --postgres " + conninfo() + " --table \"$(cat name)\"");
    ASSERT_EQ(exported.status, 0) << exported.output;
    const auto again = kfutil("export SAMPLE.fil --postgres " + conninfo() + " --table \"$(cat name)\"");
    EXPECT_EQ(again.status, 4);
    EXPECT_NE(again.output.find("already exists"), std::string::npos) << again.output;
    const auto imported = kfutil("import BACK.fil --postgres " + conninfo() + " --table \"$(cat name)\"");
    ASSERT_EQ(imported.status, 0) << imported.output;
    EXPECT_EQ(snapshot("BACK.fil"), snapshot("SAMPLE.fil"));

    const auto unreachable = kfutil("export SAMPLE.fil --postgres 'host=/nonexistent dbname=none'");
    EXPECT_EQ(unreachable.status, 4);
    EXPECT_NE(unreachable.output.find("kfutil: --postgres: cannot connect: "), std::string::npos) << unreachable.output;
    const auto missing = kfutil("import NONE.fil --postgres " + conninfo() + " --table no_such_table");
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.output.find("no_such_table_keys"), std::string::npos) << missing.output;
    EXPECT_FALSE(fs::exists("NONE.fil"));
}

}  // namespace
