// export_import_test.cpp - kfutil export and import as a user runs them: a
// file made through the engine with every key type, chains, deleted, locked
// and unkeyed records, and bytes of every value, exported as CSV and JSON
// Lines and imported again into a new file that must check sound and hold
// the same records, chains and key orders; the SQLite form read back through
// SQLite; and imports that fail leaving nothing behind.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kf.h"
#include "kfsql/tests/file_snapshot.h"
#include "kfsql/tests/sample_files.h"
#include "other_user.h"
#include "run_kfutil.h"

namespace {

namespace fs = std::filesystem;
using kfsql_test::snapshot;

using kfutil_run::kfutil;
using kfutil_run::Outcome;

// Binary mode keeps CR LF as it stands, which the CSV comparisons depend on. A file that cannot be
// opened gives an empty string and not a failure, so callers check the run that made it first.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Key 0 ALPHABETIC 6@0, key 1 NUMERIC 4@6, key 2 ALPHANUMERIC 5@10, key 3
// ASCII of two parts 3@15 and 2@20; record prefixes for chains.
const int16_t every_key_type[] = {ALPHABETIC, 6, 0, -1, NUMERIC, 4, 6, -1, ALPHANUMERIC, 5, 10, -1,
                                  ASCII,      3, 15, 2, 20, -1};
// The same four keys as every_key_type, in the form --keys takes. The two must change together, or
// a copy made with this list no longer matches the sample. The spellings differ on purpose of
// coverage: a type may be in lower case, in upper case or a number.
constexpr const char* every_key_type_list = "alphabetic:6@0,NUMERIC:4@6,2:5@10,ASCII:3@15+2@20";

// Records of the given keys with a tail of every byte value, so that the
// text forms must carry NUL, CR, LF, quotes, commas, backslashes and bytes
// above 127.
std::string record(const std::string& keys, int tail_start) {
    // The sample's key strings are 21 bytes long, while the second part of key 3 covers bytes 20
    // and 21. That key therefore ends with the first byte of the tail: a tail_start of 40 puts "("
    // at byte 21, and the jones record gets key 3 "A!B" + "k(". Changing a tail_start changes a
    // key.
    std::string data = keys;
    for (int i = 0; i < 40; ++i) data += static_cast<char>((tail_start + i) % 256);
    return data;
}

// A failed ASSERT returns from this helper alone; the caller goes on with its next statement, and
// the test is marked as failed. The same holds for append and make_sample.
void add(int16_t f, const std::string& data) {
    ASSERT_EQ(kf_add(f, data.data(), static_cast<int16_t>(data.size())), 1) << kf_error;
}

// The continuation joins the chain of the record added just before it, so an append must directly
// follow the add of its head or another append to that chain.
void append(int16_t f, const std::string& data) {
    ASSERT_EQ(kf_append_continuation(f, data.data(), static_cast<int16_t>(data.size())), 1) << kf_error;
}

// The other tests rest on the counts made here. Live records are SMITH, jones, Baker, SHORT, MOVED
// and the unkeyed note, six in all; SMITH has two continuations and the note one, which makes nine
// rows. Deleted are GONE, DOOMED, the continuation of DOOMED and the place MOVED left when it was
// rewritten longer, which makes four. A record added or removed here changes the expected numbers
// below.
void make_sample(const std::string& name) {
    ASSERT_EQ(kf_create(name.c_str(), 1, 4, every_key_type), 1) << kf_error;
    const int16_t f = kf_open(name.c_str(), 1, 0);
    ASSERT_NE(f, 0);
    // Larger than 32767, the greatest length an int16_t can state, so a record of any length the
    // calls accept fits.
    std::vector<uint8_t> buffer(33000);
    //          key0  key1key2 key3    key3b
    add(f, record("SMITH 0042ab1c2x!~ q9", 0));
    // The text has 50 characters; the length 51 takes in the literal's closing NUL as well. The
    // CSV test expects that byte as \x00 at the end of the field.
    append(f, std::string("first continuation, with a \"quote\"\r\nand a line end", 51));
    // Eight bytes: NUL, 0xFF, then the characters \x41 written out, then two backslashes. The
    // length is given because the text starts with NUL. The written-out \x41 looks like an escape
    // of the CSV form, and must come back as four characters and not as "A".
    append(f, std::string("\0\xff\\x41\\\\", 8));
    add(f, record("jones 0007zz 99A!B  k", 40));  // a lower-case name, spaces in keys
    // Locks the jones record, the one just added, so this must stay ahead of the next add. The
    // exports show it with status "locked".
    ASSERT_EQ(kf_lock(f), 1);
    add(f, record("Baker 1234   01,,, \xe9\xe8", 80));
    add(f, "SHORT");  // shorter than the keys reach: stored filled with zeros
    ASSERT_EQ(kf_add_unkeyed(f, "an unkeyed note, \"quoted\"", 25), 1);
    append(f, "its continuation");
    add(f, record("GONE  9999zzzzz~~~~~~", 120));
    ASSERT_GT(kf_find(f, buffer.data(), "GONE  "), 0);
    ASSERT_EQ(kf_delete(f, buffer.data()), 1);
    add(f, record("DOOMED5555yyyyy}}}}}}", 160));
    append(f, "a continuation deleted with its head");
    ASSERT_GT(kf_find(f, buffer.data(), "DOOMED"), 0);
    ASSERT_EQ(kf_delete(f, buffer.data()), 1);
    add(f, record("MOVED 3333mmmmm{{{{{{", 200));
    // The first 61 bytes, keys included, equal the record just added, so the rewrite changes the
    // length alone, from 61 to 91 bytes. The longer record does not stay in its old place, which
    // remains behind as a deleted record.
    const std::string longer = record("MOVED 3333mmmmm{{{{{{", 200) + std::string(30, '+');
    ASSERT_EQ(kf_rewrite(f, longer.data(), static_cast<int16_t>(longer.size())), longer.size());
    ASSERT_EQ(kf_close(f), 1);
}


// Each test starts in an empty folder of its own that holds just sample.fil, and that folder is
// the current directory. The tests, and the kfutil runs they start, can therefore use plain
// relative names, and a listing of "." shows what a run left.
class ExportImportTest : public ::testing::Test {
protected:
    // A fresh directory under /tmp, which every user may pass through (a
    // build tree may lie in a private directory): the test works in its
    // "work" folder, and a run as another user finds a copy of kfutil
    // beside it.
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kfutil_exim_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        // mkdtemp makes the directory with mode 0700. Mode 0711 lets another user pass through to
        // the work folder and the program copy without being able to list the names.
        ASSERT_EQ(chmod(pattern, 0711), 0);
        directory_ = base_ / "work";
        fs::create_directories(directory_);
        previous_ = fs::current_path();
        fs::current_path(directory_);
        make_sample("sample");
    }
    // Leaves the folder before removing it. The owner's permissions are added first because the
    // last test takes write permission from the work folder; if an assertion ends that test early,
    // its files could otherwise not be deleted. Errors go to `ignored`, so cleaning up does not
    // throw.
    void TearDown() override {
        fs::current_path(previous_);
        std::error_code ignored;
        fs::permissions(directory_, fs::perms::owner_all, fs::perm_options::add, ignored);
        if (!base_.empty()) fs::remove_all(base_, ignored);
    }
    // The names in the working directory, to find what a run left behind.
    static std::vector<std::string> names_here() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
        // A directory iterator promises no order, and the callers compare whole lists with ==.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path base_, directory_, previous_;
};

