// store_sqlite.cpp - the workload on SQLite, in two layouts. The best one for
// this work: the name the primary key of a WITHOUT ROWID table (the records
// lie in name order in one tree) and the number a unique index, with reads
// through a memory map of the file. The other: a rowid table with the name
// and the number each under a unique index, so that a find by name is two
// tree walks. Both refuse a duplicate, as our engine does, use prepared
// statements throughout, a write-ahead log with synchronous=FULL (each commit
// is synced) and a page cache of the budget given. A third configuration
// gives the guarantee our engine gives, no more: the best layout with no
// journal at all (journal_mode=OFF) and synchronous=FULL, so that a commit
// is one flush of the database file and is not atomic.
#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "store.h"

namespace bench {

namespace {

class SqliteStore final : public Store {
public:
    SqliteStore(int64_t cache_bytes, bool best, bool journal_off)
        : cache_kib_(cache_bytes / 1024), best_(best), journal_off_(journal_off) {}
    ~SqliteStore() override { close(); }

    const char* name() const override { return journal_off_ ? "SQLite-nojournal" : best_ ? "SQLite" : "SQLite-rowid"; }
    const char* classes() const override {
        return journal_off_ ? "journal_mode=OFF, synchronous=FULL: each commit one flush of the file; not atomic"
                            : "WAL, synchronous=FULL: each commit synced; each transaction atomic";
    }
    std::vector<std::string> files() const override { return {path_, path_ + "-wal", path_ + "-shm"}; }

    void create(const std::string& directory) override {
        path_ = directory + "/sqlite.db";
        // The side files must go along with the database: SQLite finds a log or journal by its
        // name and could try to apply an old one to the new file.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((path_ + suffix).c_str());
        open();
        exec(best_ ? "CREATE TABLE records(name TEXT NOT NULL PRIMARY KEY, number TEXT NOT NULL UNIQUE, "
                     "filler BLOB NOT NULL) WITHOUT ROWID"
                   : "CREATE TABLE records(name TEXT NOT NULL UNIQUE, number TEXT NOT NULL UNIQUE, filler BLOB NOT NULL)");
        // Comes after CREATE TABLE because SQLite resolves table and column names while preparing,
        // and would refuse these statements without the table.
        prepare();
    }

    // Without a journal a writer holds the file to itself; with the
    // write-ahead log readers go on beside it.
    bool attach(const std::string& directory) override {
        if (journal_off_) return false;
        path_ = directory + "/sqlite.db";
        open();
        prepare();
        return true;
    }

    void reopen() override {
        close();
        open();
        prepare();
    }

    void close() override {
        // Statements are finalized before the connection is closed, since sqlite3_close refuses
        // with SQLITE_BUSY while one is left. Finalizing null does nothing, and the pointers are
        // nulled here, so close() may run again, as it does when the destructor follows an
        // explicit close.
        for (sqlite3_stmt** s : statements()) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        if (db_ != nullptr) sqlite3_close(db_);
        db_ = nullptr;
    }

    int64_t file_size() const override {
        int64_t total = 0;
        // The log counts too, because committed pages can stay there until a checkpoint moves them
        // into the database. A file that does not exist adds nothing.
        for (const char* suffix : {"", "-wal"}) {
            struct stat st;
            if (stat((path_ + suffix).c_str(), &st) == 0) total += st.st_size;
        }
        return total;
    }

    // The flag is ignored: a plain BEGIN is deferred, so SQLite takes its read or write lock only
    // when a statement first needs it.
    void begin(bool) override { exec("BEGIN"); }
    void commit() override { exec("COMMIT"); }

    bool add(const Record& r) override {
        bind_record(insert_, r);
        // A duplicate name or number breaks a uniqueness constraint, so the step does not end in
        // SQLITE_DONE and the add returns false.
        return step_done(insert_);
    }

    bool add_durable(const Record& r) override { return add(r); }  // autocommit: one synced commit each

    bool find_by_name(const Record& expected) override { return find(by_name_, expected.name(), expected); }
    bool find_by_number(const Record& expected) override { return find(by_number_, expected.number(), expected); }

