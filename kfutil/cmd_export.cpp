// cmd_export.cpp - `kfutil export FILE`: every live record of a keyed file
// as rows (record_rows.h) on standard output, in CSV or JSON Lines
// (record_forms.h), or with --sqlite into a new SQLite database. Deleted
// records come too with --deleted. The database is built under a temporary
// name beside it and takes its name only when it is whole; an existing
// database is never touched.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "commands.h"
#include "kfcopy/key_definitions.h"
#include "kf.h"
#include "new_file.h"
#include "record_forms.h"
#include "record_rows.h"
#include "sqlite_export.h"
#include "tool_support.h"

namespace kfutil {

namespace {

struct ExportOptions {
    std::string file;
    std::string format = "csv";
    std::string sqlite;
    bool deleted = false;
};

int walk_failed(const std::string& file) {
    return fail(file, "cannot read on", engine_error_text(kf_error), status_cant_read);
}

int export_text(const OpenedFile& opened, RowForm form, bool deleted) {
    const kf_handle_record& file = *handle_table[opened.handle - 1];
    std::fputs(form_header(form, file.key_count).c_str(), stdout);
    const bool whole = walk_rows(opened.handle, deleted, [form](const RecordRow& row) {
        const std::string line = form_line(form, row);
        // Stops early when standard output fails; finish_output names it.
        return std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
    });
    if (!whole && kf_error != KF_OK) return walk_failed(opened.name);
    return status_ok;
}

// `database` is the name to work with, `shown` the one the user gave.
int export_sqlite(const OpenedFile& opened, const std::string& database, const std::string& shown, bool deleted) {
    struct stat st;
    if (lstat(database.c_str(), &st) == 0) {
        return fail(shown, "already exists: export makes a new database, and leaves this one alone",
                    status_cant_write);
    }
    const std::string temporary = temporary_name_beside(database);
    const int status = [&] {
        SqliteExport out(temporary, kfcopy::key_definitions(*handle_table[opened.handle - 1]));
        if (!out.ok()) return fail(shown, out.error(), status_cant_write);
        const bool whole = walk_rows(opened.handle, deleted, [&out](const RecordRow& row) { return out.add(row); });
        if (!out.ok()) return fail(shown, out.error(), status_cant_write);
        if (!whole) return walk_failed(opened.name);
        if (!out.finish()) return fail(shown, out.error(), status_cant_write);
        if (const int error = publish_new_file(temporary, database, usual_file_mode())) {
            return fail(shown, "cannot put the new database in place", std::strerror(error), status_cant_write);
        }
        return static_cast<int>(status_ok);
    }();
    if (status != status_ok) unlink(temporary.c_str());
    return status;
}

int run_export(const ExportOptions& options) {
    const auto form = row_form_named(options.format);
    if (!form) return fail("--format", "\"" + options.format + "\" is not csv or jsonl", status_usage);
    // Named before the file is opened, which may change the working directory.
    const std::string database = options.sqlite.empty() ? "" : absolute_name(options.sqlite);
    const OpenedFile opened = open_for_tool(options.file, 0, 0);
    if (opened.handle == 0) return opened.status;
    const int status = database.empty() ? export_text(opened, *form, options.deleted)
                                        : export_sqlite(opened, database, options.sqlite, options.deleted);
    kf_close(opened.handle);
    return status;
}

}  // namespace

Command add_export_command(CLI::App& program) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* app = program.add_subcommand(
        "export", "Write every live record as CSV or JSON Lines, or into a new SQLite database");
    app->add_option("FILE", options->file, "the keyed file")->required();
    app->add_option("--format,-f", options->format, "csv (the default) or jsonl, on standard output");
    app->add_option("--sqlite", options->sqlite, "write a new SQLite database instead, of this name");
    app->add_flag("--deleted", options->deleted, "the deleted records too");
    return {app, [options] { return run_export(*options); }};
}

}  // namespace kfutil
