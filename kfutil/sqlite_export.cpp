// sqlite_export.cpp - the SQLite form of an export: one transaction that
// makes the tables, inserts every row and indexes every key.
#include "sqlite_export.h"

#include <sqlite3.h>

#include "format_reader.h"
#include "kfsql/folded_key.h"
#include "key_list.h"
#include "text_escape.h"

namespace kfutil {

namespace {

std::string text_of(const std::string& bytes) {
    return kfcheck::escaped_text({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

std::string key_column(size_t k) { return "key" + std::to_string(k); }
std::string folded_column(size_t k) { return key_column(k) + "_folded"; }

}  // namespace

// Each step returns early on failure with error_ set, so ok() turns false and the destructor still
// releases what was opened. The insert is prepared last because SQLite resolves the table and its
// columns at that moment.
SqliteExport::SqliteExport(const std::string& path, const std::vector<kfcopy::KeyDefinition>& keys)
    : keys_(keys), key_count_(keys.size()) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        failed("cannot open the database");
        return;
    }
    // The column list and the placeholders must grow in step, and add() binds in this same order:
    // four fixed columns, the key texts, the folded keys, then data. Two keys give 4 + 2 + 2 + 1 =
    // 9 placeholders.
    std::string columns = "position INTEGER PRIMARY KEY, status TEXT NOT NULL, head INTEGER, chain TEXT";
    std::string values = "?, ?, ?, ?";
    for (size_t k = 0; k < key_count_; ++k) {
        columns += ", " + key_column(k) + " TEXT";
        values += ", ?";
    }
    for (size_t k = 0; k < key_count_; ++k) {
        columns += ", " + folded_column(k) + " TEXT";
        values += ", ?";
    }
    if (!execute("PRAGMA journal_mode = OFF") || !execute("BEGIN") ||
        !execute("CREATE TABLE records (" + columns + ", data BLOB NOT NULL)") ||
        !execute("CREATE TABLE keys (key INTEGER PRIMARY KEY, type TEXT NOT NULL, parts TEXT NOT NULL)")) {
        return;
    }
    for (size_t k = 0; k < keys.size(); ++k) {
        const std::string text = key_list_text({keys[k]});
        // Keeps what follows the first colon. Without a colon, npos + 1 wraps to 0 and the whole
        // text stays.
        const std::string parts = text.substr(text.find(':') + 1);
        if (!execute("INSERT INTO keys VALUES (" + std::to_string(k) + ", '" + kfcheck::key_type_name(keys[k].type) +
                     "', '" + parts + "')")) {
            return;
        }
    }
    const std::string insert = "INSERT INTO records VALUES (" + values + ", ?)";
    if (sqlite3_prepare_v2(db_, insert.c_str(), -1, &insert_, nullptr) != SQLITE_OK) failed("cannot prepare");
}

SqliteExport::~SqliteExport() {
    // The statement goes first, since sqlite3_close refuses a connection that still has one. After
    // a completed finish() both pointers are null and these calls do nothing.
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
}

bool SqliteExport::failed(const char* what) {
    // A failed open normally still yields a handle that carries the message; it is null only when
    // SQLite could not allocate one.
    error_ = std::string(what) + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
    return false;
}

bool SqliteExport::execute(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    return failed("cannot write the database");
}

bool SqliteExport::add(const RecordRow& row) {
    // Parameters count from 1, and each branch below advances the counter even when it binds NULL,
    // or later values would land in the wrong column.
    int column = 1;
    sqlite3_bind_int64(insert_, column++, row.position);
    const std::string status = status_words(row.status);
    sqlite3_bind_text(insert_, column++, status.c_str(), -1, SQLITE_TRANSIENT);
    // A head of 0 means the row belongs to no other record and is stored as NULL.
    if (row.head != 0) sqlite3_bind_int64(insert_, column++, row.head);
    else sqlite3_bind_null(insert_, column++);
    std::string chain;
    for (int64_t p : row.chain) chain += (chain.empty() ? "" : " ") + std::to_string(p);
    if (!row.chain.empty()) sqlite3_bind_text(insert_, column++, chain.c_str(), -1, SQLITE_TRANSIENT);
    else sqlite3_bind_null(insert_, column++);
    for (size_t k = 0; k < key_count_; ++k) {
        // A row may carry fewer key values than the file has keys; the rest become NULL.
        const auto& key = k < row.keys.size() ? row.keys[k] : std::nullopt;
        if (key) sqlite3_bind_text(insert_, column++, text_of(*key).c_str(), -1, SQLITE_TRANSIENT);
        else sqlite3_bind_null(insert_, column++);
    }
    for (size_t k = 0; k < key_count_; ++k) {
        // Unkeyed records and continuations get NULL here. A unique index treats NULLs as
        // distinct, so such rows never collide in it.
        if (row.unkeyed() || row.head != 0) {
            sqlite3_bind_null(insert_, column++);
            continue;
        }
        const std::string folded = kfsql::folded_key(row.data, keys_[k]);
        // The length is passed explicitly, so a zero byte inside the folded key does not end it.
        sqlite3_bind_text(insert_, column++, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
    }
    sqlite3_bind_blob(insert_, column, row.data.data(), static_cast<int>(row.data.size()), SQLITE_TRANSIENT);
    const bool stepped = sqlite3_step(insert_) == SQLITE_DONE;
    // The statement must be reset before the next row can bind to it, also after a failed step.
    sqlite3_reset(insert_);
    return stepped || failed("cannot write the database");
}

bool SqliteExport::finish() {
    for (size_t k = 0; k < key_count_; ++k) {
        if (!execute("CREATE INDEX records_" + key_column(k) + " ON records (" + key_column(k) + ")")) return false;
        // The engine holds no two live records with the same key.
        if (!execute("CREATE UNIQUE INDEX records_" + folded_column(k) + " ON records (" + folded_column(k) +
                     ") WHERE status NOT LIKE '%deleted%'")) {
            return false;
        }
    }
    if (!execute("COMMIT")) return false;
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    const bool closed = sqlite3_close(db_) == SQLITE_OK;
    // The message is read from the connection, so this has to come before db_ is cleared.
    if (!closed) failed("cannot close the database");
    db_ = nullptr;
    return closed;
}

}  // namespace kfutil
