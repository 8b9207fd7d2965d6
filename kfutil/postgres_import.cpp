// postgres_import.cpp - reading the PostgreSQL form back through libpq, one
// row at a time (single-row mode), so that a large table never sits in
// memory whole.
#include "postgres_import.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>

#include "key_list.h"
#include "record_rows.h"

namespace kfutil {

namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// libpq ends its messages with a line feed, which would break up the sentences they are put into.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

// Each failure returns early and leaves querying_ false, so next() yields no rows and error()
// holds the reason. The two small queries must finish before the row query starts, because PQexec
// discards the results of a query still under way.
PostgresRows::PostgresRows(const std::string& conninfo, const std::string& table) {
    connection_ = PQconnectdb(conninfo.c_str());
    if (connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK) {
        failed("cannot connect: " + (connection_ != nullptr ? trimmed(PQerrorMessage(connection_)) : "out of memory"));
        return;
    }
    const std::string records = quoted(table), chains = quoted(table + "_chains"), keys = quoted(table + "_keys");
    // One test covers all three names, since quoted() records its failure and returns an empty
    // string.
    if (!error_.empty()) return;

    // The order matters: a key's place in keys_ is its number, and SQL promises no order without
    // ORDER BY.
    Result key_rows(PQexec(connection_, ("SELECT type, parts FROM " + keys + " ORDER BY key").c_str()), &PQclear);
    if (PQresultStatus(key_rows.get()) != PGRES_TUPLES_OK) {
        failed("cannot read the key definitions: " + trimmed(PQresultErrorMessage(key_rows.get())));
        return;
    }
    std::string list;
    for (int i = 0; i < PQntuples(key_rows.get()); ++i) {
        // Rebuilds the text form that parse_key_list reads, type and parts joined by a colon and
        // keys by commas. A row ALPHABETIC with 6@0+2@8 becomes "ALPHABETIC:6@0+2@8", and a second
        // key follows after a comma.
        list += std::string(list.empty() ? "" : ",") + PQgetvalue(key_rows.get(), i, 0) + ":" +
                PQgetvalue(key_rows.get(), i, 1);
    }
    std::string why;
    if (!parse_key_list(list, keys_, why)) {
        failed("the key definitions in " + keys + " cannot be read: " + why);
        return;
    }
    Result chain_rows(PQexec(connection_, ("SELECT EXISTS (SELECT 1 FROM " + chains + ")").c_str()), &PQclear);
    if (PQresultStatus(chain_rows.get()) != PGRES_TUPLES_OK) {
        failed("cannot read the chains: " + trimmed(PQresultErrorMessage(chain_rows.get())));
        return;
    }
    // EXISTS gives exactly one row, and a boolean in text form is "t" or "f".
    has_chains_ = std::string(PQgetvalue(chain_rows.get(), 0, 0)) == "t";

    // Each record, then its chain: the order in which the import rebuilds
    // the chains behind their heads.
    const std::string ordered = "SELECT position, status, head, data FROM (SELECT position, status, NULL::bigint AS "
                                "head, 0 AS place, data FROM " + records +
                                " UNION ALL SELECT position, status, head, place, data FROM " + chains +
                                ") AS rows ORDER BY coalesce(head, position), place";
    // Records sort under their own position with place 0, chain rows under their head. With a
    // record at 512 and two chain rows, the sort keys are (512,0), (512,1) and (512,2), then
    // (1024,0) for the next record. Single-row mode must be asked for right after sending, before
    // the first result is fetched.
    if (PQsendQuery(connection_, ordered.c_str()) != 1 || PQsetSingleRowMode(connection_) != 1) {
        failed("cannot read the records: " + trimmed(PQerrorMessage(connection_)));
        return;
    }
    querying_ = true;
}

// PQfinish accepts null, so this also holds after a connection that could not be allocated. It
// ends a query that was not read to its end as well.
PostgresRows::~PostgresRows() { PQfinish(connection_); }

// The first error wins, so a later one that merely follows from it cannot hide the cause. It
// returns false so that next() can report and leave in one statement.
bool PostgresRows::failed(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
}

std::string PostgresRows::quoted(const std::string& name) {
    char* text = PQescapeIdentifier(connection_, name.c_str(), name.size());
    if (text == nullptr) {
        failed("cannot quote the table name: " + trimmed(PQerrorMessage(connection_)));
        return "";
    }
    std::string result = text;
    PQfreemem(text);
    return result;
}

// Each call takes one result from libpq, which in single-row mode holds one row; that is why the
// row index below is 0 throughout. A false return means the end or a failure, and error() tells
// them apart.
bool PostgresRows::next(InputRow& row) {
    if (!querying_) return false;
    Result result(PQgetResult(connection_), &PQclear);
    if (result == nullptr) {
        querying_ = false;
        return false;
    }
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_TUPLES_OK) {  // the end; libpq then hands a null result
        while (PGresult* rest = PQgetResult(connection_)) PQclear(rest);
        querying_ = false;
        return false;
    }
    // A failure can arrive after many good rows, so rows already handed out do not prove that the
    // table was read whole.
    if (status != PGRES_SINGLE_TUPLE) {
        querying_ = false;
        return failed("cannot read the records: " + trimmed(PQresultErrorMessage(result.get())));
    }
    row = InputRow{};
    // Rows have no line in a file, so their running number, from 1, stands in for it.
    row.line = ++rows_;
    row.position = std::strtoll(PQgetvalue(result.get(), 0, 0), nullptr, 10);
    const auto words = status_from_words(PQgetvalue(result.get(), 0, 1));
    if (!words) return failed("row " + std::to_string(rows_) + ": the status \"" + PQgetvalue(result.get(), 0, 1) +
                              "\" is not deleted, locked or unkeyed");
    row.status = *words;
    // A null head marks a record of the main table; the field then keeps its default from
    // InputRow.
    if (!PQgetisnull(result.get(), 0, 2)) row.head = std::strtoll(PQgetvalue(result.get(), 0, 2), nullptr, 10);
    size_t length = 0;
    // Decodes the text form of bytea into newly allocated memory. The length is needed because the
    // bytes may include zeros, at which a C string would end.
    unsigned char* bytes =
        PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(result.get(), 0, 3)), &length);
    if (bytes == nullptr) return failed("out of memory");
    row.data.assign(reinterpret_cast<const char*>(bytes), length);
    PQfreemem(bytes);
    return true;
}

}  // namespace kfutil
