// rebuild_test.cpp - `kfutil rebuild` run on files made with the engine and
// then damaged: a lost index comes back, records the new file refuses are
// named on standard error, a torn last block is dropped and named while any
// other unreadable block leaves the file as it was, and so does a rename
// that fails;
// the results checked with the structure checker and read back.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "format_reader.h"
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

// The blocks of a sound file in file order, as the format reader walks them.
std::vector<kfcheck::Block> blocks_of(const bytes& file) {
    kfcheck::Problems problems;
    const std::optional<kfcheck::Layout> layout = kfcheck::read_layout(file, problems);
    std::vector<kfcheck::Block> blocks;
    if (!layout) return blocks;
    for (int64_t at = layout->data_start; at < layout->file_length; at += blocks.back().length) {
        blocks.push_back(kfcheck::read_block(file, *layout, at));
        if (blocks.back().fault != kfcheck::BlockFault::none) break;
    }
    return blocks;
}

// A crash inside the last add: the file ends inside its record block (the
// record and its new nodes lost) or inside its last new node (the record
// itself whole, and copied).
struct TornCase {
    const char* name;
    bool in_node;
};

class TornTailTest : public RebuildTest, public ::testing::WithParamInterface<TornCase> {};

TEST_P(TornTailTest, EverythingBeforeItIsRebuiltTheTornBytesNamedAndTheOriginalKept) {
    int16_t h = create_and_open("data.fil", {{ALPHABETIC, 4, 0}, {NUMERIC, 3, 4}}, 1);
    const std::vector<std::string> records = {"SMIT001", "JONE002", "BROW003", "WHIT004", "GREE005", "BLAC006"};
    for (const std::string& r : records) add(h, r);
    kf_close(h);
    bytes file = read_file("data.fil");
    const std::vector<kfcheck::Block> blocks = blocks_of(file);
    ASSERT_FALSE(blocks.empty());
    ASSERT_TRUE(blocks.back().is_node()) << "the last add made new nodes";
    int64_t cut = 0;
    if (GetParam().in_node) {
        cut = blocks.back().position + 20;
    } else {
        const auto last_record = std::find_if(blocks.rbegin(), blocks.rend(), [](const auto& b) { return !b.is_node(); });
        cut = last_record->data_offset + 3;  // mid-data of "BLAC006"
    }
    const int64_t torn_at = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.position + b.length > cut; })->position;
    file.resize(static_cast<size_t>(cut));
    write_file("data.fil", file);
    const size_t kept = GetParam().in_node ? records.size() : records.size() - 1;
    const std::string dropped = std::to_string(cut - torn_at) + " bytes";

    const Outcome run = rebuild("data");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kfutil: data.fil: dropped " + dropped + " from " + std::to_string(torn_at) +
                           " on: a block cut short by the end of the file\n");
    EXPECT_EQ(run.out, "data.fil: rebuilt with " + std::to_string(kept) + " records and 0 continuation records; the last " +
                           dropped + " dropped; the old file is kept as data.bak\n");
    EXPECT_EQ(read_file("data.bak"), file);
    EXPECT_EQ(problems_of("data.fil"), "");
    EXPECT_EQ(names_in("."), (std::set<std::string>{"data.bak", "data.fil"}));

    h = kf_open("data.fil", 0, 0);
    ASSERT_GT(h, 0);
    char buffer[64];
    for (size_t i = 0; i < kept; ++i) {
        EXPECT_EQ(kf::find(h, buffer, records[i].substr(0, 4).c_str()), 7) << records[i];
        EXPECT_EQ(std::string(buffer, 7), records[i]);
    }
    EXPECT_EQ(kf_count_records(h, 0), int32_t(kept));
    kf_close(h);
}

