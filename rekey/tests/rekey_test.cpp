// rekey_test.cpp - the whole program through the headless machine, on small
// fixture files made with the engine: keeping, dropping and adding keys, a
// record a new key refuses, chains, deleted and locked records, an empty
// file, Esc at every kind of question, and the rename with its failures;
// every resulting file checked with the structure checker and read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/keys.h"
#include "console/screen_frame.h"
#include "kfcopy/key_definitions.h"
#include "failing_renames.h"
#include "io_seam.h"
#include "kf.h"
#include "pc/headless/headless.h"
#include "read_back.h"
#include "rekey.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using pc::make_attribute;

// Runs given the argument "people" work on this file: the program completes a name that has no
// extension.
const std::string people = "people.fil";

// A test scripts its keys first and then calls run(), which plays them. The steps given to then()
// look at the screen while the program waits for a key; the files are checked after it has
// returned. What a test replaces to provoke a failure is global, so the fixture saves it and puts
// it back.
class RekeyTest : public ScratchDir {
protected:
    // The fixture has already made its first machine as a member, so the keys are reset for it
    // here; restart_machine() does the same for later ones. The two hooks are saved before a test
    // body can replace them.
    void SetUp() override {
        ScratchDir::SetUp();
        console::reset_keys();
        open_new_file_ = rekey::open_new_file;
        rename_calls_ = rekey::rename_calls;
    }
    // Restoring belongs here and not at the end of a test, because a failed ASSERT returns from
    // the test early and would leave a failing hook in place for the next one.
    void TearDown() override {
        rekey::open_new_file = open_new_file_;
        rekey::rename_calls = rename_calls_;
        kf_io_override = nullptr;
        ScratchDir::TearDown();
    }

    // people.fil: key 0 the name (ALPHABETIC, 4 at 0), key 1 the number
    // (NUMERIC, 3 at 4), then a town. JONES is last and shares LEEDS with
    // SMITH.
    void make_people(int16_t prefix = 0) {
        // Both keys are unique over these three records, so keeping or dropping either copies them
        // all. Only the towns repeat: a new key on the 5 bytes at 7 finds LEEDS in the first and
        // in the last record, which is how the tests provoke a duplicate.
        const int16_t h = create_and_open(people.c_str(), {{ALPHABETIC, 4, 0}, {NUMERIC, 3, 4}}, prefix);
        for (const char* r : {"SMIT001LEEDS", "BROW003HULL", "JONE002LEEDS"})
            ASSERT_EQ(kf_add(h, r, int16_t(std::strlen(r))), 1);
        kf_close(h);
        // Taken after the close, so that these are the bytes of the finished file. Later
        // comparisons with the old file or its backup are byte for byte against this copy.
        before_ = read_file(people);
    }

    pc::RunOutcome run(const char* argument) { return run_on(*hm, argument); }
    // The program runs inside the machine, which plays the script and reports how the run ended. A
    // null argument stands for a command line without a file name, which makes the program ask for
    // one.
    static pc::RunOutcome run_on(pc::HeadlessMachine& machine, const char* argument) {
        return machine.run([argument] { return rekey::run_rekey(argument); });
    }

    // One machine runs at a time: a case of a table gets a new one.
    pc::HeadlessMachine& restart_machine() {
        // The old machine is destroyed before the new one is made; assigning the new one alone
        // would have both alive for a moment. References to the earlier machine and its script are
        // dead after this, so a caller scripts the machine returned here.
        hm.reset();
        hm = std::make_unique<pc::HeadlessMachine>();
        console::reset_keys();
        return *hm;
    }
    static bool shows(const pc::HeadlessMachine& machine, const std::string& text) {
        return machine.screen_text().find(text) != std::string::npos;
    }
    std::vector<kfcopy::KeyDefinition> keys_of(const std::string& name) {
        // The definitions come back in key order, each as a type and its parts, a part being its
        // length and then its position: {NUMERIC, {{3, 4}}} is 3 bytes at 4. A file that does not
        // open fails the test and gives an empty list.
        const int16_t h = kf_open(name.c_str(), 0, 0);
        EXPECT_GT(h, 0);
        if (h == 0) return {};
        // Handles count from 1 and the table from 0, so handle 1 is entry 0. The definitions are
        // read while the file is still open, as its entry describes an open file.
        std::vector<kfcopy::KeyDefinition> keys = kfcopy::key_definitions(*handle_table[h - 1]);
        kf_close(h);
        return keys;
    }
    // Holds for runs that stop before the rename. before_ must have been set for the present
    // people.fil, by make_people() or by the test itself.
    void expect_old_file_untouched() {
        EXPECT_EQ(read_file(people), before_);
        EXPECT_FALSE(fs::exists("people.bak"));
    }

    std::unique_ptr<pc::HeadlessMachine> hm = std::make_unique<pc::HeadlessMachine>();
    // The bytes of people.fil as they were before the run.
    bytes before_;
    // The hooks as SetUp() found them, put back by TearDown().
    std::int16_t (*open_new_file_)(const char*) = nullptr;
    const kfcopy::FileCalls* rename_calls_ = nullptr;
};