    std::string find_at_or_after(std::string_view probe) override {
        bind_text(at_or_after_, 1, probe);
        std::string answer;
        if (sqlite3_step(at_or_after_) == SQLITE_ROW) {
            // The text is copied out before the reset below, because the column pointer is valid
            // only until the statement is stepped again or reset.
            answer.assign(reinterpret_cast<const char*>(sqlite3_column_text(at_or_after_, 0)),
                          static_cast<size_t>(sqlite3_column_bytes(at_or_after_, 0)));
        }
        sqlite3_reset(at_or_after_);
        return answer;
    }

    void scan_by_name(bool forward, Sequence& expected) override {
        sqlite3_stmt* s = forward ? scan_up_ : scan_down_;
        while (sqlite3_step(s) == SQLITE_ROW) meet(s, expected);
        // Besides readying the statement for the next scan, the reset ends its read, which would
        // otherwise keep an old snapshot of the log in use.
        sqlite3_reset(s);
    }

    void scan_storage_order(Tally& tally) override {
        while (sqlite3_step(scan_rows_) == SQLITE_ROW) meet(scan_rows_, tally);
        sqlite3_reset(scan_rows_);
    }

    void scan_prefix(std::string_view prefix, Sequence& expected) override {
        std::string after(prefix);
        // Turns the prefix into the half-open range from prefix up to after by raising its last
        // byte: "ABC" gives names >= "ABC" and < "ABD", and "AB9" ends at "AB:". The prefix must
        // not be empty, as back() needs a character.
        after.back() = static_cast<char>(after.back() + 1);
        bind_text(prefix_, 1, prefix);
        // SQLite copies this bound, since after is a local string while a binding stays in the
        // statement even past a reset.
        sqlite3_bind_text(prefix_, 2, after.data(), static_cast<int>(after.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(prefix_) == SQLITE_ROW) meet(prefix_, expected);
        sqlite3_reset(prefix_);
    }

    bool rewrite(const Record& r) override {
        const std::string_view filler = r.filler();
        sqlite3_bind_blob(update_, 1, filler.data(), static_cast<int>(filler.size()), SQLITE_STATIC);
        bind_text(update_, 2, r.name());
        // An UPDATE that matches no row also ends in SQLITE_DONE, so the change count is what
        // shows that the name existed. erase() needs the same test.
        return step_done(update_) && sqlite3_changes(db_) == 1;
    }

    bool erase(const Record& r) override {
        bind_text(delete_, 1, r.name());
        return step_done(delete_) && sqlite3_changes(db_) == 1;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        // sqlite3_errmsg describes the connection's latest failure, so this must run before
        // another call on db_. The null test covers sqlite3_open failing to allocate a connection
        // at all.
        throw std::runtime_error("SQLite: " + what + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "no database"));
    }

    void open() {
        if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) fail("open " + path_);
        exec(journal_off_ ? "PRAGMA journal_mode=OFF" : "PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        exec("PRAGMA cache_size=-" + std::to_string(cache_kib_));
        // Reads through a map of the whole file (as large as this build of
        // SQLite allows), not copied into the page cache.
        if (best_) exec("PRAGMA mmap_size=" + std::to_string(int64_t{1} << 40));
    }

    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The text is copied before sqlite3_free releases the message it came from.
            const std::string text = error != nullptr ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("SQLite: " + sql + ": " + text);
        }
    }