TEST_F(ExportImportTest, RoundTripKeepsRecordsChainsAndKeyOrders) {
    const std::vector<std::string> original = snapshot("sample.fil");
    // Each of the five live keyed records appears once under each of the four keys, which gives 20
    // lines; one status line for each of the six live records that are no continuation brings it
    // to 26.
    ASSERT_EQ(original.size(), 5u * 4 + 6) << "five keyed records under four keys, six records outside chains";
    // (export arguments, output, import arguments)
    const std::array<std::array<std::string, 3>, 4> cases = {{
        {"--format csv", "rows.csv", "--like sample"},
        {"-f jsonl", "rows.jsonl", std::string("--keys ") + every_key_type_list + " --chains"},
        {"--deleted", "all.csv", "--like sample"},
        {"--deleted -f jsonl", "all.jsonl", "--like sample"},
    }};
    for (const auto& [export_arguments, output, import_arguments] : cases) {
        SCOPED_TRACE(export_arguments);
        const Outcome exported = kfutil("export sample " + export_arguments, output);
        ASSERT_EQ(exported.status, 0) << exported.output;
        // Gives each case a file name of its own, as import refuses one that exists: "rows.csv"
        // becomes "copy_rows_csv" and "rows.jsonl" becomes "copy_rows_jsonl".
        const std::string copy = "copy_" + output.substr(0, output.find('.')) + "_" + output.substr(output.find('.') + 1);
        const Outcome imported = kfutil("import " + copy + " " + output + " " + import_arguments);
        const bool with_deleted = export_arguments.find("--deleted") != std::string::npos;
        EXPECT_EQ(imported.status, 0) << imported.output;
        EXPECT_EQ(imported.output, copy + ".fil: imported 6 records and 3 continuation records" +
                                       std::string(with_deleted ? "; 4 deleted records left out" : "") + "\n");
        const Outcome checked = kfutil("check " + copy);
        EXPECT_EQ(checked.status, 0) << checked.output;
        // The copy must equal the sample in the --deleted cases too: the import reads the four
        // deleted rows, reports them and does not store them.
        EXPECT_EQ(snapshot(copy + ".fil"), original);
        // Exported again, the copy gives the same rows but for positions.
        if (!with_deleted) {
            // Left out for the --deleted cases, since the copy has no deleted records and a second
            // export would be four rows short.
            const Outcome again = kfutil("export " + copy + " " + export_arguments, "again");
            ASSERT_EQ(again.status, 0);
            // Masks runs of three or more digits, with the JSON field name if there is one, and a
            // CSV chain such as "512 640" as a single P. Digits in the data, such as 0042, are
            // masked as well; the snapshot comparison above covers those.
            const std::regex positions(R"((\"?(position|head)\"?:)?[0-9]{3,}( [0-9]{3,})*)");
            EXPECT_EQ(std::regex_replace(read_text("again"), positions, "P"),
                      std::regex_replace(read_text(output), positions, "P"));
        }
    }
}

