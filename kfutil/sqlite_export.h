// sqlite_export.h - record rows written into a new SQLite database.
//
// The database holds a table "records" with the columns position (the
// primary key), status, head, chain, key0 ... (each key's value in the text
// form of CSV, each with an index of its own), key0_folded ... (each key as
// the engine compares it, kfsql/folded_key.h, so that ORDER BY keyN_folded
// is the engine's key order; a unique index on each over the live records)
// and data (the record's bytes as a BLOB), and a table "keys" with each
// key's number, type and parts.
#ifndef ORVANEL_KFUTIL_SQLITE_EXPORT_H
#define ORVANEL_KFUTIL_SQLITE_EXPORT_H

#include <memory>
#include <string>
#include <vector>

#include "kfcopy/key_definitions.h"
#include "record_rows.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kfutil {

class SqliteExport {
public:
    // Opens the database at `path` (an empty file or none) and makes the
    // tables; ok() says whether it worked, error() why not.
    SqliteExport(const std::string& path, const std::vector<kfcopy::KeyDefinition>& keys);
    ~SqliteExport();
    SqliteExport(const SqliteExport&) = delete;
    SqliteExport& operator=(const SqliteExport&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    bool add(const RecordRow& row);
    // Builds the key indexes, commits and closes.
    bool finish();

private:
    bool execute(const std::string& sql);
    bool failed(const char* what);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    std::vector<kfcopy::KeyDefinition> keys_;
    size_t key_count_ = 0;
    std::string error_;
};

}  // namespace kfutil

#endif
