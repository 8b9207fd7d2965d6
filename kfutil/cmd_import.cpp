// cmd_import.cpp - `kfutil import FILE [INPUT]`: a new keyed file built from
// rows in CSV or JSON Lines (record_forms.h), under keys given on the
// command line (--keys) or those of an existing file (--like); or from the
// tables of a PostgreSQL export (--postgres, postgres_import.h), under the
// keys written there.
//
// The rows are added in the order they come: a keyed record under every
// key, an unkeyed one unkeyed, a continuation (a row with a head) behind
// the row before it, which must be its head or a continuation of it;
// deleted rows are left out, locked ones locked again. A row the new file
// refuses (a key value another row holds, a length the engine cannot
// store) is named on standard error with its line and left out; its
// continuations go with it. The file is built as a temporary file in the
// target's directory, open to its owner alone, and takes the target's name
// only when it is whole and on the disk; any failure removes it, and an
// existing FILE is never touched.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "kfcopy/key_definitions.h"
#include "kfcopy/removed_on_signal.h"
#include "kfcopy/replace_file.h"
#include "key_list.h"
#include "kf.h"
#include "new_file.h"
#include "postgres_import.h"
#include "record_forms.h"
#include "text_escape.h"
#include "tool_support.h"

namespace kfutil {

namespace {

constexpr size_t most_bytes_named = 60;
constexpr size_t engine_name_room = 50;  // leaves room in 59 characters for a temporary name

struct ImportOptions {
    std::string file;
    std::string input = "-";
    std::string format;
    std::string keys;
    std::string like;
    std::string postgres;
    std::string table;
    bool chains = false;
};

struct NewKeys {
    std::vector<kfcopy::KeyDefinition> keys;
    bool prefixes = false;
};

std::string shown_bytes(const std::string& bytes) {
    return "\"" +
           kfcheck::escaped_text({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, most_bytes_named) +
           "\"";
}

// The keys of the new file from --like; 0 or the exit status.
int keys_like(const ImportOptions& options, NewKeys& made) {
    const OpenedFile like = open_for_tool(options.like, 0, 0);
    if (like.handle == 0) return like.status;
    made.keys = kfcopy::key_definitions(*handle_table[like.handle - 1]);
    made.prefixes = handle_table[like.handle - 1]->prefix_length > 0 || options.chains;
    kf_close(like.handle);
    return 0;
}

class Importer {
public:
    Importer(int16_t handle, const NewKeys& keys, std::string input_name)
        : handle_(handle), keys_(keys), input_(std::move(input_name)) {}

    // Adds one row; false when the import cannot go on (status_ then says how).
    bool add(const InputRow& row) {
        if (row.status & KF_STATUS_DELETED) {
            ++deleted_;
            return true;
        }
        const std::string where = "line " + std::to_string(row.line);
        if (row.head) {
            if (!keys_.prefixes) {
                status_ = fail(input_, where + ": a continuation record needs a file with record prefixes: give --chains",
                               status_usage);
                return false;
            }
            if (!chain_head_ || *chain_head_ != *row.head) {
                return refuse(where, "its chain head " + std::to_string(*row.head) + " is not the record before it");
            }
            if (!chain_open_) return refuse(where, "its chain head was not imported");
            if (kf_append_continuation(handle_, row.data.data(), length_of(row)) == 0) return engine_refused(where, row);
            ++continuations_;
        } else {
            chain_head_ = row.position;
            chain_open_ = false;
            const int16_t added = (row.status & KF_STATUS_UNKEYED)
                                      ? kf_add_unkeyed(handle_, row.data.data(), length_of(row))
                                      : kf_add(handle_, row.data.data(), length_of(row));
            if (added == 0) return engine_refused(where, row);
            chain_open_ = true;
            ++records_;
        }
        if ((row.status & KF_STATUS_LOCKED) && kf_lock(handle_) == 0) {
            status_ = fail(input_, where + ": cannot lock the record", engine_error_text(kf_error), status_cant_write);
            return false;
        }
        return true;
    }

    int status() const { return status_; }
    long long records() const { return records_; }
    long long continuations() const { return continuations_; }
    long long refused() const { return refused_; }
    long long deleted() const { return deleted_; }

private:
    static int16_t length_of(const InputRow& row) {
        return row.data.size() > INT16_MAX ? INT16_MAX : static_cast<int16_t>(row.data.size());
    }

    bool refuse(const std::string& where, const std::string& why) {
        ++refused_;
        fail(input_, where + ": not imported: " + why);
        return true;
    }

    bool engine_refused(const std::string& where, const InputRow& row) {
        const int key = kf_error - KF_E_ADD_DUPLICATE;
        if (key >= 0 && key < static_cast<int>(keys_.keys.size())) {
            return refuse(where, "key " + std::to_string(key) + " " +
                                     shown_bytes(key_value(row.data, keys_.keys[static_cast<size_t>(key)])) +
                                     " is already held by another record");
        }
        if (kf_error == KF_E_BAD_LENGTH) {
            return refuse(where, "a record of " + count_of(static_cast<long long>(row.data.size()), "byte") +
                                     " cannot be stored: " + engine_error_text(kf_error));
        }
        status_ = fail(input_, where + ": cannot add the record", engine_error_text(kf_error), status_cant_write);
        return false;
    }

    int16_t handle_;
    const NewKeys& keys_;
    std::string input_;
    std::optional<int64_t> chain_head_;  // the position the last record outside a chain was at
    bool chain_open_ = false;            // that record was imported, so its continuations can follow
    int status_ = status_ok;
    long long records_ = 0, continuations_ = 0, refused_ = 0, deleted_ = 0;
};

int run_import(const ImportOptions& options) {
    if (options.postgres.empty() != options.table.empty()) {
        return fail("import", "--postgres and --table go together: the server and the table to read", status_usage);
    }
    if (!options.postgres.empty() && options.input != "-") {
        return fail("import", "give INPUT or --postgres, not both", status_usage);
    }
    if (!options.keys.empty() && !options.like.empty()) {
        return fail("import", "give the new file's keys: --keys KEYS or --like FILE, one of them", status_usage);
    }
    if (options.keys.empty() && options.like.empty() && options.postgres.empty()) {
        return fail("import", "give the new file's keys: --keys KEYS or --like FILE, one of them", status_usage);
    }
    std::string format = options.format;
    if (format.empty()) {
        const bool json = options.input.ends_with(".jsonl") || options.input.ends_with(".json");
        format = json ? "jsonl" : "csv";
    }
    const auto form = row_form_named(format);
    if (!form) return fail("--format", "\"" + format + "\" is not csv or jsonl", status_usage);
    NewKeys keys;
    if (!options.keys.empty()) {
        std::string error;
        if (!parse_key_list(options.keys, keys.keys, error)) return fail("--keys", error, status_usage);
        keys.prefixes = options.chains;
    }

    std::string target = keyed_file_name(options.file);
    const std::string shown_target = target;
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) {
        return fail(target, "already exists: import makes a new file, and leaves this one alone", status_cant_write);
    }
    std::ifstream file_input;
    const bool from_stdin = options.input == "-";
    const std::string input_name = from_stdin ? "standard input" : options.input;
    if (!from_stdin) {
        if (const auto why = unreadable_reason(options.input)) return fail(input_name, "cannot open", *why, status_cant_read);
        file_input.open(options.input, std::ios::binary);
        if (!file_input) return fail(input_name, "cannot open", std::strerror(errno), status_cant_read);
    }
    std::istream& input = from_stdin ? std::cin : file_input;
    std::unique_ptr<PostgresRows> server;
    if (!options.postgres.empty()) {
        server = std::make_unique<PostgresRows>(options.postgres, options.table);
        if (!server->error().empty()) return fail("--postgres", server->error(), status_cant_read);
        if (options.keys.empty() && options.like.empty()) keys.keys = server->keys();
        // The chains in the tables need record prefixes.
        if (options.like.empty()) keys.prefixes = options.chains || server->has_chains();
    }

    if (!options.like.empty()) {
        if (const int status = keys_like(options, keys)) return status;
    }
    const std::vector<int16_t> list = kfcopy::definition_list(keys.keys);

    // The engine keeps names of at most 59 characters: a long target is made
    // from its own directory.
    const std::string directory = kfcopy::directory_of(target);
    if (target.size() > engine_name_room && !directory.empty()) {
        if (chdir(directory.c_str()) != 0) return fail(shown_target, "cannot create", std::strerror(errno), status_cant_write);
        target = target.substr(directory.size());
    }
    const mode_t mode = usual_file_mode();
    const mode_t old_mask = umask(077);
    // A signal between the creation and the registration waits for the latter.
    std::optional<kfcopy::EndingSignalsHeld> until_registered(std::in_place);
    const kfcopy::TemporaryFile made = kfcopy::create_temporary_file(
        target, keys.prefixes ? 1 : 0, static_cast<int16_t>(keys.keys.size()), list.data());
    umask(old_mask);
    if (!made.made) {
        return fail(shown_target, "cannot create the new file", creation_failure_text(target, made.error),
                    status_cant_write);
    }
    kfcopy::RemovedOnSignal removed_when_stopped(made.name);
    until_registered.reset();
    name_passed_over(made.passed_over, made.name);
    const int16_t handle = kf_open(made.name.c_str(), 1, 0);
    if (handle == 0) {
        const std::string why = engine_error_text(kf_error);
        unlink(made.name.c_str());
        return fail(shown_target, "cannot open the new file", why, status_cant_write);
    }

    // A refused row is named by where it came from: the table's rows are
    // counted as lines are.
    Importer importer(handle, keys, server ? "table \"" + options.table + "\"" : input_name);
    RowReader reader(input, *form);
    bool going = true;
    int status = status_ok;
    if (server) {
        for (InputRow row; going && server->next(row);) going = importer.add(row);
        status = importer.status();
        if (going && !server->error().empty()) status = fail("--postgres", server->error(), status_cant_read);
    } else {
        for (InputRow row; going && reader.next(row);) going = importer.add(row);
        status = importer.status();
        if (going && !reader.error().empty()) status = fail(input_name, reader.error(), status_cant_read);
        else if (going && input.bad()) status = fail(input_name, "cannot read", std::strerror(errno), status_cant_read);
    }
    if (status == status_ok && kf_commit(handle) == 0) {
        status = fail(shown_target, "cannot write the new file to the disk", engine_error_text(kf_error), status_cant_write);
    }
    kf_close(handle);
    if (status == status_ok) {
        if (const int error = publish_new_file(made.name, target, mode)) {
            status = fail(shown_target, "cannot put the new file in place", std::strerror(error), status_cant_write);
        } else {
            removed_when_stopped.keep();  // the name is free again for another run's file
        }
    }
    if (status != status_ok) {
        unlink(made.name.c_str());
        return status;
    }
    std::string rest;
    if (importer.refused() > 0) rest += "; " + count_of(importer.refused(), "record") + " not imported";
    if (importer.deleted() > 0) rest += "; " + count_of(importer.deleted(), "deleted record") + " left out";
    if (const std::vector<long>& blank = reader.blank_lines(); !blank.empty()) {
        std::string lines;
        for (size_t i = 0; i < blank.size() && i < 10; ++i) lines += (i == 0 ? "" : ", ") + std::to_string(blank[i]);
        if (blank.size() > 10) lines += ", ...";
        rest += "; " + count_of(static_cast<long long>(blank.size()), "blank line") + " passed over (" +
                (blank.size() == 1 ? "line " : "lines ") + lines + ")";
    }
    std::printf("%s: imported %s and %s%s\n", shown_target.c_str(), count_of(importer.records(), "record").c_str(),
                count_of(importer.continuations(), "continuation record").c_str(), rest.c_str());
    return importer.refused() > 0 ? status_problems : status_ok;
}

}  // namespace

Command add_import_command(CLI::App& program) {
    auto options = std::make_shared<ImportOptions>();
    CLI::App* app = program.add_subcommand("import", "Build a new keyed file from CSV or JSON Lines rows");
    app->add_option("FILE", options->file, "the keyed file to make; it must not exist")->required();
    app->add_option("INPUT", options->input, "the rows, as kfutil export writes them (- or none: standard input)");
    app->add_option("--format,-f", options->format, "csv or jsonl (default: jsonl for a .jsonl or .json INPUT, else csv)");
    app->add_option("--keys", options->keys, "the new file's keys, key 0 first: TYPE:LENGTH@START[+LENGTH@START...],...");
    app->add_option("--like", options->like, "take the keys and record prefixes of this keyed file");
    app->add_option("--postgres", options->postgres,
                    "read the rows from the PostgreSQL database this libpq connection string names");
    app->add_option("--table", options->table, "the table a PostgreSQL export made (its keys come with it)");
    app->add_flag("--chains", options->chains, "give the new file record prefixes, for continuation records");
    return {app, [options] { return run_import(*options); }};
}

}  // namespace kfutil