TEST_F(RekeyTest, KeepingEveryKeyCopiesChainsDropsDeletedRecordsAndLockMarksAndKeepsABackup) {
    // The last argument, 1, gives the file the links that chains need; make_people() leaves it at
    // 0. The calls that follow build a locked record, a deleted one, and a continuation that is
    // appended to SMIT after BROW was added.
    int16_t h = create_and_open(people.c_str(), {{ALPHABETIC, 4, 0}, {NUMERIC, 3, 4}}, 1);
    char buffer[64];
    const std::string notes = "notes on Smith";
    ASSERT_EQ(kf_add(h, "SMIT001LEEDS", 12), 1);
    ASSERT_EQ(kf_lock(h), 1);
    ASSERT_EQ(kf_add(h, "JONE002LEEDS", 12), 1);
    ASSERT_EQ(kf_delete(h, "JONE002LEEDS"), 1);
    ASSERT_EQ(kf_add(h, "BROW003HULL", 11), 1);
    // Finding SMIT makes it the current record again; without this the continuation would be
    // attached to BROW, the record added last.
    ASSERT_GT(kf::find(h, buffer, "SMIT"), 0);
    ASSERT_EQ(kf_append_continuation(h, notes.data(), int16_t(notes.size())), 1);
    kf_close(h);
    before_ = read_file(people);
    // A backup from an earlier run is already there. The rename has to replace it, and its four
    // bytes are easily told from a keyed file.
    write_file("people.bak", {'j', 'u', 'n', 'k'});

    // Enter leaves the opening screen. Then y y keeps the two keys, n adds no more, and the last y
    // accepts the rename. The screen numbers keys from 1, so the engine's key 0 is shown as Key 1.
    hm->script()
        .keys("Enter")
        .then([&] {
            EXPECT_EQ(hm->text(63, 2, 10), "people.fil") << "the name beside the title box";
            EXPECT_EQ(hm->text(3, 7, 27), "Key 1 is of type ALPHABETIC");
            EXPECT_EQ(hm->text(3, 9, 44), "It is 4 bytes long and starts at position 0.");
            EXPECT_EQ(hm->text(3, 11, 38), "Do you want to keep this index [Y/N] ?");
        })
        .keys("y y n")
        .then([&] {
            EXPECT_EQ(hm->text(1, 7, 45), "Shall I rename the new file people.fil [Y/N]?") << hm->dump();
            EXPECT_EQ(hm->text(1, 8, 44), "and give the extension .BAK to the old file.");
        })
        .keys("y");
    const pc::RunOutcome out = run("people");
    ASSERT_TRUE(out.returned()) << hm->dump();
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(hm->row(1), std::string(80, ' ')) << "the screen is cleared for the command line";
    EXPECT_EQ(read_file("people.bak"), before_) << "the old file is the backup, the old backup gone";
    EXPECT_FALSE(fs::exists("TMP1.$$$"));
    EXPECT_EQ(problems_of(people), "");
    EXPECT_EQ(keys_of(people), keys_of("people.bak"));
    // The copy follows chains: the note now stands directly behind its head, though BROW was added
    // before it. The status 0 of SMIT shows that the lock mark was not copied, and JONE, deleted
    // before the run, has no block.
    EXPECT_EQ(blocks_of(people), (std::vector<Block>{{"SMIT001LEEDS", 0},
                                                   {"notes on Smith", KF_STATUS_UNKEYED},
                                                   {"BROW003HULL", 0}}));
    // The last argument of kf_open selects the key, here key 1, the number. That the chain can be
    // walked from "001" shows the links were rebuilt for the new positions and not merely copied
    // as blocks.
    h = kf_open(people.c_str(), 0, 1);
    EXPECT_EQ(chain(h, "001"), (std::vector<std::string>{"SMIT001LEEDS", "notes on Smith"}));
}

TEST_F(RekeyTest, DroppingAKeyLeavesTheOthersTheNameTypedAtThePrompt) {
    make_people();
    // The Enter that ends the typed name also takes the place of the one that leaves the opening
    // screen when a name is given as the argument. The answers then drop key 1, keep key 2, add
    // none and accept the rename.
    hm->script().keys("\"people\" Enter n y n y");
    ASSERT_TRUE(run(nullptr).returned()) << hm->dump();
    EXPECT_EQ(keys_of(people), (std::vector<kfcopy::KeyDefinition>{{NUMERIC, {{3, 4}}}}));
    EXPECT_EQ(problems_of(people), "");
    // With the name key gone, the number moves up to become key 0, so the file is opened on key 0
    // to look for "002". The find returns the record's length, 12.
    const int16_t h = kf_open(people.c_str(), 0, 0);
    char buffer[64];
    EXPECT_EQ(kf::find(h, buffer, "002"), 12);
    EXPECT_EQ(std::string(buffer, 12), "JONE002LEEDS");
}

TEST_F(RekeyTest, AnAddedKeyOfTwoPartsIsNumberedOnFromTheOldKeys) {
    make_people();
    hm->script()
        .keys("Enter y n y 0")
        .then([&] {
            EXPECT_EQ(hm->text(3, 9, 28), "What type is key 3 [0 - 3] ?");
            EXPECT_EQ(hm->text(8, 13, 23), "3 - ASCII           : 0") << "the digit echoed once";
            EXPECT_EQ(hm->text(3, 15, 35), "How many parts are there in key 3 ?");
        })
        .keys("2 Enter 5 Enter 7 Enter y 4 Enter 0 Enter y n y");
    const pc::RunOutcome out = run("people");
    ASSERT_TRUE(out.returned()) << hm->dump();
    EXPECT_EQ(keys_of(people), (std::vector<kfcopy::KeyDefinition>{{ALPHABETIC, {{4, 0}}},
                                                                  {ALPHABETIC, {{5, 7}, {4, 0}}}}));
    EXPECT_EQ(problems_of(people), "");
    const int16_t h = kf_open(people.c_str(), 0, 1);
    char buffer[64];
    // SMITH and JONES share LEEDS, so the town alone would be refused as a duplicate. The second
    // part tells them apart, and both parts are needed to find JONE.
    EXPECT_EQ(kf::find(h, buffer, "LEEDS", "JONE"), 12);
    EXPECT_EQ(std::string(buffer, 12), "JONE002LEEDS");
}