INSTANTIATE_TEST_SUITE_P(Cuts, TornTailTest,
                         ::testing::Values(TornCase{"RecordBlockCutMidData", false}, TornCase{"NodeBlockCut", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RebuildTest, ABlockThatCannotBeReadButIsNotATornTailLeavesTheFileUnchanged) {
    int16_t h = create_and_open("data.fil", {{ALPHABETIC, 4, 0}});
    add(h, "SMIT001");
    add(h, "JONE002");
    kf_close(h);
    bytes file = read_file("data.fil");
    file.back() ^= 0x40;  // the last block is whole, but its trailer disagrees
    write_file("data.fil", file);

    const Outcome run = rebuild("data");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("kfutil: data.fil: cannot read on: error 18, KF_E_READ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("; the file is unchanged\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file("data.fil"), file);
    EXPECT_EQ(names_in("."), std::set<std::string>{"data.fil"});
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
    EXPECT_EQ(run.err.rfind("kfutil: missing.fil: cannot open: error 2, KF_E_CANT_OPEN", 0), 0u) << run.err;
    EXPECT_EQ(names_in("."), std::set<std::string>{});
}

// Another program adding all the while: every add it was told had worked is
// in the rebuilt file. Its adds wait while the copy runs, and an add that
// meets the new file after a wait is refused with KF_E_REPLACED, never lost;
// the adder opens the file again and adds the record once more.
TEST_F(RebuildTest, AddsAnotherProgramMakesDuringTheRebuildAreKept) {
    int16_t h = create_and_open("busy.fil", {{NUMERIC, 6, 0}});
    char r[32];
    for (int i = 0; i < 3000; i++) {
        snprintf(r, sizeof r, "%06d old", i);
        add(h, r);
    }
    kf_close(h);
    int acks[2], stop[2];
    ASSERT_EQ(pipe(acks), 0);
    ASSERT_EQ(pipe(stop), 0);
    const pid_t adder = fork();
    ASSERT_GE(adder, 0);
    if (adder == 0) {
        close(acks[0]);
        close(stop[1]);
        int16_t a = kf_open("busy.fil", 1, 0);
        // Adds until the other end of `stop` closes.
        pollfd until = {stop[0], POLLIN, 0};
        for (int i = 0; a > 0 && i < 200000 && poll(&until, 1, 0) == 0;) {
            char record[32];
            snprintf(record, sizeof record, "%06d new", 100000 + i);
            if (kf_add(a, record, int16_t(strlen(record))) == 1) {
                if (write(acks[1], &i, sizeof i) != sizeof i) _exit(2);
                i++;
            } else if (kf_error == KF_E_REPLACED) {
                kf_close(a);
                a = kf_open("busy.fil", 1, 0);
            } else {
                _exit(3);
            }
        }
        _exit(a > 0 ? 0 : 4);
    }
    close(acks[1]);
    close(stop[0]);
    std::vector<int> acknowledged;
    int i;
    while (acknowledged.size() < 100 && read(acks[0], &i, sizeof i) == sizeof i) acknowledged.push_back(i);
    const Outcome run = rebuild("busy.fil");
    EXPECT_EQ(run.status, 0) << run.err;
    // A hundred more adds after the rebuild, then the adder stops.
    const size_t before_end = acknowledged.size() + 100;
    while (acknowledged.size() < before_end && read(acks[0], &i, sizeof i) == sizeof i) acknowledged.push_back(i);
    close(stop[1]);
    while (read(acks[0], &i, sizeof i) == sizeof i) acknowledged.push_back(i);
    close(acks[0]);
    int status = 0;
    ASSERT_EQ(waitpid(adder, &status, 0), adder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(problems_of("busy.fil"), "");
    h = kf_open("busy.fil", 0, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(kf_count_records(h, 1), int32_t(3000 + acknowledged.size()));
    char buffer[32];
    for (int n : acknowledged) {
        snprintf(r, sizeof r, "%06d", 100000 + n);
        EXPECT_EQ(kf_find(h, buffer, r, nullptr), 10) << r;
    }
    kf_close(h);
}

}  // namespace
