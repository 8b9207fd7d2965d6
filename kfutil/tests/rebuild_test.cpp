// rebuild_test.cpp - `kfutil rebuild` run on files made with the engine and
// then damaged: a lost index comes back, records the new file refuses are
// named on standard error, a torn last block is dropped and named while any
// other unreadable block leaves the file as it was, and so does a rename
// that fails; an existing backup is kept unless --replace-backup is given;
// a full disk (a small tmpfs) leaves the file and its backup as they were;
// new keys (--keys) with the refused records written as rows (--refused)
// that kfutil import takes back; the results checked with the structure
// checker and read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <poll.h>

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
#include "run_kfutil.h"
#include "test_files.h"

#ifndef KFUTIL_PROGRAM
#error "KFUTIL_PROGRAM must name the kfutil program under test"
#endif

namespace {

namespace fs = std::filesystem;

using Outcome = kfutil_run::Streams;

std::string text_of(const std::string& name) {
    const bytes b = read_file(name);
    return std::string(b.begin(), b.end());
}

// `kfutil rebuild ARGUMENTS` (shell words), its two streams apart.
Outcome rebuild(const std::string& arguments) { return kfutil_run::kfutil_streams("rebuild " + arguments); }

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

class RebuildTest : public ScratchDir {
protected:
    int16_t h_ = 0;
};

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
    EXPECT_EQ(run.out, "data.fil: rebuilt with 1 record and 0 continuation records; 1 record refused for a duplicate "
                       "key, named above; the old file is kept as data.bak\n");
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
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err.rfind("kfutil: data.fil: cannot read on from ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("; the file is unchanged, the new file removed: error 18, KF_E_READ: "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(" not copied: its trailer disagrees with its length field, so the walk stops at it\n"),
              std::string::npos)
        << run.err;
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

    const Outcome run = rebuild("--replace-backup data");
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err, "kfutil: data.fil: cannot remove the old backup data.bak; the rebuilt file is TMP1.$$$: Is a "
                       "directory\n");
    EXPECT_EQ(read_file("data.fil"), before);
    EXPECT_TRUE(fs::exists("data.bak/kept"));
    EXPECT_EQ(problems_of("TMP1.$$$"), "");
}

TEST_F(RebuildTest, AFileThatCannotBeOpenedIsAnErrorAndNothingIsMade) {
    const Outcome run = rebuild("missing");
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "kfutil: missing.fil: cannot open: No such file or directory\n");
    EXPECT_EQ(names_in("."), std::set<std::string>{});
}

TEST_F(RebuildTest, AnExistingBackupIsKeptAndStopsTheRebuildUnlessItIsToBeReplaced) {
    int16_t h = create_and_open("data.fil", {{ALPHABETIC, 4, 0}});
    add(h, "SMIT001");
    kf_close(h);
    const bytes before = read_file("data.fil");
    write_file("data.bak", {'o', 'n', 'l', 'y', ' ', 'c', 'o', 'p', 'y'});

    Outcome run = rebuild("data");
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err, "kfutil: data.fil: data.bak exists: nothing done; give --replace-backup to replace it\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file("data.fil"), before);
    EXPECT_EQ(read_file("data.bak"), (bytes{'o', 'n', 'l', 'y', ' ', 'c', 'o', 'p', 'y'}));
    EXPECT_EQ(names_in("."), (std::set<std::string>{"data.bak", "data.fil"}));

    run = rebuild("--replace-backup data");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "data.fil: rebuilt with 1 record and 0 continuation records; the old file is kept as data.bak\n");
    EXPECT_EQ(read_file("data.bak"), before);
    EXPECT_EQ(problems_of("data.fil"), "");
}