TEST_F(ExportImportTest, TheFormsCarryEveryByteAndNameTheFields) {
    ASSERT_EQ(kfutil("export sample", "rows.csv").status, 0);
    const std::string csv = read_text("rows.csv");
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "position,status,head,chain,key0,key1,key2,key3,data");
    // The empty fields are head and chain. Key 0 keeps its trailing space, key 3 joins its two
    // parts, and the data is quoted because its tail holds a comma and a quote.
    EXPECT_NE(csv.find(",locked,,,jones ,0007,zz 99,A!Bk(,\"jones 0007zz 99A!B  k()*+,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",\"first continuation, with a \"\"quote\"\"\\x0D\\x0Aand a line end\\x00\"\r\n"), std::string::npos)
        << csv;
    // A backslash in the data is doubled, so the written-out \x41 becomes \\x41 and cannot be read
    // back as an escape, while NUL and 0xFF become real escapes.
    EXPECT_NE(csv.find(",\\x00\\xFF\\\\x41\\\\\\\\\r\n"), std::string::npos) << csv;

    ASSERT_EQ(kfutil("export sample -f jsonl", "rows.jsonl").status, 0);
    const std::string json = read_text("rows.jsonl");
    EXPECT_NE(json.find(R"("status":"unkeyed","chain":[)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("key0":null,"key1":null,"key2":null,"key3":null,"data":"an unkeyed note, \"quoted\""})"),
              std::string::npos) << json;
    EXPECT_NE(json.find(R"("data":"\u0000\u00ff\\x41\\\\"})"), std::string::npos) << json;
    // Key 0 covers six bytes, "SHORT" and one filling zero. The key columns drop the trailing
    // zeros, so the other keys are empty strings and not null as for an unkeyed record; the data
    // field keeps the zeros.
    EXPECT_NE(json.find(R"("key0":"SHORT","key1":"","key2":"","key3":"","data":"SHORT\u0000)"), std::string::npos)
        << json;
}

