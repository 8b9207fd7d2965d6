// kfutil_test.cpp - the built kfutil program run on fixture files: what it
// prints and the exit status it gives, for sound, damaged and missing files.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "handmade_fixture.h"
#include "kf.h"
#include "run_kfutil.h"

namespace {

using kfutil_run::kfutil;
using kfutil_run::Outcome;

// Runs the built kfutil program and compares its exit status and output with text worked out by
// hand from the fixture's known positions. A test on a keyed file builds or patches the bytes in
// memory, saves them and then runs a command, so a patch made after save() reaches kfutil only
// through another save(). The statuses expected are 0 for success, 1 for damage found, 2 for an
// unusable command line, 3 for a file that cannot be opened as a keyed file and 4 for a failed
// write. Further tests run the bash completion script and compare the man page with the help.
class KfutilTest : public ::testing::Test {
protected:
    // Short relative names: the tests run in the build's tests directory.
    void SetUp() override {
        // The running test's own name goes into the file name, so two tests of this fixture never
        // write or remove the same file.
        name_ = std::string("kfu_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        path_ = name_ + ".fil";
    }
    // The result of remove is ignored, since some tests never save a file.
    void TearDown() override { std::remove(path_.c_str()); }
    // Replaces whatever an earlier save() left, so a test may patch its File and save it again.
    void save(const handmade::File& f) { f.save(path_); }

    std::string name_;  // without the extension, which kfutil adds
    std::string path_;
};

TEST_F(KfutilTest, CheckSoundFile) {
    handmade::SmallFile s;
    save(s.file);
    // Given without the extension, yet the output must show the name with .fil added.
    const Outcome run = kfutil("check " + name_);
    EXPECT_EQ(run.status, 0) << run.output;
    // The five records are the three keyed ones, the unkeyed one and the deleted one; the five
    // nodes are the two roots and the three nodes below them.
    EXPECT_EQ(run.output, path_ + ": no problems found (5 records: 4 live, 1 deleted; 5 nodes)\n");
}

TEST_F(KfutilTest, CheckDamagedFileNamesEachProblemAndFails) {
    handmade::SmallFile s;
    // Without prefixes a block is status (1 byte), length (2), spare (2), data and trailer (2).
    // With 6 data bytes the trailer lies at 1 + 2 + 2 + 6 = 11, and it should hold the whole block
    // length, 13.
    s.file.poke16(s.smyt + 11, 99);
    // 0x06 keeps the unkeyed bit 0x02 and adds 0x04, which is not among the bits in use.
    s.file.poke8(s.unkeyed, 0x06);
    save(s.file);
    const Outcome run = kfutil("check " + path_);
    EXPECT_EQ(run.status, 1);
    // The whole output is compared, so the problems must come in this order and no follow-on
    // problem may be reported. The first damage must not stop the check before it reaches the
    // second.
    EXPECT_EQ(run.output, path_ + " at " + std::to_string(s.smyt + 11) + ": record block at " + std::to_string(s.smyt) +
                              " has trailer 99, but the block is 13 bytes long\n" + path_ + " at " +
                              std::to_string(s.unkeyed) +
                              ": record status byte is 0x06; only bits 0x01 (locked), 0x02 (unkeyed) and 0x80 "
                              "(deleted) are used\n" +
                              path_ + ": 2 problems found\n");
}

TEST_F(KfutilTest, MissingAndForeignFilesAreErrorsThatNameTheFile) {
    for (const char* command : {"check", "info", "list", "dump", "export", "rebuild"}) {
        const Outcome run = kfutil(std::string(command) + " no_such_file");
        EXPECT_EQ(run.status, 3) << command;
        // The extension kfutil added must show in the message, so the user sees which file was
        // looked for.
        EXPECT_EQ(run.output, "kfutil: no_such_file.fil: cannot open: No such file or directory\n") << command;
    }

    handmade::File f(false, {{0, {{10, 0}}}});
    // Only the first signature byte changes, from R to Q; the rest of the file stays well formed,
    // so the signature alone must cause the refusal.
    f.poke8(0, 'Q');
    save(f);
    for (const char* command : {"info", "dump"}) {
        const Outcome run = kfutil(std::string(command) + " " + path_);
        EXPECT_EQ(run.status, 3) << command;
        EXPECT_EQ(run.output, "kfutil: " + path_ + ": signature is 'QV', not one of RV, RW, SV, SW: not a keyed file\n")
            << command;
    }
    // For the same file list reports the library's error number and text instead of the signature.
    // The 3 inside the message is that error number; the exit status is checked apart from it.
    const Outcome list = kfutil("list " + path_);
    EXPECT_EQ(list.status, 3);
    EXPECT_EQ(list.output, "kfutil: " + path_ + ": cannot open: error 3, " + kf_strerror(KF_E_NOT_KEYED_FILE) + "\n");
}

TEST_F(KfutilTest, InfoDescribesKeysAndCounts) {
    handmade::SmallFile s;
    save(s.file);
    const Outcome run = kfutil("info " + path_);
    EXPECT_EQ(run.status, 0) << run.output;
    // The positions follow from the layout: header 6 and key table 20 put root 0 at 26; its 30
    // slots take 4 * 30 + 3 = 123 bytes, so root 1 is at 149; its 13 slots take 55, so data starts
    // at 204. Roots count as nodes of depth 0, which gives key 0 three nodes with the deepest at
    // depth 2.
    EXPECT_EQ(run.output,
              "file          " + path_ + "\n"
              "signature     RV (no record prefixes)\n"
              "keys          2\n"
              "  key 0       ALPHABETIC, 4 bytes; part 4 bytes at 0; root at 26\n"
              "              3 entries, 3 nodes, deepest node at depth 2\n"
              "  key 1       NUMERIC, 2 bytes; part 2 bytes at 4; root at 149\n"
              "              3 entries, 2 nodes, deepest node at depth 1\n"
              "record sizes  keyed records reach 6 bytes; a shorter one keeps at least 5\n"
              "data start    204\n"
              "file length   " + std::to_string(s.file.bytes.size()) + "\n"
              "records       5: 4 live (1 unkeyed, 0 locked), 1 deleted\n"
              "nodes         5 (5 in use, 0 abandoned)\n");
}

TEST_F(KfutilTest, DumpShowsEveryBlockInFileOrder) {
    handmade::SmallFile s;
    save(s.file);
    const Outcome run = kfutil("dump " + path_);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output,
              "  position  kind    bytes  contents\n"
              "         0  header      6  signature RV, 2 keys, key table of 20 bytes\n"
              "         6  table      20  key 0 ALPHABETIC root 26 parts 4@0; key 1 NUMERIC root 149 parts 2@4\n"
              "        26  root      123  key 0  parent 0  22:node 230\n"
              "       149  root       55  key 1  parent 0  3:node 489\n"
              "       204  record     13  status 0x00 live keyed  length 6 spare 0  \"SMIT01\"\n"
              "       217  record     13  status 0x00 live keyed  length 6 spare 0  \"SMYT02\"\n"
              "       230  node      123  key 0  parent 26  16:node 353  17:record 476\n"
              "       353  node      123  key 0  parent 230  12:record 204  28:record 217\n"
              "       476  record     13  status 0x00 live keyed  length 6 spare 0  \"SNOW03\"\n"
              "       489  node       55  key 1  parent 149  4:record 204  5:record 217  6:record 476\n"
              "       544  record     13  status 0x80 deleted keyed  length 6 spare 0  \"GONE09\"\n"
              "       557  record     17  status 0x02 live unkeyed  length 10 spare 0  \"loose note\"\n");

