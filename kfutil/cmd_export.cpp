// cmd_export.cpp - `kfutil export FILE`: every live record of a keyed file
// as rows (record_rows.h), in CSV or JSON Lines (record_forms.h) on
// standard output or into a new file (--output), or into a new SQLite
// database (--sqlite), or into PostgreSQL tables (--postgres, straight into
// a server; --postgres-sql, a script for psql: postgres_export.h). Deleted
// records come too with --deleted. A new file
// is built under a temporary name beside it and takes its name only when
// it is whole; an existing file of that name is never touched.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "commands.h"
#include "delivery_count.h"
#include "kf.h"
#include "kfcopy/key_definitions.h"
#include "kfcopy/removed_on_signal.h"
#include "kfcopy/replace_file.h"
#include "new_file.h"
#include "postgres_export.h"
#include "postgres_tables.h"
#include "record_forms.h"
#include "record_rows.h"
#include "sqlite_export.h"
#include "tool_support.h"

namespace kfutil {

namespace {

// An empty string means the option was not given. run_export refuses more than one of output,
// sqlite, postgres and postgres_sql; with all four empty the rows go to standard output.
struct ExportOptions {
    std::string file;
    std::string format = "csv";
    std::string output;
    std::string sqlite;
    std::string postgres;
    std::string postgres_sql;
    std::string table;
    bool deleted = false;
    bool bytes = false;
};

// Where the rows go: a name to work with, absolute since opening the keyed
// file may change the working directory, and the name the user gave.
struct Output {
    std::string path;
    std::string shown;
};

// One instance follows a whole export: each writer passes it every row the walk hands over, and
// run_export reads the totals once the writer has returned.
struct Counts {
    long long records = 0;
    long long continuations = 0;
    DeliveryCount* delivery = nullptr;  // what the file holds, each live row marked
    void count(const RecordRow& row) {
        // A row with a nonzero head is a continuation. Rows with heads 0, 0 and 57 give records 2
        // and continuations 1; deleted rows are counted here too.
        ++(row.head != 0 ? continuations : records);
        // Deleted rows are left unmarked because the delivery count is about live records.
        if (delivery != nullptr && !row.deleted()) delivery->delivered(row.position);
    }
};

// Reads the engine's kf_error, so call it straight after the walk stops, before another engine
// call such as kf_close can change the value.
int walk_failed(const std::string& file) {
    return fail(file, "cannot read on", engine_error_text(kf_error), status_cant_read);
}

// The rows in a text form into `out`; status_cant_write when a write failed
// (errno says why), which stops the walk.
int write_text(const OpenedFile& opened, RowForm form, bool deleted, std::FILE* out, Counts& counts) {
    // Handles start at 1 and the table at 0, so handle 1 is element 0. Handle 0 means nothing was
    // opened and must not get this far.
    const kf_handle_record& file = *handle_table[opened.handle - 1];
    const std::string header = form_header(form, file.key_count);
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size()) return status_cant_write;
    bool written = true;
    const bool whole = walk_rows(opened.handle, deleted, [&](const RecordRow& row) {
        const std::string line = form_line(form, row);
        counts.count(row);
        written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
        return written;
    });
    // Tested before whole, so that a walk stopped by a failed write is not reported as a failure
    // to read the keyed file. Nothing is printed here: the caller still needs errno.
    if (!written) return status_cant_write;
    if (!whole) return walk_failed(opened.name);
    return status_ok;
}

// Builds a new file through `build` (which prints its own messages, or
// returns status_cant_write with errno set) under a temporary name, then
// gives it the output's name.
int build_new_file(const Output& output, const std::function<int(const std::string&)>& build) {
    struct stat st;
    // lstat does not follow links, so a symbolic link whose target is gone also counts as an
    // existing name.
    if (lstat(output.path.c_str(), &st) == 0) {
        return fail(output.shown, "already exists: export makes a new file, and leaves this one alone",
                    status_cant_write);
    }
    const std::string directory = kfcopy::directory_of(output.path);
    // Creating a name in a directory takes both write and search permission. Testing them here
    // ends the export before any row is read.
    if (access(directory.empty() ? "." : directory.c_str(), W_OK | X_OK) != 0) {
        return fail(output.shown, "cannot create", std::strerror(errno), status_cant_write);
    }
    const std::string temporary = temporary_name_beside(output.path);
    // Set up before build runs, so the temporary file is covered while it is being written; keep()
    // is called only once the file has its final name.
    kfcopy::RemovedOnSignal removed_when_stopped(temporary);
    int status = build(temporary);
    if (status == status_ok) {
        if (const int error = publish_new_file(temporary, output.path, usual_file_mode())) {
            status = fail(output.shown, "cannot put the new file in place", std::strerror(error), status_cant_write);
        } else {
            removed_when_stopped.keep();
        }
    }
    // Covers a failed build and a failed publish alike. The result is ignored, since build may
    // have failed before it created the file.
    if (status != status_ok) unlink(temporary.c_str());
    return status;
}

int export_to_file(const OpenedFile& opened, RowForm form, bool deleted, const Output& output, Counts& counts) {
    return build_new_file(output, [&](const std::string& temporary) {
        // The x makes fopen fail when the temporary name already exists, so a file found there is
        // not truncated.
        std::FILE* out = std::fopen(temporary.c_str(), "wbx");
        if (out == nullptr) return fail(output.shown, "cannot create", std::strerror(errno), status_cant_write);
        int status = write_text(opened, form, deleted, out, counts);
        // Saved at once because fclose may change errno. It means something only when write_text
        // returned status_cant_write.
        const int write_error = errno;
        // Buffered bytes may reach the disk only at fclose, so a full disk can show up here after
        // every fwrite succeeded.
        const bool closed = std::fclose(out) == 0;
        // After status_cant_read the message is already out, so a failed close adds no second one
        // and the read status is returned.
        if (status == status_cant_write || (status == status_ok && !closed)) {
            return fail(output.shown, "cannot write", std::strerror(closed ? write_error : errno), status_cant_write);
        }
        return status;
    });
}

int export_sqlite(const OpenedFile& opened, bool deleted, const Output& output, Counts& counts) {
    return build_new_file(output, [&](const std::string& temporary) {
        // Local to the lambda, so it is destroyed before build_new_file gives the temporary file
        // its final name.
        SqliteExport out(temporary, kfcopy::key_definitions(*handle_table[opened.handle - 1]));
        if (!out.ok()) return fail(output.shown, out.error(), status_cant_write);
        const bool whole = walk_rows(opened.handle, deleted, [&](const RecordRow& row) {
            counts.count(row);
            return out.add(row);
        });
        // Asked before whole: add returning false stops the walk too, and that error belongs to
        // the database, not to the keyed file. finish is reached only after a complete walk.
        if (!out.ok()) return fail(output.shown, out.error(), status_cant_write);
        if (!whole) return walk_failed(opened.name);
        if (!out.finish()) return fail(output.shown, out.error(), status_cant_write);
        // A lambda with no declared return type needs the same type from every return; the other
        // returns give int.
        return static_cast<int>(status_ok);
    });
}

// Shared by both PostgreSQL routes, so they pick the same rows and table name. The result refers
// to counts and borrows the open handle, so use it while both last.
PostgresExport postgres_export_of(const OpenedFile& opened, const ExportOptions& options, Counts& counts) {
    return {opened.handle, options.deleted, options.table.empty() ? table_name_of_file(options.file) : options.table,
            [&counts](const RecordRow& row) { counts.count(row); }};
}

int export_postgres_sql(const OpenedFile& opened, const ExportOptions& options, const Output& output, Counts& counts) {
    return build_new_file(output, [&](const std::string& temporary) {
        std::FILE* out = std::fopen(temporary.c_str(), "wbx");
        if (out == nullptr) return fail(output.shown, "cannot create", std::strerror(errno), status_cant_write);
        const std::string error = export_postgres_script(postgres_export_of(opened, options, counts), out);
        const bool closed = std::fclose(out) == 0;
        // An empty string means success. The script's own error goes before a close error, and the
        // file is closed in either case.
        if (!error.empty()) return fail(output.shown, error, status_cant_write);
        if (!closed) return fail(output.shown, "cannot write", std::strerror(errno), status_cant_write);
        return static_cast<int>(status_ok);
    });
}

int export_postgres(const OpenedFile& opened, const ExportOptions& options, Counts& counts) {
    const std::string error = export_to_postgres(postgres_export_of(opened, options, counts), options.postgres);
    // Headed by the option's name and not by its value, because a connection string can hold a
    // password.
    if (!error.empty()) return fail("--postgres", error, status_cant_write);
    return status_ok;
}

// Option errors return before the keyed file is opened, so those paths have no handle to close.
// After that the order is open, write, close, name what was missed, then the summary.
int run_export(const ExportOptions& options) {
    // Checked whatever the output is, so a wrong --format is refused even with --sqlite, which
    // does not use it.
    auto form = row_form_named(options.format);
    if (!form) return fail("--format", "\"" + options.format + "\" is not csv or jsonl", status_usage);
    if (options.bytes) {
        if (*form != RowForm::jsonl) return fail("--bytes", "goes with --format jsonl", status_usage);
        form = RowForm::jsonl_bytes;
    }
    const int outputs = !options.output.empty() + !options.sqlite.empty() + !options.postgres.empty() +
                        !options.postgres_sql.empty();
    if (outputs > 1) return fail("export", "give one of --output, --sqlite, --postgres and --postgres-sql", status_usage);
    if (!options.table.empty() && options.postgres.empty() && options.postgres_sql.empty()) {
        return fail("--table", "names the tables of --postgres or --postgres-sql", status_usage);
    }
    // The same choice as in postgres_export_of; keep the two alike, or the length check and the
    // summary will speak of another table than the one written.
    const std::string table = options.table.empty() ? table_name_of_file(options.file) : options.table;
    if ((!options.postgres.empty() || !options.postgres_sql.empty()) &&
        (table.empty() || table.size() > longest_table_name)) {
        return fail("--table", "a table name of 1 to " + std::to_string(longest_table_name) + " bytes is needed",
                    status_usage);
    }
    // At most one of these is set by now, so their order does not matter. With --postgres or
    // standard output the result is the empty options.output.
    const std::string& shown = !options.sqlite.empty()         ? options.sqlite
                               : !options.postgres_sql.empty() ? options.postgres_sql
                                                               : options.output;
    const Output output{shown.empty() ? "" : absolute_name(shown), shown};
    const OpenedFile opened = open_for_tool(options.file, 0, 0);
    if (opened.handle == 0) return opened.status;
    // Every live record the file holds, by every route, so that none that
    // the walk misses goes unnamed.
    DeliveryCount delivery(handle_table[opened.handle - 1]->path);
    Counts counts;
    // Must be set before a writer runs: with a null pointer no row is marked, and name_missing
    // would then count every live record as missing.
    counts.delivery = &delivery;
    int status;
    if (!options.postgres.empty()) {
        status = export_postgres(opened, options, counts);
    } else if (!options.postgres_sql.empty()) {
        status = export_postgres_sql(opened, options, output, counts);
    } else if (!options.sqlite.empty()) {
        status = export_sqlite(opened, options.deleted, output, counts);
    } else if (!options.output.empty()) {
        status = export_to_file(opened, *form, options.deleted, output, counts);
    } else {
        // A failed write to standard output is named by finish_output.
        status = write_text(opened, *form, options.deleted, stdout, counts);
        if (status == status_cant_write) status = status_ok;
    }
    kf_close(opened.handle);
    // name_missing stands before the last test because it also has to run after a walk cut short
    // by a read error. Only status_ok turns into status_problems; status_cant_read stays. After a
    // write failure it is skipped.
    if ((status == status_ok || status == status_cant_read) && delivery.name_missing(opened.name, "exported") > 0 &&
        status == status_ok)
        status = status_problems;
    const std::string exported_to = !options.postgres.empty() ? "table \"" + table + "\"" : output.shown;
    // Still printed with status_problems. For standard output the name is empty, so no summary
    // line gets mixed into the exported rows.
    if (status != status_cant_read && status != status_cant_write && !exported_to.empty()) {
        std::printf("%s: exported %s and %s\n", exported_to.c_str(), count_of(counts.records, "record").c_str(),
                    count_of(counts.continuations, "continuation record").c_str());
    }
    return status;
}

}  // namespace