// A record of well-formed UTF-8 reads as text in any JSON reader; any other
// keeps one character a byte, and both come back as they were.
TEST_F(ExportImportTest, JsonLinesHoldTextAsText) {
    const int16_t keys[] = {ASCII, 8, 0, -1};
    ASSERT_EQ(kf_create("text.fil", 0, 1, keys), 1);
    const int16_t f = kf_open("text.fil", 1, 0);
    // (record, whether it is UTF-8)
    const std::vector<std::pair<std::string, bool>> records = {
        {"M\xc3\xbcller, caf\xc3\xa9", true},
        {"ab\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x99\x82 and a\ttab", true},
        {"plain ASCII", true},
        {"d\xe9j\xe0 vu, in one byte a letter", false},
        {"overlong \xc0\xaf", false},
        {"surrogate \xed\xa0\x80", false},
        {"cut short \xe6\x97", false},
        {std::string("keyed\0\xc3\xa9", 8), true},
        {"key \xc3|\xa9 splits a character", false},  // the key's 8 bytes end inside one
    };
    for (const auto& [data, text] : records) add(f, data);
    kf_close(f);
    const std::vector<std::string> original = snapshot("text.fil");

    ASSERT_EQ(kfutil("export text.fil -f jsonl", "text.jsonl").status, 0);
    std::ifstream in("text.jsonl");
    size_t row = 0;
    for (std::string line; std::getline(in, line); ++row) {
        // Checked before records[row] is read, so an export with too many lines fails here and
        // does not index past the end. Too few lines are caught by the count after the loop.
        ASSERT_LT(row, records.size());
        const auto object = nlohmann::json::parse(line);
        const auto& [data, text] = records[row];
        // The utf8 member must be there exactly when the bytes are well-formed UTF-8. Import needs
        // the difference: the character U+00FC stands for the bytes C3 BC in a text row, but for
        // the single byte FC in the other form.
        EXPECT_EQ(object.contains("utf8"), text) << line;
        if (text) {
            EXPECT_EQ(object["data"].get<std::string>(), data) << line;
        }
    }
    EXPECT_EQ(row, records.size());
    ASSERT_EQ(kfutil("import text_back text.jsonl --like text").status, 0);
    EXPECT_EQ(snapshot("text_back.fil"), original);

    ASSERT_EQ(kfutil("export text.fil -f jsonl --bytes", "bytes.jsonl").status, 0);
    EXPECT_EQ(read_text("bytes.jsonl").find("utf8"), std::string::npos);
    EXPECT_NE(read_text("bytes.jsonl").find(R"("data":"M\u00c3\u00bcller, caf\u00c3\u00a9")"), std::string::npos);
    ASSERT_EQ(kfutil("import bytes_back bytes.jsonl --like text").status, 0);
    EXPECT_EQ(snapshot("bytes_back.fil"), original);
    EXPECT_EQ(kfutil("export text.fil --bytes").status, 2);  // CSV has no other form
}