    sqlite3_stmt* statement(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) fail(sql);
        return s;
    }

    // The parameter numbers here and the indexes in the bind calls must agree; the update, for
    // one, takes the filler as 1 and the name as 2. Statements that return whole records must
    // select name, number, filler in that order, since meet() joins the columns by position and
    // find() compares them by position.
    void prepare() {
        insert_ = statement("INSERT INTO records(name, number, filler) VALUES(?1, ?2, ?3)");
        by_name_ = statement("SELECT name, number, filler FROM records WHERE name = ?1");
        by_number_ = statement("SELECT name, number, filler FROM records WHERE number = ?1");
        at_or_after_ = statement("SELECT name FROM records WHERE name >= ?1 ORDER BY name LIMIT 1");
        scan_up_ = statement("SELECT name, number, filler FROM records ORDER BY name");
        scan_down_ = statement("SELECT name, number, filler FROM records ORDER BY name DESC");
        // With no ORDER BY, the order of the rows is left to SQLite.
        scan_rows_ = statement("SELECT name, number, filler FROM records");
        prefix_ = statement("SELECT name, number, filler FROM records WHERE name >= ?1 AND name < ?2 ORDER BY name");
        update_ = statement("UPDATE records SET filler = ?1 WHERE name = ?2");
        delete_ = statement("DELETE FROM records WHERE name = ?1");
    }

    // close() finalizes only what is listed here. A new statement member has to be added, or
    // sqlite3_close would refuse to close the connection.
    std::array<sqlite3_stmt**, 10> statements() {
        return {&insert_, &by_name_, &by_number_, &at_or_after_, &scan_up_, &scan_down_, &scan_rows_, &prefix_,
                &update_, &delete_};
    }

    static void bind_text(sqlite3_stmt* s, int i, std::string_view text) {
        // SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so the text must stay
        // alive until the step is over. The callers here bind and step within one call. The length
        // is passed because a string_view need not end in a zero.
        sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }

    static void bind_record(sqlite3_stmt* s, const Record& r) {
        bind_text(s, 1, r.name());
        bind_text(s, 2, r.number());
        const std::string_view filler = r.filler();
        sqlite3_bind_blob(s, 3, filler.data(), static_cast<int>(filler.size()), SQLITE_STATIC);
    }

    // For statements that return no rows. The outcome is taken before the reset, which runs on
    // failure as well so that the statement can be used again.
    static bool step_done(sqlite3_stmt* s) {
        const bool done = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
        return done;
    }

    // The row's three columns put together as the record they came from.
    template <typename Checker>
    static void meet(sqlite3_stmt* s, Checker& checker) {
        char bytes[record_size];
        size_t at = 0;
        for (int i = 0; i < 3; ++i) {
            const auto length = static_cast<size_t>(sqlite3_column_bytes(s, i));
            // Columns too long for one record would run past bytes, so the copy stops and the
            // checker is given a length that no record has.
            if (at + length > record_size) return checker.meet(bytes, record_size + 1);
            std::memcpy(bytes + at, sqlite3_column_blob(s, i), length);
            at += length;
        }
        checker.meet(bytes, at);
    }

    static bool column_is(sqlite3_stmt* s, int i, std::string_view expected) {
        const void* p = sqlite3_column_blob(s, i);
        // Equal lengths are required first, so memcmp does not read past the end of the column.
        return static_cast<size_t>(sqlite3_column_bytes(s, i)) == expected.size() &&
               std::memcmp(p, expected.data(), expected.size()) == 0;
    }

    static bool find(sqlite3_stmt* s, std::string_view key, const Record& expected) {
        bind_text(s, 1, key);
        // No row at all gives false as well. The comparisons have to finish before the reset,
        // which makes the column pointers invalid.
        const bool ok = sqlite3_step(s) == SQLITE_ROW && column_is(s, 0, expected.name()) &&
                        column_is(s, 1, expected.number()) && column_is(s, 2, expected.filler());
        sqlite3_reset(s);
        return ok;
    }

    int64_t cache_kib_;
    bool best_;
    bool journal_off_;
    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* by_name_ = nullptr;
    sqlite3_stmt* by_number_ = nullptr;
    sqlite3_stmt* at_or_after_ = nullptr;
    sqlite3_stmt* scan_up_ = nullptr;
    sqlite3_stmt* scan_down_ = nullptr;
    sqlite3_stmt* scan_rows_ = nullptr;
    sqlite3_stmt* prefix_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
};

}  // namespace

std::unique_ptr<Store> make_sqlite_store(int64_t cache_bytes, bool best, bool journal_off) {
    return std::make_unique<SqliteStore>(cache_bytes, best || journal_off, journal_off);
}

}  // namespace bench