TEST_F(RekeyTest, ARecordANewKeyRefusesIsShownWithTheKeyHighlightedAndLeftOut) {
    make_people();
    const auto red = make_attribute(pc::white, pc::red), plain = make_attribute(pc::light_grey, pc::black);
    hm->script()
        .keys("Enter n n y 0 Enter 5 Enter 7 Enter y n")
        .then([&] {
            EXPECT_EQ(hm->text(13, 6, 22), "Converted 100% of file") << hm->dump();
            EXPECT_EQ(hm->text(1, 8, 57), "DUPLICATE KEY - press any key to continue (<Esc> to quit)");
            EXPECT_EQ(hm->text(1, 10, 13), "JONE002LEEDS ");
            EXPECT_EQ(hm->attribute_mismatch(1, 10, {"PPPPPPPRRRRRP"}, {{'R', red}, {'P', plain}}), "");
        })
        .keys("Space y");
    const pc::RunOutcome out = run("people");
    ASSERT_TRUE(out.returned()) << hm->dump();
    // BROW003HULL has 11 bytes and the key covers bytes 7 to 11, one past its end; a record that
    // ends inside a key is still copied. The refused JONE is missing here and survives in the
    // backup.
    EXPECT_EQ(blocks_of(people), (std::vector<Block>{{"SMIT001LEEDS", 0}, {"BROW003HULL", 0}}));
    EXPECT_EQ(problems_of(people), "");
    EXPECT_EQ(read_file("people.bak"), before_);
}

TEST_F(RekeyTest, ALongRefusedRecordIsShownUpToItsFourHundredthByte) {
    // Each record is 4 + 496 = 500 bytes and differs from the other in its first four alone. The
    // new key, 4 bytes at 10, therefore reads xxxx in both, and BBBB is refused.
    const int16_t h = create_and_open(people.c_str(), {{ALPHABETIC, 4, 0}});
    for (const char* name : {"AAAA", "BBBB"}) {
        const std::string record = name + std::string(496, 'x');
        ASSERT_EQ(kf_add(h, record.data(), int16_t(record.size())), 1);
    }
    kf_close(h);
    hm->script().keys("Enter n y 0 Enter 4 Enter \"10\" Enter y n").then([&] {
        EXPECT_EQ(hm->text(1, 10, 4), "BBBB") << hm->dump();
        // The first row holds BBBB and 76 x, and rows 11 to 14 hold 320 more: 80 + 320 = 400. The
        // remaining 100 bytes of the record would begin on row 15, which must be blank.
        for (int row = 11; row <= 14; ++row) EXPECT_EQ(hm->text(1, row, 80), std::string(80, 'x')) << row;
        EXPECT_EQ(hm->row(15), std::string(80, ' ')) << "400 bytes: five rows";
    }).keys("Esc");
    EXPECT_TRUE(run("people").returned());
    EXPECT_FALSE(fs::exists("TMP1.$$$"));
}