// A 2 MiB file system (tmpfs in a mount namespace of the run's own) holding
// a 1.8 MB keyed file and an older backup: the new file cannot be written
// whole. The rebuild says why, and the file, its backup and the directory
// are as they were: no record is taken for a refused one, no partial copy
// takes the file's place, and a second run where there is room still finds
// the whole file. The same when the new file fits but not laid out anew
// (--cluster) beside it.
TEST_F(RebuildTest, OnAFullDiskNothingIsReplacedAndTheReasonIsGiven) {
    if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace here (needs root)";
    int16_t h = create_and_open("full.fil", {{NUMERIC, 6, 0}});
    std::string record(1200, 'x');
    for (int i = 0; i < 1500; ++i) {
        const std::string number = std::to_string(100000 + i);
        record.replace(0, number.size(), number);
        add(h, record);
    }
    kf_close(h);
    write_file("full.bak", {'o', 'l', 'd', 'e', 'r'});
    // Room for the new file but not for it laid out anew beside itself.
    struct Case {
        const char* disk;
        const char* options;
        const char* message;
    };
    const Case cases[] = {
        {"2m", "", "cannot write the new file TMP1.$$$; the file and full.bak are unchanged, the new file removed: "
                   "No space left on device - error 60, KF_E_WRITE: a write to the file failed\n"},
        {"4m", " --cluster 0", "cannot lay out the new file in the order of key 0: cannot write the file laid out "
                               "anew; the file and full.bak are unchanged, the new file removed: No space left on "
                               "device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disk);
        const std::string after = std::string("after") + c.disk;
        fs::create_directories("disk");
        fs::create_directories(after);
        const std::string script = std::string("mount -t tmpfs -o size=") + c.disk + " tmpfs disk || exit 90\n" +
                                   "cp full.fil full.bak disk/ && cd disk || exit 91\n" +
                                   kfutil_run::kfutil_word() + " rebuild --replace-backup" + c.options +
                                   " full >../out.txt 2>../err.txt\n"
                                   "status=$?\ncp -- * ../" + after + "/\nexit $status\n";
        write_file("full_disk.sh", bytes(script.begin(), script.end()));
        const int raw = std::system("unshare -m sh full_disk.sh");
        ASSERT_TRUE(WIFEXITED(raw));
        ASSERT_NE(WEXITSTATUS(raw), 90) << "tmpfs could not be mounted";
        EXPECT_EQ(WEXITSTATUS(raw), 4);
        EXPECT_EQ(text_of("err.txt"), std::string("kfutil: full.fil: ") + c.message);
        EXPECT_EQ(text_of("out.txt"), "");
        EXPECT_EQ(names_in(after), (std::set<std::string>{"full.bak", "full.fil"})) << "no temporary file left";
        EXPECT_EQ(read_file(after + "/full.fil"), read_file("full.fil"));
        EXPECT_EQ(read_file(after + "/full.bak"), read_file("full.bak"));
    }
}

// Records shared by name and town: SMITH and JONES both live in LEEDS.
void make_people(int16_t prefix = 1) {
    const int16_t h = create_and_open("people.fil", {{ALPHABETIC, 4, 0}, {NUMERIC, 3, 4}}, prefix);
    add(h, "SMIT001LEEDS");
    add(h, "JONE002LEEDS");
    const std::string notes = "notes on Jones";
    ASSERT_EQ(kf_append_continuation(h, notes.data(), int16_t(notes.size())), 1);
    add(h, "BROW003HULL");
    kf_close(h);
}

TEST_F(RebuildTest, NewKeysRefusedRecordsAndTheirChainsGoToAFileThatImportTakesBack) {
    make_people();
    const bytes before = read_file("people.fil");
    chmod("people.fil", 0640);
    const Outcome run = rebuild("--keys 'ALPHABETIC:5@7,NUMERIC:3@4' --refused refused.jsonl people");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "") << "refused records go to the file, not to standard error";
    EXPECT_EQ(run.out, "people.fil: rebuilt with 2 records and 0 continuation records; 1 record refused for a "
                       "duplicate key and 1 continuation record with them, written to refused.jsonl; the old file is "
                       "kept as people.bak\n");
    EXPECT_EQ(read_file("people.bak"), before);
    EXPECT_EQ(problems_of("people.fil"), "");
    struct stat st;
    ASSERT_EQ(stat("refused.jsonl", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "no more open than the file the records came from";
    EXPECT_EQ(names_in("."), (std::set<std::string>{"people.bak", "people.fil", "refused.jsonl"}));

    h_ = kf_open("people.fil", 0, 0);
    ASSERT_GT(h_, 0);
    char buffer[64];
    EXPECT_EQ(kf::find(h_, buffer, "LEEDS"), 12) << "indexed under the new key 0, the town";
    EXPECT_EQ(std::string(buffer, 12), "SMIT001LEEDS");
    kf_close(h_);

    // The refused head and its continuation, as rows kfutil import reads.
    const std::string rows = text_of("refused.jsonl");
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << rows;
    EXPECT_NE(rows.find("JONE002LEEDS"), std::string::npos) << rows;
    EXPECT_NE(rows.find("notes on Jones"), std::string::npos) << rows;
    const std::string import = kfutil_run::kfutil_word() +
                               " import --chains --keys 'ALPHABETIC:4@0' again refused.jsonl >/dev/null 2>err.txt";
    ASSERT_EQ(std::system(import.c_str()), 0) << text_of("err.txt");
    h_ = kf_open("again.fil", 0, 0);
    ASSERT_GT(h_, 0);
    EXPECT_EQ(kf::find(h_, buffer, "JONE"), 12);
    ASSERT_EQ(kf_next_continuation(h_, buffer), 14);
    EXPECT_EQ(std::string(buffer, 14), "notes on Jones");
}

TEST_F(RebuildTest, ACommandLineThatCannotBeUsedChangesNothing) {
    make_people();
    write_file("taken.jsonl", {'x'});
    struct Case {
        const char* arguments;
        int status;
        const char* message;
    };
    for (const Case& c : {Case{"--keys 'FROB:4@0' people", 2, "kfutil: people.fil: --keys: key 0 \"FROB:4@0\": "},
                          Case{"--keys 'ALPHABETIC:4@0' --refused taken.jsonl people", 4,
                               "kfutil: taken.jsonl: already exists: the refused records go into a new file\n"},
                          Case{"--cluster 2 people", 2,
                               "kfutil: people.fil: --cluster: there is no key 2; the file's keys are 0 to 1; "
                               "nothing done\n"},
                          Case{"--keys 'ALPHABETIC:4@0' --cluster 1 people", 2,
                               "kfutil: people.fil: --cluster: there is no key 1; the new keys are 0 to 0; "
                               "nothing done\n"},
                          Case{"--cluster -1 people", 2, "--cluster: Value -1 not in range"}}) {
        SCOPED_TRACE(c.arguments);
        const Outcome run = rebuild(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(names_in("."), (std::set<std::string>{"people.fil", "taken.jsonl"}));
    }
}

// --cluster: the rebuilt file holds its records in the chosen key's order,
// the chain behind its head, and is as sound as any other.
TEST_F(RebuildTest, AClusteredRebuildLaysTheRecordsOutInTheChosenKeysOrder) {
    make_people();
    const Outcome run = rebuild("--cluster 0 people");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "people.fil: rebuilt with 3 records and 1 continuation record; laid out in the order of key 0; "
                       "the old file is kept as people.bak\n");
    EXPECT_EQ(problems_of("people.fil"), "");
    EXPECT_EQ(names_in("."), (std::set<std::string>{"people.bak", "people.fil"}));
    const bytes laid = read_file("people.fil");
    kfcheck::Problems problems;
    const auto layout = kfcheck::read_layout(laid, problems);
    ASSERT_TRUE(layout);
    std::vector<std::string> stored;
    for (int64_t at = layout->data_start; at < layout->file_length;) {
        const kfcheck::Block b = kfcheck::read_block(laid, *layout, at);
        if (!b.is_node())
            stored.emplace_back(laid.begin() + b.data_offset, laid.begin() + b.data_offset + b.data_length);
        at += b.length;
    }
    EXPECT_EQ(stored, (std::vector<std::string>{"BROW003HULL", "JONE002LEEDS", "notes on Jones", "SMIT001LEEDS"}));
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
