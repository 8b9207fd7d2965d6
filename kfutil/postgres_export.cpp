// postgres_export.cpp - writing the PostgreSQL form: one pass over the file
// for the records and one for the chains (a connection carries one COPY at a
// time, and the chains refer to the records), through a sink that is either
// a libpq connection or a script.
#include "postgres_export.h"

#include <libpq-fe.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "tool_support.h"
#include "kfcopy/key_definitions.h"
#include "postgres_tables.h"

namespace kfutil {

namespace {

// Where the SQL goes. Each call returns "" or what went wrong.
class Sink {
public:
    virtual ~Sink() = default;
    virtual std::string statement(const std::string& sql) = 0;
    virtual std::string copy_begin(const std::string& sql) = 0;
    virtual std::string copy_line(const std::string& line) = 0;
    virtual std::string copy_end() = 0;
};

// Calls must come as copy_begin, then the copy_line calls, then copy_end. In between, the
// connection is in COPY mode and cannot run an ordinary statement.
class ServerSink : public Sink {
public:
    explicit ServerSink(PGconn* connection) : connection_(connection) {}
    std::string statement(const std::string& sql) override {
        return result_error(PQexec(connection_, sql.c_str()), PGRES_COMMAND_OK);
    }
    std::string copy_begin(const std::string& sql) override {
        return result_error(PQexec(connection_, sql.c_str()), PGRES_COPY_IN);
    }
    std::string copy_line(const std::string& line) override {
        // A return of 1 means libpq has queued the line, not that the server has accepted it. A
        // row the server refuses shows up later, in the result that copy_end collects.
        if (PQputCopyData(connection_, line.data(), static_cast<int>(line.size())) == 1) return "";
        return PQerrorMessage(connection_);
    }
    std::string copy_end() override {
        // The null message ends the COPY normally; any text there would tell the server to fail
        // it. The outcome of the whole COPY comes in the result fetched next.
        if (PQputCopyEnd(connection_, nullptr) != 1) return PQerrorMessage(connection_);
        return result_error(PQgetResult(connection_), PGRES_COMMAND_OK);
    }

private:
    // Takes ownership of the result and clears it. Leftover results are drained when a finished
    // command is wanted, but not for PGRES_COPY_IN: while the connection waits for COPY data,
    // PQgetResult keeps returning that same state, so the loop would never end.
    std::string result_error(PGresult* result, ExecStatusType wanted) {
        std::string error;
        if (PQresultStatus(result) != wanted) error = PQresultErrorMessage(result);
        // libpq may return a null result, for instance when the connection is lost. Its status
        // then reads as a fatal error with an empty message, so the text has to come from the
        // connection.
        if (error.empty() && PQresultStatus(result) != wanted) error = PQerrorMessage(connection_);
        PQclear(result);
        // After a COPY, libpq hands its last result once more: take it.
        if (wanted == PGRES_COMMAND_OK) {
            while (PGresult* more = PQgetResult(connection_)) PQclear(more);
        }
        while (!error.empty() && error.back() == '\n') error.pop_back();
        return error;
    }