    // Cuts one byte from the trailer of the last block, which starts at 557 and needs 17 bytes, so
    // 16 remain.
    s.file.bytes.resize(s.file.bytes.size() - 1);
    save(s.file);
    const Outcome torn = kfutil("dump " + path_);
    EXPECT_EQ(torn.status, 1);
    // Only the torn line is searched for, not the whole dump.
    EXPECT_NE(torn.output.find("       557  torn block at the end of the file: a record block of 17 bytes starts here "
                               "but only 16 bytes remain\n"),
              std::string::npos)
        << torn.output;
}

TEST_F(KfutilTest, ListGivesKeyOrderThenUnkeyed) {
    handmade::SmallFile s;
    // The data starts 5 bytes into the block, after status, length and spare, and the digit to
    // change is byte 5 of the data.
    s.file.poke8(s.snow + 5 + 5, '0');  // key 1 of SNOW becomes 00: first in key 1's order
    // The index must follow the changed data: the record leaves slot 6, for digit 3, and enters
    // slot 3, for digit 0. Otherwise the node would still place it last under key 1.
    s.file.set_slot(s.node_0, handmade::numeric_digit('3'), 0);
    s.file.set_slot(s.node_0, handmade::numeric_digit('0'), s.snow);
    save(s.file);
    // The unkeyed record is in no index, so it is expected last whichever key gives the order.
    const std::string unkeyed = "       557      10  unkeyed       loose note\n";
    const Outcome by0 = kfutil("list " + path_);
    EXPECT_EQ(by0.status, 0) << by0.output;
    EXPECT_EQ(by0.output,
              "key 0  ALPHABETIC:4@0  (the order of the keyed records)\n"
              "key 1  NUMERIC:2@4\n"
              "  position  length  flags         data\n"
              "       204       6                SMIT01\n"
              "       217       6                SMYT02\n"
              "       476       6                SNOW00\n" + unkeyed);
    // Key 1 now reads 00, 01, 02, which puts the record at 476 first, although it is last under
    // key 0 and last in the file among the three.
    const Outcome by1 = kfutil("list " + path_ + " --key 1 --no-header");
    EXPECT_EQ(by1.output,
              "       476       6                SNOW00\n"
              "       204       6                SMIT01\n"
              "       217       6                SMYT02\n" + unkeyed);
    const Outcome hex = kfutil("list " + path_ + " --hex --no-header");
    EXPECT_NE(hex.output.find("       204       6                53 4d 49 54 30 31\n"), std::string::npos) << hex.output;
}

TEST_F(KfutilTest, KeyNumbersOutsideTheFileAreNamedWithTheFilesKeys) {
    handmade::SmallFile s;
    save(s.file);
    // (arguments, message after "kfutil: FILE: ")
    const std::pair<std::string, std::string> cases[] = {
        {"--key 2", "there is no key 2: the file has 2 keys, 0 to 1"},
        {"--key -1", "there is no key -1: the file has 2 keys, 0 to 1"},
    };
    // The highest key number is one less than the count, so 2 is the first number too high and -1
    // the first too low. The file itself is sound, hence status 2 and not 3.
    for (const auto& [arguments, message] : cases) {
        const Outcome run = kfutil("list " + path_ + " " + arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_EQ(run.output, "kfutil: " + path_ + ": " + message + "\n") << arguments;
    }
}

TEST_F(KfutilTest, ListShowsBytesOutsidePrintableAsciiEscaped) {
    handmade::File f(false, {{3, {{2, 0}}}});
    // The length 4 is given so that the string holds exactly A, 0x01, a backslash and 0xE9. The
    // record lands at 415: header 6, key table 10, and a root of 4 * 99 + 3 = 399 bytes.
    const int64_t r = f.append_record(0x00, std::string("A\x01\\\xe9", 4));
    // A lone record can hang straight from the root, in the slot of its first key byte: 65 - 29 =
    // 36.
    f.set_slot(f.root(0), 'A' - 29, r);
    save(f);
    const Outcome run = kfutil("list --no-header " + path_);
    EXPECT_EQ(run.status, 0) << run.output;
    // Once the C++ escapes are undone, the expected data reads A, \x01, two backslashes, \xE9. The
    // backslash is doubled so that a real one cannot be taken for the start of an escape.
    EXPECT_EQ(run.output, "       415       4                A\\x01\\\\\\xE9\n");
}

TEST(KfutilCommandLine, HelpAndVersionAnswerOnStandardOutput) {
    for (const char* arguments : {"--help", "list --help", "export --help", "import --help"}) {
        const Outcome run = kfutil(arguments);
        EXPECT_EQ(run.status, 0) << arguments;
        EXPECT_NE(run.output.find("Exit status: 0 done"), std::string::npos) << arguments << "\n" << run.output;
        // With standard output sent to /dev/null, anything still captured came from standard
        // error, and help must write nothing there.
        EXPECT_EQ(kfutil(arguments, "/dev/null").output, "") << arguments << " answers on standard error";
    }
    const Outcome version = kfutil("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, std::string("kfutil (Orvanel Toolbox) ") + ORVANEL_VERSION + "\n");
}

TEST(KfutilCommandLine, WhatItCannotReadIsNamedWithStatusTwo) {
    // (arguments, first line of the message)
    const std::pair<std::string, std::string> cases[] = {
        {"frob x", "kfutil: unknown command 'frob'"},
        {"", "kfutil: a command is required"},
        {"--frob", "kfutil: unrecognized option '--frob'"},
        {"list", "kfutil: FILE is required"},
        {"list x --frob", "kfutil: unrecognized option '--frob'"},
        {"list x y", "kfutil: unexpected argument 'y'"},
        {"export x --format xml", "kfutil: --format: \"xml\" is not csv or jsonl"},
        {"import x in.csv", "kfutil: import: give the new file's keys: --keys KEYS or --like FILE, one of them"},
        {"import x in.csv --keys ALPHA:3@0", "kfutil: --keys: key 0 \"ALPHA:3@0\": give TYPE:LENGTH@START, TYPE one of "
                                             "ALPHABETIC, NUMERIC, ALPHANUMERIC, ASCII"},
        {"import x in.csv --keys ascii:0@3", "kfutil: --keys: key 0 \"ascii:0@3\": a part is at least 1 byte long, "
                                             "starts at 0 or later and ends within 32767 bytes, as does the whole key"},
    };
    // The first line alone is compared here. The ascii:0@3 case is refused for its length and not
    // its type, so type names are accepted in lower case.
    for (const auto& [arguments, message] : cases) {
        const Outcome run = kfutil(arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_EQ(run.output.substr(0, run.output.find('\n')), message) << arguments;
    }
    // One case is compared in full, to see that the hint on the second line names the subcommand's
    // own help.
    EXPECT_EQ(kfutil("list x --frob").output,
              "kfutil: unrecognized option '--frob'\nTry 'kfutil list --help' for more information.\n");
}

TEST_F(KfutilTest, AFailedWriteToStandardOutputIsAnError) {
    handmade::SmallFile s;
    save(s.file);
    // The last element is made a std::string because the list needs one element type. Writes to
    // /dev/full fail with the no-space error, and even the help must report that instead of ending
    // with 0.
    for (const std::string& arguments : {"list " + path_, "export " + path_, std::string("--help")}) {
        const Outcome run = kfutil(arguments, "/dev/full");
        EXPECT_EQ(run.status, 4) << arguments;
        EXPECT_EQ(run.output, "kfutil: standard output: cannot write: No space left on device\n") << arguments;
    }
}

TEST_F(KfutilTest, ADirectoryIsNamedAsGivenWithTheSystemsReason) {
    const std::string directory = name_ + "_dir";
    std::filesystem::create_directory(directory);
    for (const char* command : {"check", "info", "list", "dump", "export", "rebuild"}) {
        // The trailing slash must come back in the message as typed, with no .fil added after it.
        const Outcome run = kfutil(std::string(command) + " " + directory + "/");
        EXPECT_EQ(run.status, 3) << command;
        EXPECT_EQ(run.output, "kfutil: " + directory + "/: cannot open: Is a directory\n") << command;
    }
    // TearDown removes only path_, so the directory is removed here. The EXPECT checks above do
    // not leave the test, so this runs after a mismatch too.
    std::filesystem::remove(directory);
}

// The completion as bash runs it on a Tab: the words so far in COMP_WORDS,
// what _kfutil offers in COMPREPLY.
std::string completions(const std::string& words) {
    // COMP_CWORD is set to the index of the last word, the one being completed. The echo joins the
    // offers with spaces and ends with a newline, so an empty offer gives a line of its own.
    const std::string script = std::string("source '") + KFUTIL_COMPLETION + "'; COMP_WORDS=(" + words +
                               "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kfutil; echo \"${COMPREPLY[*]}\"";
    // popen runs sh, which must hand the script to bash untouched. It goes in single quotes, and
    // each quote inside it becomes '\'' (close, escaped quote, reopen); an empty word '' would
    // otherwise vanish.
    FILE* pipe = popen(("bash -c '" + std::regex_replace(script, std::regex("'"), "'\\''") + "'").c_str(), "r");
    std::string out;
    // An empty result cannot pass for an empty offer, since each expected text ends with a
    // newline.
    if (pipe == nullptr) return out;
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) out += static_cast<char>(c);
    pclose(pipe);
    return out;
}

TEST_F(KfutilTest, BashCompletesCommandsOptionsFormatsAndFiles) {
    handmade::SmallFile s;
    save(s.file);
    // (the words typed, the last one being completed; what is offered)
    const std::pair<std::string, std::string> cases[] = {
        {"kfutil ''", "check info list dump export import rebuild salvage\n"},
        {"kfutil im", "import\n"},
        {"kfutil --", "--help --version\n"},
        {"kfutil export x --", "--help --format --output --sqlite --postgres --postgres-sql --table --bytes --deleted\n"},
        {"kfutil import x --format ''", "csv jsonl\n"},
        {"kfutil rebuild x --re", "--refused --replace-backup\n"},
        {"kfutil rebuild x --d", "--dry-run\n"},
        {"kfutil rebuild x --c", "--cluster\n"},
        {"kfutil rebuild --cluster ''", "\n"},
        {"kfutil salvage x --", "--help --keys --refused --replace-backup --dry-run\n"},
        {"kfutil list " + name_.substr(0, 8), path_ + "\n"},
    };
    // A final '' stands for a Tab after a space, with nothing typed yet. The list case types the
    // first 8 characters of this test's file name, kfu_Bash, and expects the saved file alone, so
    // no other file in the directory may start that way.
    for (const auto& [words, offered] : cases) EXPECT_EQ(completions(words), offered) << words;
}

TEST(KfutilManPage, NamesEveryCommandAndExitStatusOfTheHelp) {
    std::ifstream in(KFUTIL_MAN_PAGE);
    std::stringstream page;
    page << in.rdbuf();
    const std::string man = page.str();
    // A page that cannot be opened reads as an empty string; stopping here avoids a failure for
    // each name looked up below.
    ASSERT_FALSE(man.empty());
    const Outcome help = kfutil("--help");
    // Reading starts at the heading, so lines before it cannot be taken for commands.
    std::istringstream lines(help.output.substr(help.output.find("Subcommands:")));
    int commands = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        // A command line has exactly two spaces, a word, a gap and a description. Options, which
        // begin with a dash, and continuation lines indented deeper do not match.
        if (!std::regex_match(line, match, std::regex(R"(  (\w+)\s+\S.*)"))) continue;
        ++commands;
        // Each command must stand in the page twice: on a .B line after the program name, and on a
        // .BI line followed by its quoted arguments.
        EXPECT_NE(man.find(".B kfutil " + match[1].str() + "\n"), std::string::npos) << match[1];
        EXPECT_NE(man.find(".BI " + match[1].str() + " \""), std::string::npos) << match[1];
    }
    // Without a lower bound, a change in the help's layout that stopped the pattern from matching
    // would let the test pass with nothing compared.
    EXPECT_GE(commands, 7);
    for (const char* status : {"0", "1", "2", "3", "4"}) {
        EXPECT_NE(man.find(".TP\n.B " + std::string(status) + "\n"), std::string::npos) << status;
    }
    // The formatting check runs only where groff is installed; elsewhere the test ends with the
    // comparisons above.
    if (std::system("command -v groff > /dev/null") == 0) {
        // -z drops the formatted page and -ww turns on all warnings, so with standard error joined
        // in, the text read is what groff complains about.
        FILE* pipe = popen(("groff -man -Tutf8 -ww -z '" + std::string(KFUTIL_MAN_PAGE) + "' 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string said;
        for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) said += static_cast<char>(c);
        // pclose comes after the pipe is read to its end, and gives groff's exit status.
        EXPECT_EQ(pclose(pipe), 0);
        EXPECT_EQ(said, "") << "groff warns";
    }
}

}  // namespace