Command add_export_command(CLI::App& program) {
    // CLI11 keeps references to these fields and fills them when it parses, after this function
    // has returned; the copy of the pointer in the returned lambda keeps them alive until the
    // command runs.
    auto options = std::make_shared<ExportOptions>();
    CLI::App* app = program.add_subcommand(
        "export", "Write every live record as CSV or JSON Lines, or into a new SQLite database or PostgreSQL tables");
    app->add_option("FILE", options->file, "the keyed file")->required();
    app->add_option("--format,-f", options->format, "csv (the default) or jsonl");
    app->add_option("--output,-o", options->output, "write a new file of this name, not standard output");
    app->add_option("--sqlite", options->sqlite, "write a new SQLite database of this name instead");
    app->add_option("--postgres", options->postgres,
                    "copy into new tables of the PostgreSQL database this libpq connection string names");
    app->add_option("--postgres-sql", options->postgres_sql, "write a new psql script of this name that makes them");
    app->add_option("--table", options->table, "the PostgreSQL tables' name (default: the file's name, lower case)");
    app->add_flag("--deleted", options->deleted, "the deleted records too");
    app->add_flag("--bytes", options->bytes, "JSON Lines: every row one character a byte, none as UTF-8 text");
    return {app, [options] { return run_export(*options); }};
}

}  // namespace kfutil
