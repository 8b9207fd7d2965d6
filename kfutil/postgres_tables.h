// postgres_tables.h - a keyed file as PostgreSQL tables: the statements
// that make them and the COPY lines that fill them, written the same way
// whether they go to a server (postgres_export.h) or into a script for psql.
//
// Three tables, named from one base name N:
//   N         position (the primary key), status, key0 ... (each key folded
//             as kfsql/folded_key.h says, text COLLATE "C", so that ORDER BY
//             keyK is the engine's key order; a unique index on each over
//             the live records), data (the record's bytes, bytea)
//   N_chains  head (a record of N), place (1, 2, ... along the chain),
//             position, status, data: the continuation records
//   N_keys    key, type, parts: the key definitions ("6@0+2@8")
// Every identifier is quoted; the only text that comes from the user is the
// base name, and it appears nowhere but inside quoted identifiers.
#ifndef ORVANEL_KFUTIL_POSTGRES_TABLES_H
#define ORVANEL_KFUTIL_POSTGRES_TABLES_H

#include <functional>
#include <string>
#include <vector>

#include "kfcopy/key_definitions.h"
#include "record_rows.h"

namespace kfutil {

// Quotes a name as an SQL identifier (libpq's PQescapeIdentifier when
// connected; the same rule, quotes doubled, for a script).
using IdentifierQuote = std::function<std::string(const std::string&)>;

// PostgreSQL keeps names of at most 63 bytes; the base name leaves room
// for "_chains".
constexpr size_t longest_table_name = 56;

// The table name a file gives when none is named: its name without folder
// or extension, in lower case.
std::string table_name_of_file(const std::string& file);

class PostgresTables {
public:
    PostgresTables(std::string name, std::vector<kfcopy::KeyDefinition> keys, const IdentifierQuote& quote);

    // Statements before the rows: the tables and the key definitions.
    std::vector<std::string> create() const;
    // The COPY statements that take the record and the chain rows.
    std::string copy_records() const;
    std::string copy_chains() const;
    // One row as a COPY text line (its line end included).
    std::string record_line(const RecordRow& row) const;
    std::string chain_line(const RecordRow& row, int place) const;
    // Statements after the rows: the foreign key, the indexes, the comments.
    std::vector<std::string> finish() const;

    const std::string& records() const { return records_; }
    const std::string& chains() const { return chains_; }
    const std::string& keys_table() const { return keys_table_; }

private:
    std::vector<kfcopy::KeyDefinition> keys_;
    std::string records_, chains_, keys_table_;  // quoted
};

// A record's bytes in COPY's text form of bytea (\\x and hex digits).
std::string copy_bytea(const std::string& bytes);
// Text in COPY's text form: backslash, tab, CR and LF escaped.
std::string copy_text(const std::string& text);

}  // namespace kfutil

#endif