TEST_F(RekeyTest, EscAtAnyQuestionLeavesTheOldFileAsItWas) {
    struct Case {
        const char* where;
        const char* keys;
    };
    // The rows go one question further each time, answering those before it and pressing Esc
    // there. A bare Enter at the number of parts takes one part. The last row lets the copying
    // begin and presses Esc at the refused record, when the temporary file already exists and has
    // to be removed.
    const Case cases[] = {
        {"press a key to continue", "Esc"},
        {"keep this index", "Enter Esc"},
        {"add any more keys", "Enter y y Esc"},
        {"what type", "Enter y y y Esc"},
        {"how many parts", "Enter y y y 0 Esc"},
        {"length of a part", "Enter y y y 0 Enter Esc"},
        {"bytes before a part", "Enter y y y 0 Enter 5 Enter Esc"},
        {"confirm the numbers", "Enter y y y 0 Enter 5 Enter 7 Enter Esc"},
        {"a duplicate key", "Enter n n y 0 Enter 5 Enter 7 Enter y n Esc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        make_people();
        pc::HeadlessMachine& machine = restart_machine();
        machine.script().keys(c.keys);
        const pc::RunOutcome out = run_on(machine, "people");
        EXPECT_TRUE(out.returned()) << machine.dump();
        EXPECT_EQ(out.status, 0) << "the user's choice, no failure";
        expect_old_file_untouched();
        EXPECT_FALSE(fs::exists("TMP1.$$$")) << "nothing left behind";
        EXPECT_EQ(machine.row(1), std::string(80, ' '));
        // The next round creates people.fil afresh, so this one is cleared away first.
        fs::remove(people);
    }
}

TEST_F(RekeyTest, NoOrEscAtTheRenameKeepsTheNewFileUnderItsTemporaryName) {
    for (const char* answer : {"n", "Esc"}) {
        SCOPED_TRACE(answer);
        make_people();
        pc::HeadlessMachine& machine = restart_machine();
        // The keys before the answer drop the name and keep the number, so that the key list of
        // TMP1.$$$ proves it to be the new file and not a copy of the old one. The last Enter
        // leaves the message that names it.
        machine.script().keys("Enter n y n").keys(answer).then([&] {
            EXPECT_TRUE(shows(machine, "The reorganised data is held in the file TMP1.$$$.")) << machine.dump();
        }).keys("Enter");
        EXPECT_TRUE(run_on(machine, "people").returned());
        expect_old_file_untouched();
        EXPECT_EQ(keys_of("TMP1.$$$"), (std::vector<kfcopy::KeyDefinition>{{NUMERIC, {{3, 4}}}}));
        EXPECT_EQ(problems_of("TMP1.$$$"), "");
        fs::remove("TMP1.$$$");
        fs::remove(people);
    }
}

// A TMP1.$$$ left by a run that was killed is passed over and named before
// the rename is offered; the new file is TMP2.$$$, and TMP1.$$$ stays.
TEST_F(RekeyTest, ACopyLeftByAStoppedRunIsNamedAndLeftAlone) {
    make_people();
    write_file("TMP1.$$$", {'p', 'a', 'r', 't'});
    pc::HeadlessMachine& machine = restart_machine();
    machine.script().keys("Enter n y n").then([&] {
        EXPECT_TRUE(shows(machine, "TMP1.$$$ was in the way, and is left as it is: the unfinished copy of a run that"))
            << machine.dump();
        EXPECT_TRUE(shows(machine, "Shall I rename the new file people.fil [Y/N]?")) << machine.dump();
    }).keys("n").then([&] {
        EXPECT_TRUE(shows(machine, "The reorganised data is held in the file TMP2.$$$.")) << machine.dump();
    }).keys("Enter");
    EXPECT_TRUE(run_on(machine, "people").returned());
    expect_old_file_untouched();
    // Comparing the contents shows that the leftover was neither overwritten nor replaced by a new
    // file of the same name.
    EXPECT_EQ(read_file("TMP1.$$$"), (bytes{'p', 'a', 'r', 't'}));
    EXPECT_EQ(problems_of("TMP2.$$$"), "");
    fs::remove("TMP1.$$$");
    fs::remove("TMP2.$$$");
}

// Another program adding while rekey copies and asks: its add waits for the
// answer, then meets the file that took the old one's place (KF_E_REPLACED)
// and adds nothing, so no add it was told succeeded is left in the backup.
// After a "no" the add goes into the old file, which keeps its name.
TEST_F(RekeyTest, AnAddWaitingOnTheCopyIsNeverLostInTheBackup) {
    for (const char* answer : {"y", "n"}) {
        SCOPED_TRACE(answer);
        make_people();
        // Opened before the run, so this handle belongs to the old file itself and still does
        // after a rename has put another file under its name. That is what lets the add find out
        // that it was replaced.
        const int16_t other = kf_open(people.c_str(), 1, 0);
        ASSERT_GT(other, 0);
        // -1 means that the add has not returned; kf_add gives 1 or 0. The value is atomic because
        // the script step reads it while the writer thread may be setting it.
        std::atomic<int> added{-1};
        std::atomic<int> error{0};
        std::thread writer;
        pc::HeadlessMachine& machine = restart_machine();
        machine.script().keys("Enter y y n").then([&] {
            ASSERT_TRUE(shows(machine, "Shall I rename the new file")) << machine.dump();
            // The writer starts while the rename question is on the screen, when the copy is
            // complete. An add that did not wait would go into the old file behind the copy's
            // back. The thread is declared outside this step because it has to outlive it: the add
            // ends only after the answer.
            writer = std::thread([&] {
                added = kf_add(other, "WHIT004YORK", 11);
                error = kf_last_error(other);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(added.load(), -1) << "the add waits while the file is held";
        }).keys(answer);
        // A "no" leads to the message about TMP1.$$$, which waits for a key; a "yes" that succeeds
        // ends the program without another question.
        if (std::string(answer) == "n") machine.script().keys("Enter");
        EXPECT_TRUE(run_on(machine, "people").returned()) << machine.dump();
        // Joined before the results are read, so both values are final. It must come after the
        // run, since the add cannot finish while the file is held.
        writer.join();
        kf_close(other);
        const int16_t h = kf_open(people.c_str(), 0, 0);
        ASSERT_GT(h, 0);
        char buffer[64];
        const bool found = kf::find(h, buffer, "WHIT") > 0;
        kf_close(h);
        if (std::string(answer) == "y") {
            EXPECT_EQ(added.load(), 0);
            EXPECT_EQ(error.load(), KF_E_REPLACED);
            EXPECT_FALSE(found);
            EXPECT_EQ(read_file("people.bak"), before_) << "the backup is the file as it was copied";
        } else {
            EXPECT_EQ(added.load(), 1);
            EXPECT_TRUE(found);
            fs::remove("TMP1.$$$");
        }
        EXPECT_EQ(problems_of(people), "");
        fs::remove(people);
        fs::remove("people.bak");
    }
}

TEST_F(RekeyTest, AnEmptyFileGetsAnEmptyNewFileAndTheRenameIsOffered) {
    // The file is created and closed without an add. There is nothing to copy, but both keys still
    // have to appear in the new file, and the rename must go through as for a full one.
    kf_close(create_and_open(people.c_str(), {{ALPHABETIC, 4, 0}, {NUMERIC, 3, 4}}));
    hm->script().keys("Enter y y n y");
    ASSERT_TRUE(run("people").returned()) << hm->dump();
    EXPECT_TRUE(fs::exists("people.bak"));
    EXPECT_EQ(blocks_of(people), std::vector<Block>{});
    EXPECT_EQ(keys_of(people).size(), 2u);
    EXPECT_EQ(problems_of(people), "");
}

TEST_F(RekeyTest, AFailedRenameSaysWhereTheOldDataAndTheNewFileAre) {
    struct Case {
        const char* what;
        // A bit set for each rename that is to fail, by its number in the run: 1 moves the old
        // file to the backup, 2 moves the new file to the old name, 3 moves the backup back. So 1u
        // << 2 | 1u << 3 fails the second and the third.
        unsigned failing;  // 0: a directory holds the backup name
        std::vector<std::string> message;
        const char* old_data_under;
    };
    // When the second rename fails, the old file has already become people.bak; the third puts it
    // back, and the user finds it under its own name. If that fails as well, it stays under
    // people.bak and the message has to say so.
    const Case cases[] = {
        {"backup name held by a directory", 0, {"CAN'T DELETE THE OLD BACKUP people.bak"}, "people.fil"},
        {"old file to backup", 1u << 1, {"CAN'T RENAME people.fil TO people.bak"}, "people.fil"},
        {"new file to old name", 1u << 2, {"CAN'T RENAME TMP1.$$$ TO people.fil"}, "people.fil"},
        {"and the move back",
         1u << 2 | 1u << 3,
         {"CAN'T RENAME TMP1.$$$ TO people.fil", "THE OLD FILE IS NOW people.bak"},
         "people.bak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_people();
        // A directory that is not empty cannot be deleted like an old backup file. The failure is
        // a real one here, so the system's own calls are used.
        if (c.failing == 0) fs::create_directories("people.bak/kept");
        rekey::rename_calls = c.failing == 0 ? &kfcopy::system_file_calls() : &renames_failing_on(c.failing);
        pc::HeadlessMachine& machine = restart_machine();
        machine.script().keys("Enter n y n y").then([&] {
            for (const std::string& line : c.message) EXPECT_TRUE(shows(machine, line)) << line << machine.dump();
            EXPECT_TRUE(shows(machine, "The reorganised data is held in the file TMP1.$$$.")) << machine.dump();
        }).keys("Enter");
        const pc::RunOutcome out = run_on(machine, "people");
        EXPECT_TRUE(out.returned());
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(read_file(c.old_data_under), before_);
        EXPECT_EQ(problems_of("TMP1.$$$"), "");
        EXPECT_EQ(keys_of("TMP1.$$$"), (std::vector<kfcopy::KeyDefinition>{{NUMERIC, {{3, 4}}}}));
        // people.bak may be a directory with contents, the old file or absent, depending on the
        // case; remove_all deals with each of them.
        fs::remove_all("people.bak");
        fs::remove("TMP1.$$$");
        fs::remove(people);
    }
}

TEST_F(RekeyTest, ADirectoryTheUserCannotWriteStopsTheRenameAndNothingIsLost) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any directory";
    fs::create_directory("shared");
    const int16_t h = create_and_open("shared/people.fil", {{ALPHABETIC, 4, 0}});
    ASSERT_EQ(kf_add(h, "SMIT001", 7), 1);
    kf_close(h);
    const bytes old_file = read_file("shared/people.fil");
    // The directory is closed to writing once the new file is made.
    hm->script().keys("Enter y n").then([] { chmod("shared", 0555); }).keys("y").then([&] {
        EXPECT_TRUE(shows(*hm, "CAN'T RENAME shared/people.fil TO shared/people.bak")) << hm->dump();
    }).keys("Enter");
    const pc::RunOutcome out = run("shared/people.fil");
    // Opened again before the checks, so that the directory can be emptied when the test is
    // cleaned up.
    chmod("shared", 0755);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(read_file("shared/people.fil"), old_file);
    EXPECT_EQ(problems_of("shared/TMP1.$$$"), "");
}

// A kf_io_ops replaces the engine's reading, writing and syncing together. These pass a call on
// unchanged, so that a test can make one of the three fail and leave the others working.
ssize_t pread_through(int fd, void* buffer, size_t n, off_t position) { return pread(fd, buffer, n, position); }
ssize_t pwritev_through(int fd, const struct iovec* parts, int count, off_t position) {
    return pwritev(fd, parts, count, position);
}
int fsync_through(int fd) { return fsync(fd); }
// errno is set because the message on the screen takes its reason from it: EIO appears as
// "Input/output error".
int fsync_fails(int) {
    errno = EIO;
    return -1;
}
const kf_io_ops failing_sync{pread_through, pwritev_through, fsync_fails};

// `text` as rows of the 80-column work window, broken where it holds a
// '\n', each filled with blanks.
std::string pc_rows(const std::string& text) {
    std::string rows;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        rows += text.substr(start, end - start) + std::string(80 - (end - start), ' ');
    const std::size_t last = text.size() - start;
    // Fills to the next multiple of 80 and adds nothing when already there: 17 characters get 79 -
    // 96 % 80 = 63 blanks, 80 get 79 - 159 % 80 = 0, and 81 get 79. An empty last part adds no
    // row.
    return rows + text.substr(start) + std::string(79 - (last + 79) % 80, ' ');
}
// The screen's rows from `row` on, as many as pc_rows(text) fills.
std::string rows_holding(const pc::HeadlessMachine& machine, int row, const std::string& text) {
    std::string rows;
    const std::size_t count = pc_rows(text).size() / 80;
    for (std::size_t r = 0; r < count; ++r) rows += machine.text(1, row + int(r), 80);
    return rows;
}

// Root reads whatever a file's mode says: a test of a file its user may
// not read runs as nobody meanwhile, root taken back at the end.
class AsNobody {
public:
    // The directory is opened for passing through while still root, since the other user could not
    // change its mode. Only the effective user is changed, which lets root be taken back. If the
    // change fails, active_ becomes false and the destructor has nothing to undo.
    explicit AsNobody(bool wanted) : active_(wanted && geteuid() == 0) {
        if (!active_) return;
        chmod(".", 0711);
        active_ = seteuid(65534) == 0;
    }
    ~AsNobody() {
        // Going on as the wrong user would make later tests fail for reasons of their own, so the
        // whole test program stops here.
        if (active_ && seteuid(0) != 0) std::abort();
    }
    // A copy would take root back at the end of its own life, while the original still counted on
    // being nobody.
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

private:
    bool active_;
};

TEST_F(RekeyTest, FailuresBeforeTheCopyAreShownAndLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::string argument;
        const char* keys;
        const char* message;
    };
    // 55 + 5 = 60 characters, one more than a name may have. Its first 59 end in .fil.
    const std::string long_name = std::string(55, 'a') + ".filx";  // 60 characters
    // The third case drops both keys and adds none, leaving a file without keys to create. The
    // fourth keeps both and adds one of type 0 with one part of length 0 at 0; the questions
    // accept it, and the creation then refuses it.
    const Case cases[] = {
        {"no such file", "nosuch", "Enter", "CAN'T OPEN nosuch"},
        {"a name too long", long_name, "Enter", "THE NAME IS LONGER THAN 59 CHARACTERS"},
        {"no keys left", "people", "Enter n n n", "CAN'T CREATE NEW FILE"},
        {"a key kf_create refuses", "people", "Enter y y y 0 Enter 0 Enter 0 Enter y n", "CAN'T CREATE NEW FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_people();
        // The first 59 characters of the long name name a keyed file: a
        // cut name would open it.
        fs::copy_file(people, long_name.substr(0, 59));
        const bytes cut_before = read_file(long_name.substr(0, 59));
        pc::HeadlessMachine& machine = restart_machine();
        machine.script().keys(c.keys).then([&] { EXPECT_TRUE(shows(machine, c.message)) << machine.dump(); }).keys("Enter");
        const pc::RunOutcome out = run_on(machine, c.argument.c_str());
        EXPECT_TRUE(out.returned()) << machine.dump();
        EXPECT_EQ(out.status, 1);
        expect_old_file_untouched();
        EXPECT_EQ(read_file(long_name.substr(0, 59)), cut_before);
        EXPECT_FALSE(fs::exists("TMP1.$$$"));
        fs::remove(people);
        fs::remove(long_name.substr(0, 59));
    }
}

TEST_F(RekeyTest, ANewFileThatCannotBeOpenedIsDeletedAndTheOldOneLeftAlone) {
    make_people();
    // Stands in for an open that fails after the new file was created: it returns 0 and leaves the
    // error in kf_error, as the engine does. TMP1.$$$ therefore exists at this moment, and the
    // program has to delete it.
    rekey::open_new_file = [](const char*) -> std::int16_t {
        kf_error = KF_E_TOO_MANY_FILES;
        return 0;
    };
    hm->script().keys("Enter y y n").then([&] { EXPECT_TRUE(shows(*hm, "CAN'T OPEN NEW FILE TMP1.$$$")) << hm->dump(); }).keys("Enter");
    const pc::RunOutcome out = run("people");
    EXPECT_TRUE(out.returned());
    EXPECT_EQ(out.status, 1);
    expect_old_file_untouched();
    EXPECT_FALSE(fs::exists("TMP1.$$$"));
}


// The old file cannot be opened: the message stays as it always was, and
// the line below it says why, until a key is pressed.
TEST_F(RekeyTest, AFileThatCannotBeOpenedIsNamedWithTheReasonOnTheLineBelow) {
    struct Case {
        const char* what;
        const char* argument;
        std::function<void()> make;
        const char* reason;
    };
    const Case cases[] = {
        {"a missing file", "nosuch", [] {}, "No such file or directory - error 2, KF_E_CANT_OPEN: file cannot be opened"},
        {"a directory", "adir.fil", [] { fs::create_directory("adir.fil"); },
         "Is a directory - error 2, KF_E_CANT_OPEN: file cannot be opened"},
        {"a directory named without a dot", "adir", [] { fs::create_directory("adir"); },
         "Is a directory - error 2, KF_E_CANT_OPEN: file cannot be opened"},
        {"a text file", "notes.txt", [] { write_file("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'}); },
         "error 3, KF_E_NOT_KEYED_FILE: not a keyed file"},
        {"an empty file", "empty", [] { write_file("empty.fil", {}); }, "error 6, KF_E_EMPTY_FILE: file is empty"},
        {"a file its user may not read", "locked",
         [] {
             write_file("locked.fil", {'x'});
             chmod("locked.fil", 0);
         },
         // Longer than a row: broken at the last blank that fits.
         "Permission denied - error 10, KF_E_ACCESS: access denied, or file cannot be\ncreated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        pc::HeadlessMachine& machine = restart_machine();
        // Checked while the program waits for the key that ends it.
        machine.script().keys("Enter").then([&] {
            const std::string message = std::string("CAN'T OPEN ") + c.argument;
            // The whole row is compared, padded with blanks, so nothing may follow the name. The
            // name appears as the user gave it: for "empty" the message says empty, although the
            // file is empty.fil.
            EXPECT_EQ(rows_holding(machine, 7, message), pc_rows(message)) << machine.dump();
            EXPECT_EQ(rows_holding(machine, 8, c.reason), pc_rows(c.reason)) << machine.dump();
        }).keys("Enter");
        pc::RunOutcome out;
        {
            // Lives for the run alone: root is back before the checks and the next case. The
            // argument is made a string because comparing two char pointers would compare
            // addresses.
            const AsNobody nobody(std::string(c.argument) == "locked");
            out = run_on(machine, c.argument);
        }
        EXPECT_TRUE(out.returned()) << machine.dump();
        EXPECT_EQ(out.status, 1);
        EXPECT_FALSE(fs::exists("TMP1.$$$"));
    }
}

// A damaged file hides records from the copy's walk: a chain head whose prev
// link is set is taken for a continuation and left out with its chain; a
// record whose length field is damaged ends the walk there. Every record the
// file holds by its indexes and its storage walk is counted, so those left
// out are named on a screen of their own, the new file is deleted and never
// offered, and the old file stays as it was.
TEST_F(RekeyTest, RecordsADamagedFileHidesFromTheCopyAreNamedAndNothingIsReplaced) {
    using Positions = std::vector<std::int32_t>;  // SMIT, its note, BROW, JONE
    const auto at = [](std::int32_t p) { return "Record at " + std::to_string(p) + ": "; };
    struct Case {
        const char* what;
        std::size_t damaged;  // the record whose block is damaged
        int byte;             // its byte, from the block's start
        std::uint8_t change;
        bool walk_stops;      // "Unexpected error" first
        std::function<std::vector<std::string>(const Positions&)> rows;  // the rows shown then
    };
    // In this file a block's links follow its first byte. Flipping 0x01 in byte 1 turns a prev
    // link of 0 into 1, which costs SMIT and its note. The length field comes after the 8 bytes of
    // links, at 1 + 8 = 9; damaging that of BROW costs BROW and JONE behind it. Either way 2 of 4
    // are missing.
    const Case cases[] = {
        {"a chain head's link", 0, 1, 0x01, false,
         [&](const Positions& p) -> std::vector<std::string> {
             return {"2 OF THE 4 LIVE RECORDS WERE NOT COPIED", "",
                     at(p[0]) + "its prev link says 1, though no chain leads to it, so the walk",
                     "takes it for a continuation",
                     at(p[1]) + "its chain's head at " + std::to_string(p[0]) + " is not delivered: its prev link says 1,",
                     "though no chain leads to it, so the walk takes it for a continuation"};
         }},
        {"a length field", 2, 1 + 8, 0x40, true,
         [&](const Positions& p) -> std::vector<std::string> {
             return {"2 OF THE 4 LIVE RECORDS WERE NOT COPIED", "",
                     at(p[2]) + "its length field is damaged, so the walk cannot read it",
                     at(p[3]) + "it lies past the block at " + std::to_string(p[2]) + ", which the walk over the file",
                     "cannot read"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int16_t h = create_and_open(people.c_str(), {{ALPHABETIC, 4, 0}, {NUMERIC, 3, 4}}, 1);
        Positions positions;
        const auto added = [&](std::int16_t done) {
            ASSERT_EQ(done, 1);
            // Read straight after each call, while the handle still stands on the record just
            // added. The order of the calls gives the indexes used by the cases: 0 SMIT, 1 its
            // note, 2 BROW, 3 JONE.
            positions.push_back(handle_table[h - 1]->record_position);
        };
        added(kf_add(h, "SMIT001LEEDS", 12));
        added(kf_append_continuation(h, "notes on Smith", 14));
        added(kf_add(h, "BROW003HULL", 11));
        added(kf_add(h, "JONE002LEEDS", 12));
        kf_close(h);
        bytes file = read_file(people);
        file[std::size_t(positions[c.damaged] + c.byte)] ^= c.change;
        write_file(people, file);
        before_ = file;

        pc::HeadlessMachine& machine = restart_machine();
        machine.script().keys("Enter y y n");
        // A walk that breaks off shows its error first and waits for a key. The script needs this
        // extra step before the list of missing records; a walk that merely passes a chain over
        // goes directly to the list.
        if (c.walk_stops) {
            machine.script().then([&] {
                EXPECT_TRUE(shows(machine, "Unexpected error 18")) << machine.dump();
                EXPECT_TRUE(shows(machine, "KF_E_READ")) << machine.dump();
            }).keys("Enter");
        }
        machine.script().then([&] {
            const std::vector<std::string> rows = c.rows(positions);
            for (std::size_t r = 0; r < rows.size(); ++r)
                EXPECT_EQ(machine.text(1, 7 + int(r), 80), rows[r] + std::string(80 - rows[r].size(), ' '))
                    << machine.dump();
            EXPECT_TRUE(shows(machine, "THE NEW FILE IS DELETED; people.fil IS AS IT WAS")) << machine.dump();
            EXPECT_TRUE(shows(machine, "kfutil salvage recovers what the file still holds")) << machine.dump();
        }).keys("Enter");
        const pc::RunOutcome out = run_on(machine, "people");
        EXPECT_TRUE(out.returned()) << machine.dump();
        EXPECT_EQ(out.status, 1);
        EXPECT_FALSE(shows(machine, "Shall I rename"));
        expect_old_file_untouched();
        EXPECT_FALSE(fs::exists("TMP1.$$$"));
        fs::remove(people);
    }
}

// More records left out than the window holds: as many are named as fit,
// the others counted, and the message at the top and the lines at the
// bottom stay in view.
TEST_F(RekeyTest, MoreRecordsLeftOutThanTheWindowHoldsAreCounted) {
    const int16_t h = create_and_open(people.c_str(), {{NUMERIC, 3, 0}});
    for (int i = 100; i < 140; ++i) ASSERT_EQ(kf_add(h, (std::to_string(i) + " record").c_str(), 10), 1);
    // 6 + 10 + 55 = 71. This file has no links, so the length field directly follows the block's
    // first byte, at 72. The damage is in the first of the 40 records, so the walk delivers none
    // of them.
    const std::int32_t first = 6 + 10 + 55;  // behind the header, the key table and the root
    kf_close(h);
    bytes file = read_file(people);
    file[std::size_t(first + 1)] ^= 0x40;  // its length field
    write_file(people, file);
    before_ = file;
    // The second Enter leaves the error screen of the broken walk; the check then sees the list.
    hm->script().keys("Enter y n Enter").then([&] {
        EXPECT_EQ(hm->text(1, 7, 41), "40 OF THE 40 LIVE RECORDS WERE NOT COPIED") << hm->dump();
        EXPECT_EQ(hm->text(1, 9, 80).rfind("Record at " + std::to_string(first) + ": ", 0), 0u) << hm->dump();
        int named = 0;
        // Counts the rows that begin a record, as a reason may run on to a second row. How many
        // fit depends on the length of the reasons, so the test does not fix the number: named and
        // remaining records must add up to 40.
        for (int row = 9; row <= 22; ++row) named += hm->text(1, row, 10) == "Record at " ? 1 : 0;
        EXPECT_GT(named, 2);
        EXPECT_TRUE(shows(*hm, "AND " + std::to_string(40 - named) + " MORE"))
            << hm->dump();
        EXPECT_TRUE(hm->text(1, 21, 49) == "kfutil salvage recovers what the file still holds" ||
                    hm->text(1, 22, 49) == "kfutil salvage recovers what the file still holds")
            << "the last line of the window, or the one above when no record fits there\n" << hm->dump();
    }).keys("Enter");
    const pc::RunOutcome out = run("people");
    EXPECT_TRUE(out.returned()) << hm->dump();
    EXPECT_EQ(out.status, 1);
    expect_old_file_untouched();
    EXPECT_FALSE(fs::exists("TMP1.$$$"));
}

// Writes that carry the bytes "JONE" fail as on a full disk, after the
// records before them were written.
ssize_t pwritev_full_at_jones(int fd, const struct iovec* parts, int count, off_t position) {
    for (int i = 0; i < count; ++i) {
        // The view takes its length from the part, as the data need not end in a zero byte. Parts
        // are searched one by one, so the four letters must lie within one of them to be noticed.
        const std::string_view part(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len);
        if (part.find("JONE") != std::string_view::npos) {
            // The whole call is refused before anything of it is written, with the errno that a
            // full disk gives.
            errno = ENOSPC;
            return -1;
        }
    }
    return pwritev(fd, parts, count, position);
}

// A new file that cannot be written whole - a full disk during the copy, a
// sync that fails at its end - is never offered: the message says why, the
// new file is deleted, and the old file and an old backup are as they were.
// A full disk is no refused record.
TEST_F(RekeyTest, ANewFileThatCannotBeWrittenWholeIsNotOfferedAndTheReasonIsShown) {
    const kf_io_ops full_disk{pread_through, pwritev_full_at_jones, fsync_through};
    struct Case {
        const char* what;
        const kf_io_ops* io;
        std::vector<std::string> message;
    };
    const Case cases[] = {
        {"a full disk", &full_disk,
         {"Unexpected error 60", "No space left on device - error 60, KF_E_WRITE: a write to the file failed"}},
        {"a failed sync", &failing_sync,
         {"CAN'T WRITE NEW FILE TMP1.$$$ TO DISK",
          "Input/output error - error 61, KF_E_SYNC: the file could not be made durable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_people();
        write_file("people.bak", {'o', 'l', 'd', 'e', 'r'});
        // Set after the fixture is written, which contains JONE and would itself fail, and cleared
        // again after the run so that the next round can write its own.
        kf_io_override = c.io;
        pc::HeadlessMachine& machine = restart_machine();
        machine.script().keys("Enter y y n").then([&] {
            for (const std::string& line : c.message) EXPECT_TRUE(shows(machine, line)) << line << machine.dump();
            // The failed write happens while JONE is being added, the same moment at which a
            // duplicate would be refused. The program has to tell the two apart and stop, and not
            // offer to go on without the record.
            EXPECT_FALSE(shows(machine, "CAN'T ADD RECORD"));
            EXPECT_FALSE(shows(machine, "DUPLICATE KEY"));
        }).keys("Enter");
        const pc::RunOutcome out = run_on(machine, "people");
        kf_io_override = nullptr;
        EXPECT_TRUE(out.returned()) << machine.dump();
        EXPECT_EQ(out.status, 1);
        EXPECT_FALSE(shows(machine, "Shall I rename"));
        EXPECT_EQ(read_file(people), before_);
        EXPECT_EQ(read_file("people.bak"), (bytes{'o', 'l', 'd', 'e', 'r'})) << "the old backup untouched";
        EXPECT_FALSE(fs::exists("TMP1.$$$"));
        fs::remove(people);
        fs::remove("people.bak");
    }
}

}  // namespace