TEST_F(ExportImportTest, SqliteHoldsOneIndexedColumnPerKeyAndTheBytes) {
    const Outcome exported = kfutil("export sample --sqlite out.db");
    ASSERT_EQ(exported.status, 0) << exported.output;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2("out.db", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Gives the first column of the first row, or an empty string if there is no row. Reading it
    // as a blob with its length keeps NUL bytes, which the SMITH record has in its tail; a number
    // arrives as its text, hence "9" below. The length is asked for after the blob, so that it is
    // the length of the converted value.
    const auto one_text = [db](const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        std::string result;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        if (sqlite3_step(statement) == SQLITE_ROW) {
            const void* bytes = sqlite3_column_blob(statement, 0);
            result.assign(static_cast<const char*>(bytes), static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
        }
        sqlite3_finalize(statement);
        return result;
    };
    EXPECT_EQ(one_text("SELECT count(*) FROM records"), "9");
    EXPECT_EQ(one_text("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                       "AND tbl_name = 'records' ORDER BY name)"),
              "records_key0 records_key0_folded records_key1 records_key1_folded records_key2 records_key2_folded "
              "records_key3 records_key3_folded");
    // The folded columns hold each key as the engine compares it.
    EXPECT_EQ(one_text("SELECT key0_folded FROM records WHERE key0 = 'jones '"), "JONES ");
    // Key 3 of Baker is ",,," from its first part, then byte 20, which is 0xE8, and byte 21, the
    // first of the tail, 80 or "P". In the folded form 0xE8 has become 0x02.
    EXPECT_EQ(one_text("SELECT key3_folded FROM records WHERE key0 = 'Baker '"), ",,,\x02P");
    // count of a column passes over NULL, so of the nine rows the three continuations and the
    // unkeyed note are not counted.
    EXPECT_EQ(one_text("SELECT count(key0_folded) FROM records"), "5");  // the live keyed records alone
    EXPECT_EQ(one_text("SELECT data FROM records WHERE key0 = 'SMITH '"), record("SMITH 0042ab1c2x!~ q9", 0));
    EXPECT_EQ(one_text("SELECT count(*) FROM records WHERE head = (SELECT position FROM records WHERE key0 = 'SMITH ')"),
              "2");
    EXPECT_EQ(one_text("SELECT status FROM records WHERE key1 = '0007'"), "locked");
    EXPECT_EQ(one_text("SELECT group_concat(type || ' ' || parts, ', ') FROM keys"),
              "ALPHABETIC 6@0, NUMERIC 4@6, ALPHANUMERIC 5@10, ASCII 3@15+2@20");
    sqlite3_close(db);

    const Outcome again = kfutil("export sample --sqlite out.db");
    EXPECT_EQ(again.status, 4);
    EXPECT_EQ(again.output, "kfutil: out.db: already exists: export makes a new file, and leaves this one alone\n");
}

// On every key type, with keys that differ in case, punctuation and bytes
// above 127, ORDER BY a folded column is the engine's order of that key.
TEST_F(ExportImportTest, SqliteFoldedColumnsOrderAsTheEngine) {
    constexpr unsigned seed = 7;
    std::printf("seed %u\n", seed);
    ASSERT_GT(kfsql_test::make_sample_file("random.fil", 300, seed).size(), 100u);
    ASSERT_EQ(kfutil("export random.fil --sqlite random.db").status, 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2("random.db", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<char> buffer(33000);
    for (int16_t k = 0; k < 4; ++k) {
        std::vector<int64_t> engine, exported;
        const int16_t f = kf_open("random.fil", 0, k);
        ASSERT_NE(f, 0);
        // A return of zero or less ends the walk, be it the end of the file or an error. An error
        // would leave the list short, and the comparison with the SQLite rows would then fail.
        for (int n = kf_first(f, buffer.data()); n > 0; n = kf_next(f, buffer.data())) {
            // Handles count from 1, so handle f has slot f - 1 of the engine's table. The position
            // is the value both sides share: the export writes it to its position column.
            engine.push_back(handle_table[f - 1]->record_position);
        }
        kf_close(f);
        const std::string column = "key" + std::to_string(k) + "_folded";
        sqlite3_stmt* statement = nullptr;
        // NOT NULL leaves out the rows without this key, which the engine's walk does not visit
        // either. There is no second sort column, so the comparison relies on no two records
        // sharing a key value.
        ASSERT_EQ(sqlite3_prepare_v2(db, ("SELECT position FROM records WHERE " + column + " NOT NULL ORDER BY " + column).c_str(),
                                     -1, &statement, nullptr), SQLITE_OK);
        while (sqlite3_step(statement) == SQLITE_ROW) exported.push_back(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
        EXPECT_EQ(exported, engine) << column;
    }
    sqlite3_close(db);
}

TEST_F(ExportImportTest, RefusedRowsAreNamedAndTheRestImported) {
    std::ofstream("rows.csv") << "data,status\r\nAAAA01,\r\nBBBB01,\r\nAAAA02,locked\r\nunkeyed,unkeyed\r\n";
    const Outcome run = kfutil("import new rows.csv --keys ALPHABETIC:4@0");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output,
              "kfutil: rows.csv: line 4: not imported: key 0 \"AAAA\" is already held by another record\n"
              "new.fil: imported 3 records and 0 continuation records; 1 record not imported\n");
    EXPECT_EQ(kfutil("check new").status, 0);
    struct stat st;
    ASSERT_EQ(stat("new.fil", &st), 0);
    // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
    // 022 the expected mode is 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "the file keeps its narrow mode only while it is built";
}

TEST_F(ExportImportTest, AFailedImportLeavesNothingAndAnExistingFileAlone) {
    const std::vector<std::string> before = names_here();
    // (input, arguments, status, message)
    const std::array<std::array<std::string, 4>, 5> cases = {{
        {"data\nGOOD01\n\"not closed\n", "--keys ALPHABETIC:4@0", "3",
         "kfutil: rows: line 3: a quoted field is not closed"},
        {"data\nBAD\\q\n", "--keys ALPHABETIC:4@0", "3",
         "kfutil: rows: line 2: the data holds a backslash that is neither \\\\ nor \\xNN"},
        {"{\"data\":\"ok\"}\n{\"data\":\"\\u20ac\"}\n", "-f jsonl --keys ASCII:2@0", "3",
         "kfutil: rows: line 2: the data holds a character above U+00FF, which is no byte"},
        {"position,head,data\n500,,HEAD\n600,500,CONT\n", "--keys ASCII:4@0", "2",
         "kfutil: rows: line 3: a continuation record needs a file with record prefixes: give --chains"},
        {"data,status\nX1,frozen\n", "--keys ASCII:2@0", "3",
         "kfutil: rows: line 2: status \"frozen\" is not made of deleted, locked, unkeyed"},
    }};
    // Each input breaks off at a row that cannot be used. The first has a good row, GOOD01, ahead
    // of the bad one, so an import that fails midway must also take back what it had already read.
    for (const auto& [input, arguments, status, message] : cases) {
        std::ofstream("rows", std::ios::binary) << input;
        const Outcome run = kfutil("import new rows " + arguments);
        EXPECT_EQ(run.status, std::stoi(status)) << input;
        EXPECT_EQ(run.output, message + "\n") << input;
        // The input goes before the listing, so that any name beyond `before` is one the import
        // left.
        fs::remove("rows");
        EXPECT_EQ(names_here(), before) << input;
    }
    const std::string sample = read_text("sample.fil");
    std::ofstream("rows") << "data\nNEW\n";
    const Outcome over = kfutil("import sample rows --keys ASCII:3@0");
    EXPECT_EQ(over.status, 4);
    EXPECT_EQ(over.output, "kfutil: sample.fil: already exists: import makes a new file, and leaves this one alone\n");
    EXPECT_EQ(read_text("sample.fil"), sample);
}

TEST_F(ExportImportTest, RowsMadeElsewhereNeedOnlyTheirData) {
    // Columns of its own, in its own order; a quoted line break; bytes
    // above 127 as they stand; blank lines between rows, passed over and named.
    std::ofstream("made.csv", std::ios::binary)
        << "note,data,city\n\"a, b\",\"BERG  two\nlines\",Oslo\n\nx,ÅSEN  2,\"\"\n";
    const Outcome csv = kfutil("import from_csv made.csv --keys ALPHABETIC:6@0");
    EXPECT_EQ(csv.status, 0) << csv.output;
    EXPECT_EQ(csv.output, "from_csv.fil: imported 2 records and 0 continuation records; 1 blank line passed over (line 4)\n");
    std::ofstream("made.jsonl", std::ios::binary) << "{\"data\": \"BERG  two\\nlines\"}\n\n{\"data\":\"\\u00c5SEN  2\"}\n";
    // No -f is needed, as the .jsonl ending selects the form. The failing cases above name their
    // input just "rows" and have to give -f jsonl.
    const Outcome json = kfutil("import from_json made.jsonl --keys ALPHABETIC:6@0");
    EXPECT_EQ(json.status, 0) << json.output;
    EXPECT_EQ(json.output, "from_json.fil: imported 2 records and 0 continuation records; 1 blank line passed over (line 2)\n");
    // A byte above 127 is no letter: it comes before them in key order.
    const std::vector<std::string> expected = {"key 0: \xC3\x85SEN  2", "key 0: BERG  two\nlines",
                                               "status 0: BERG  two\nlines", "status 0: \xC3\x85SEN  2"};
    // The "key 0" lines follow key order and the "status" lines the order of the rows, so the two
    // groups run in opposite directions.
    EXPECT_EQ(snapshot("from_csv.fil"), expected);
    const std::vector<std::string> latin1 = {"key 0: \xC5SEN  2", "key 0: BERG  two\nlines",
                                             "status 0: BERG  two\nlines", "status 0: \xC5SEN  2"};
    EXPECT_EQ(snapshot("from_json.fil"), latin1) << "JSON characters U+0000-U+00FF are the bytes";
}

TEST_F(ExportImportTest, AnImportEndedByASignalLeavesNothing) {
    const std::vector<std::string> before = names_here();
    int rows[2];
    ASSERT_EQ(pipe(rows), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Standard input becomes the pipe, which import reads as no input file is named. Both
        // original ends are closed in the child, so that the parent holds the one write end.
        dup2(rows[0], 0);
        close(rows[0]);
        close(rows[1]);
        execl(KFUTIL_PROGRAM, "kfutil", "import", "stopped", "--keys", "ASCII:2@0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(rows[0]);
    const std::string some = "data\nAB\nCD\n";
    // The few bytes fit in the pipe's buffer, so the write does not block. The write end stays
    // open until the child has ended; closing it now would signal the end of the input and let the
    // import finish normally.
    ASSERT_EQ(write(rows[1], some.data(), some.size()), static_cast<ssize_t>(some.size()));
    // The import waits for more rows with its new file made; the wait for
    // it to appear is bounded.
    bool made = false;
    // At most 1000 waits of 10 ms, about ten seconds.
    for (int tries = 0; tries < 1000 && !made; ++tries) {
        made = names_here().size() > before.size();
        if (!made) usleep(10000);
    }
    EXPECT_TRUE(made) << "no temporary file appeared";
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    close(rows[1]);
    // The child must die of SIGTERM itself. A program that cleaned up and then called exit would
    // fail here, as its caller could not tell that it was stopped by a signal.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(names_here(), before);
}

// kfutil run by a user whom the files' modes refuse: nobody when the test
// runs as root (whom no mode refuses), the user itself otherwise. `program`
// is a copy of kfutil that user can reach.
Outcome kfutil_refused(const std::string& program, const std::string& arguments) {
    int out[2];
    if (pipe(out) != 0) return {-1, ""};
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        // Status 90 tells the caller that the change of user failed, and the test then skips. It
        // must not be a status kfutil itself returns.
        if (geteuid() == 0 && !become_other_user()) _exit(90);
        // The program path is quoted as one word, while the arguments are left for the shell to
        // split.
        execl("/bin/sh", "sh", "-c", (kfutil_run::shell_word(program) + " " + arguments).c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's own write end has to be closed, or the read loop below would never see the end
    // of the output. The loop runs before waitpid, so a child with more output than the pipe holds
    // cannot block for ever.
    close(out[1]);
    Outcome run{-1, ""};
    char chunk[4096];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) run.output.append(chunk, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST_F(ExportImportTest, FilesAndFoldersTheUserMayNotUseAreNamedWithTheSystemsReason) {
    ASSERT_EQ(kfutil("export sample -o rows.csv").status, 0);
    const std::string program = geteuid() == 0 ? reachable_copy(KFUTIL_PROGRAM, base_.string()) : KFUTIL_PROGRAM;
    ASSERT_NE(program, "");
    ASSERT_EQ(chmod(".", 0755), 0);
    if (kfutil_refused(program, "--version").status == 90) GTEST_SKIP() << "cannot become nobody here";
    // The two modes cause different refusals: mode 0 on sample.fil stops it from being read, and
    // 0555 on the folder stops new files from being made.
    ASSERT_EQ(chmod("sample.fil", 0), 0);
    ASSERT_EQ(chmod(".", 0555), 0);  // root's folder refuses nobody anyway
    // (arguments, status, message)
    const std::array<std::array<std::string, 3>, 4> cases = {{
        {"list sample", "3", "kfutil: sample.fil: cannot open: Permission denied"},
        {"check sample", "3", "kfutil: sample.fil: cannot open: Permission denied"},
        {"import new rows.csv --keys ASCII:3@0", "4",
         std::string("kfutil: new.fil: cannot create the new file: Permission denied - error 10, ") +
             kf_strerror(KF_E_ACCESS)},
        {"export new.fil -o out.csv", "3", "kfutil: new.fil: cannot open: No such file or directory"},
    }};
    for (const auto& [arguments, status, message] : cases) {
        const Outcome run = kfutil_refused(program, arguments);
        EXPECT_EQ(run.status, std::stoi(status)) << arguments;
        EXPECT_EQ(run.output, message + "\n") << arguments;
    }
    // With the sample readable again and the folder still closed to new files, the export gets
    // past its input and fails at its output: status 4 where an unreadable input gave 3.
    ASSERT_EQ(chmod("sample.fil", 0644), 0);
    const Outcome out = kfutil_refused(program, "export sample -o out.csv");
    EXPECT_EQ(out.status, 4);
    EXPECT_EQ(out.output, "kfutil: out.csv: cannot create: Permission denied\n");
    ASSERT_EQ(chmod(".", 0755), 0);
}

}  // namespace
