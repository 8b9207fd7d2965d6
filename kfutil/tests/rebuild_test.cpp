// rebuild_test.cpp - `kfutil rebuild` run on files made with the engine and
// then damaged: a lost index comes back, records the new file refuses are
// named on standard error, a rename that fails leaves the file as it was;
// the results checked with the structure checker and read back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "check.h"
#include "kf.h"
#include "test_files.h"

#ifndef KFUTIL_PROGRAM
#error "KFUTIL_PROGRAM must name the kfutil program under test"
#endif

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string text_of(const std::string& name) {
    const bytes b = read_file(name);
    return std::string(b.begin(), b.end());
}

Outcome rebuild(const std::string& name) {
    const std::string command = std::string(KFUTIL_PROGRAM) + " rebuild " + name + " >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    Outcome run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = text_of("out.txt");
    run.err = text_of("err.txt");
    fs::remove("out.txt");
    fs::remove("err.txt");
    return run;
}

std::string problems_of(const std::string& name) {
    std::string text;
    for (const auto& p : kfcheck::check_file(name)) text += std::to_string(p.position) + ": " + p.what + "\n";
    return text;
}

std::set<std::string> names_in(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
    return names;
}

void add(int16_t h, const std::string& record) { ASSERT_EQ(kf_add(h, record.data(), int16_t(record.size())), 1) << record; }

class RebuildTest : public ScratchDir {};

TEST_F(RebuildTest, ALostIndexComesBackLocksAndChainsKeptTheOldFileTheBackup) {
    fs::create_directory("sub");
    int16_t h = create_and_open("sub/data.fil", {{ALPHABETIC, 4, 0}, {NUMERIC, 3, 4}}, 1);
    add(h, "SMIT001");
    ASSERT_EQ(kf_lock(h), 1);
    add(h, "JONE002");
    const std::string more = "more of Jones";
    ASSERT_EQ(kf_append_continuation(h, more.data(), int16_t(more.size())), 1);
    add(h, "BROW003");
    const int32_t root = handle_table[h - 1]->key_table[0];
    kf_close(h);
    // A crash that lost key 0's root: the records are there, unreachable.
    bytes damaged = read_file("sub/data.fil");
    std::fill(damaged.begin() + root + 1, damaged.begin() + root + 1 + 4 * 30, 0);
    write_file("sub/data.fil", damaged);

    const Outcome run = rebuild("sub/data");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "sub/data.fil: rebuilt with 3 records and 1 continuation record; the old file is kept as sub/data.bak\n");
    EXPECT_EQ(read_file("sub/data.bak"), damaged);
    EXPECT_EQ(problems_of("sub/data.fil"), "");
    EXPECT_EQ(names_in("sub"), (std::set<std::string>{"data.bak", "data.fil"})) << "no temporary file left";
    EXPECT_EQ(names_in("."), std::set<std::string>{"sub"});

    h = kf_open("sub/data.fil", 0, 0);
    ASSERT_GT(h, 0);
    char buffer[64];
    for (const char* name : {"SMIT", "JONE", "BROW"}) EXPECT_GT(kf::find(h, buffer, name), 0) << name;
    EXPECT_EQ(kf::find(h, buffer, "JONE"), 7);
    ASSERT_EQ(kf_next_continuation(h, buffer), int16_t(more.size()));
    EXPECT_EQ(std::string(buffer, more.size()), more);
    EXPECT_EQ(kf_is_locked(h, "SMIT", static_cast<const char*>(nullptr)), 1) << "the lock mark is kept";
}

TEST_F(RebuildTest, RecordsTheNewFileRefusesAreNamedOnStandardError) {
    int16_t h = create_and_open("data.fil", {{ALPHABETIC, 4, 0}});
    add(h, "SMIT001");
    add(h, "JONE002");
    const int32_t jones = handle_table[h - 1]->record_position;
    kf_close(h);
    // Damage that gave two records the same key.
    bytes file = read_file("data.fil");
    std::copy_n("SMIT", 4, file.begin() + jones + 5);
    write_file("data.fil", file);

    const Outcome run = rebuild("data.fil");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kfutil: data.fil: record at " + std::to_string(jones) +
                           " not copied: key 0 is already held by another record: \"SMIT002\"\n");
    EXPECT_EQ(run.out, "data.fil: rebuilt with 1 record and 0 continuation records; 1 record not copied; the old "
                       "file is kept as data.bak\n");
    EXPECT_EQ(problems_of("data.fil"), "");
    EXPECT_EQ(read_file("data.bak"), file);
}

TEST_F(RebuildTest, AFailedRenameLeavesTheFileAndNamesTheRebuiltOne) {
    int16_t h = create_and_open("data.fil", {{ALPHABETIC, 4, 0}});
    add(h, "SMIT001");
    kf_close(h);
    const bytes before = read_file("data.fil");
    fs::create_directories("data.bak/kept");

    const Outcome run = rebuild("data");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kfutil: data.fil: cannot remove the old backup data.bak: Is a directory; the rebuilt file is "
                       "TMP1.$$$\n");
    EXPECT_EQ(read_file("data.fil"), before);
    EXPECT_TRUE(fs::exists("data.bak/kept"));
    EXPECT_EQ(problems_of("TMP1.$$$"), "");
}

TEST_F(RebuildTest, AFileThatCannotBeOpenedIsAnErrorAndNothingIsMade) {
    const Outcome run = rebuild("missing");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("kfutil: missing.fil: cannot open: KF_E_CANT_OPEN", 0), 0u) << run.err;
    EXPECT_EQ(names_in("."), std::set<std::string>{});
}

}  // namespace
