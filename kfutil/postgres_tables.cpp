// postgres_tables.cpp - the SQL of the PostgreSQL form of an export.
#include "postgres_tables.h"

#include <cctype>

#include "format_reader.h"
#include "key_list.h"
#include "kfsql/folded_key.h"

namespace kfutil {

namespace {

std::string key_column(size_t k) { return "key" + std::to_string(k); }

// A key's type and parts as the exports write them: "ALPHABETIC", "6@0+2@8".
std::string type_of(const kfcopy::KeyDefinition& key) { return kfcheck::key_type_name(key.type); }
// Formats a list of one key and keeps what follows the colon, so that the parts are written by the
// same code as any other key list.
std::string parts_of(const kfcopy::KeyDefinition& key) {
    const std::string text = key_list_text({key});
    return text.substr(text.find(':') + 1);
}

// A string literal of text we made ourselves (key types, parts, fixed
// words): it never holds a quote, but is doubled as any literal would be.
std::string literal(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::string table_name_of_file(const std::string& file) {
    // Takes what follows the last slash, then cuts at the first dot, not the last:
    // "data/ORDERS.V2.DAT" gives "orders". A name that begins with a dot gives an empty string.
    std::string name = file.substr(file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 may have.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// COPY removes one level of backslashes before bytea reads the value, so the prefix needs two. The
// bytes 41 0A are written as \\x410a; bytea then sees \x410a.
std::string copy_bytea(const std::string& bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string text = "\\\\x";
    text.reserve(3 + 2 * bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

// Tab separates COPY's columns and a line feed ends its row, so neither may appear raw in a value.
// Backslash is escaped too, or a value of \N would be read as NULL.
std::string copy_text(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\t': escaped += "\\t"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// The suffixes are added before quoting, since they belong inside the quotes: orders gives
// "orders_chains", not "orders"_chains.
PostgresTables::PostgresTables(std::string name, std::vector<kfcopy::KeyDefinition> keys, const IdentifierQuote& quote)
    : keys_(std::move(keys)), records_(quote(name)), chains_(quote(name + "_chains")), keys_table_(quote(name + "_keys")) {}

std::vector<std::string> PostgresTables::create() const {
    std::string columns = "position bigint PRIMARY KEY, status text NOT NULL";
    // The "C" collation compares bytes. A language collation could sort the folded keys
    // differently from the engine.
    for (size_t k = 0; k < keys_.size(); ++k) columns += ", " + key_column(k) + " text COLLATE \"C\"";
    std::vector<std::string> sql = {
        "CREATE TABLE " + records_ + " (" + columns + ", data bytea NOT NULL)",
        "CREATE TABLE " + chains_ +
            " (head bigint NOT NULL, place integer NOT NULL, position bigint NOT NULL UNIQUE, status text NOT NULL, "
            "data bytea NOT NULL, PRIMARY KEY (head, place))",
        "CREATE TABLE " + keys_table_ + " (key integer PRIMARY KEY, type text NOT NULL, parts text NOT NULL)",
    };
    // The key number stored here is the index k that also names the column, so row 0 describes
    // key0. The import sorts by it to get the keys back in order.
    for (size_t k = 0; k < keys_.size(); ++k) {
        sql.push_back("INSERT INTO " + keys_table_ + " VALUES (" + std::to_string(k) + ", " +
                      literal(type_of(keys_[k])) + ", " + literal(parts_of(keys_[k])) +
                      ")");
    }
    return sql;
}

// Names the columns in the order in which record_line writes its fields; the two must change
// together, as must copy_chains and chain_line.
std::string PostgresTables::copy_records() const {
    std::string columns = "position, status";
    for (size_t k = 0; k < keys_.size(); ++k) columns += ", " + key_column(k);
    return "COPY " + records_ + " (" + columns + ", data) FROM STDIN";
}

std::string PostgresTables::copy_chains() const {
    return "COPY " + chains_ + " (head, place, position, status, data) FROM STDIN";
}

std::string PostgresTables::record_line(const RecordRow& row) const {
    std::string line = std::to_string(row.position) + "\t" + copy_text(status_words(row.status));
    for (const kfcopy::KeyDefinition& key : keys_) {
        // The NULL marker must bypass copy_text, which would double its backslash and turn it into
        // ordinary text. An unkeyed record gets NULL in each key column.
        line += "\t" + (row.unkeyed() ? std::string("\\N") : copy_text(kfsql::folded_key(row.data, key)));
    }
    return line + "\t" + copy_bytea(row.data) + "\n";
}

// The place comes from the caller, because a row does not know how far along its chain it stands.
// Head and place form the primary key, so a repeated place under one head makes the COPY fail.
std::string PostgresTables::chain_line(const RecordRow& row, int place) const {
    return std::to_string(row.head) + "\t" + std::to_string(place) + "\t" + std::to_string(row.position) + "\t" +
           copy_text(status_words(row.status)) + "\t" + copy_bytea(row.data) + "\n";
}

// These run after the load, so that the foreign key and the indexes are built once over complete
// tables instead of being maintained for each row.
std::vector<std::string> PostgresTables::finish() const {
    std::vector<std::string> sql = {
        "ALTER TABLE " + chains_ + " ADD FOREIGN KEY (head) REFERENCES " + records_ + " (position)",
        "COMMENT ON TABLE " + records_ +
            " IS 'The records of a keyed file: position is where each record stood in the file, data its bytes; "
            "each key column holds the key as the engine compares it, so that ORDER BY it is the key''s order'",
        "COMMENT ON TABLE " + chains_ +
            " IS 'The continuation records of the keyed file: the chain of the record at head, in the order of place'",
        "COMMENT ON TABLE " + keys_table_ +
            " IS 'The keys of the keyed file: each key''s type and its parts, as LENGTH@START joined by +'",
        "COMMENT ON COLUMN " + records_ + ".status IS 'deleted, locked, unkeyed, or empty for a live keyed record'",
    };
    for (size_t k = 0; k < keys_.size(); ++k) {
        // The index leaves out deleted records, which may repeat the key of a live one. The
        // pattern finds the word anywhere in the status, so deleted together with another word
        // counts too. Unkeyed records do not collide, since a unique index treats NULLs as
        // distinct.
        const std::string column = key_column(k);
        // The engine holds no two live records with the same key.
        sql.push_back("CREATE UNIQUE INDEX ON " + records_ + " (" + column + ") WHERE status NOT LIKE '%deleted%'");
        // This text goes through literal(), which doubles quotes itself. The table comments above
        // are written directly as SQL and so carry their doubled quotes already.
        sql.push_back("COMMENT ON COLUMN " + records_ + "." + column + " IS " +
                      literal("key " + std::to_string(k) + ", " + type_of(keys_[k]) + " " +
                              parts_of(keys_[k]) +
                              ", folded: letters in upper case where the key ignores case, U+0002 for a byte the "
                              "key does not tell apart, U+0001 where a short part ends; NULL for an unkeyed record"));
    }
    return sql;
}

}  // namespace kfutil