    PGconn* connection_;
};

// Writes the same sequence as a psql script: statements get a semicolon, and the COPY lines follow
// their statement inline. Nothing is run here, so an error means that writing failed.
class ScriptSink : public Sink {
public:
    explicit ScriptSink(std::FILE* out) : out_(out) {}
    std::string statement(const std::string& sql) override { return write(sql + ";\n"); }
    std::string copy_begin(const std::string& sql) override { return write(sql + ";\n"); }
    std::string copy_line(const std::string& line) override { return write(line); }
    // psql reads the lines after COPY ... FROM STDIN as data until a line holding just a backslash
    // and a full stop.
    std::string copy_end() override { return write("\\.\n"); }

private:
    std::string write(const std::string& text) {
        if (std::fwrite(text.data(), 1, text.size(), out_) == text.size()) return "";
        return std::strerror(errno);
    }
    // Borrowed from the caller; it is neither flushed nor closed here.
    std::FILE* out_;
};

// Wraps the name in double quotes and doubles those inside it, so a"b becomes "a""b".
std::string quoted_for_script(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string engine_failure() { return "cannot read the keyed file: " + engine_error_text(kf_error); }

// The whole export through a sink, BEGIN to COMMIT.
std::string write_all(const PostgresExport& what, const IdentifierQuote& quote, Sink& sink) {
    // Handles count from 1 and the table from 0, hence the subtraction. The key definitions are
    // copied into the tables object before any SQL goes out.
    const PostgresTables tables(what.table, kfcopy::key_definitions(*handle_table[what.handle - 1]), quote);
    std::string error = sink.statement("BEGIN");
    for (const std::string& sql : tables.create()) {
        // After the first failure the remaining statements are skipped and its message is kept,
        // because a PostgreSQL transaction refuses further work once a statement has failed.
        if (error.empty()) error = sink.statement(sql);
    }
    if (!error.empty()) return error;

    if (!(error = sink.copy_begin(tables.copy_records())).empty()) return error;
    // Every row of this walk reaches the counter, but rows with a head are left for the second
    // pass. Returning false from the callback stops the walk as soon as a line cannot be written.
    bool whole = walk_rows(what.handle, what.deleted, [&](const RecordRow& row) {
        what.counted(row);
        if (row.head == 0) error = sink.copy_line(tables.record_line(row));
        return error.empty();
    });
    // The sink's error is tested before the walk's result: a walk stopped by the callback is not
    // an engine failure and must not be reported as one.
    if (!error.empty()) return error;
    if (!whole) return engine_failure();
    if (!(error = sink.copy_end()).empty()) return error;

    if (!(error = sink.copy_begin(tables.copy_chains())).empty()) return error;
    int place = 0;
    // The walk has to deliver a record before its chain rows, since a row without a head restarts
    // the numbering. A record followed by two chain rows gives places 1 and 2. The counter is not
    // called again here, or rows would be counted twice.
    whole = walk_rows(what.handle, false, [&](const RecordRow& row) {
        if (row.head == 0) {
            place = 0;
            return true;
        }
        error = sink.copy_line(tables.chain_line(row, ++place));
        return error.empty();
    });
    if (!error.empty()) return error;
    if (!whole) return engine_failure();
    if (!(error = sink.copy_end()).empty()) return error;

    for (const std::string& sql : tables.finish()) {
        if (error.empty()) error = sink.statement(sql);
    }
    if (error.empty()) error = sink.statement("COMMIT");
    return error;
}

}  // namespace

std::string export_to_postgres(const PostgresExport& what, const std::string& conninfo) {
    // PQfinish has to run even for a connection that failed, so the pointer owns it from the
    // start. It is declared before the sink and the quoting function, which both use it, and so
    // outlives them.
    const std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(conninfo.c_str()), &PQfinish);
    if (connection == nullptr) return "cannot connect: out of memory";
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        std::string why = PQerrorMessage(connection.get());
        while (!why.empty() && why.back() == '\n') why.pop_back();
        return "cannot connect: " + why;
    }
    // The escaped name is memory from libpq: it is copied into a string, then released with
    // PQfreemem, which accepts null. If libpq returns null, the script's quoting rule is used.
    const IdentifierQuote quote = [&](const std::string& name) {
        char* quoted = PQescapeIdentifier(connection.get(), name.c_str(), name.size());
        std::string text = quoted != nullptr ? quoted : quoted_for_script(name);
        PQfreemem(quoted);
        return text;
    };
    ServerSink sink(connection.get());
    // Closing the connection before COMMIT rolls everything back.
    return write_all(what, quote, sink);
}

std::string export_postgres_script(const PostgresExport& what, std::FILE* out) {
    ScriptSink sink(out);
    return write_all(what, quoted_for_script, sink);
}

}  // namespace kfutil
