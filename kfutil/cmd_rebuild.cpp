// cmd_rebuild.cpp - `kfutil rebuild [--keys KEYS] [--refused OUT]
// [--replace-backup] [--cluster KEY] FILE`: the file built anew, under its own keys (for
// instance after a crash left its index incomplete) or under new ones (the
// copy rekey makes, without its dialogue), through kfcopy's Rebuild. Lock
// marks are kept. The new file then takes the old one's place and the old
// one is kept as FILE.bak; an existing FILE.bak is never replaced unless
// --replace-backup says so. With --cluster, the new file is laid out for
// reading in KEY's order (kfcopy/cluster_file.h) before it takes FILE's
// place.
//
// A record is refused only when a new key is already held by another
// record: it is named on standard error, or written with its continuation
// records to OUT in the form `kfutil export` writes (JSON Lines, or CSV for
// an OUT ending in .csv), which `kfutil import` reads back. OUT is made
// anew, open no wider than FILE, and appears only when the rebuild
// replaced FILE.
//
// A crash inside an append can leave the file's last block cut short by the
// end of the file. Such a torn tail is the one damage the copy's walk cannot
// read past that still lets it keep what it read: the records before it are
// all copied, and the torn bytes, never a whole record of a returned call,
// are dropped and named. Anything else that stops the copy (a block that
// cannot be read, a write or a sync that fails, a full disk) ends the
// rebuild with its reason: the new file is deleted, and FILE and its backup
// stay as they were.
//
// Exit status 0 when the file was rebuilt with every record; 1 when records
// were refused or a torn tail was dropped (the file is still replaced); 2
// for a command line that cannot be read; 3 when FILE cannot be opened or
// read; 4 when the new file, the backup or OUT cannot be written (FILE
// unchanged).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "delivery_count.h"
#include "key_list.h"
#include "kf.h"
#include "kfcopy/cluster_file.h"
#include "kfcopy/copy_records.h"
#include "kfcopy/key_definitions.h"
#include "kfcopy/rebuild.h"
#include "kfcopy/removed_on_signal.h"
#include "kfcopy/replace_file.h"
#include "new_file.h"
#include "record_forms.h"
#include "rebuild_options.h"
#include "record_rows.h"
#include "text_escape.h"
#include "tool_support.h"
#include "torn_tail.h"

namespace kfutil {

namespace {

constexpr size_t most_bytes_named = 60;

// Where refused records go: lines on standard error, or rows of the export
// form into a temporary file beside OUT, the head of a chain held back
// until its dropped continuations are known.
class RefusedRecords : public kfcopy::CopyObserver {
public:
    RefusedRecords(const std::string& shown_file, std::vector<kfcopy::KeyDefinition> keys, DeliveryCount& count)
        : file_(shown_file), keys_(std::move(keys)), count_(count) {}
    ~RefusedRecords() override {
        if (out_ != nullptr) std::fclose(out_);
        if (!temporary_.empty()) unlink(temporary_.c_str());
    }

    // Rows into a new file OUT (made private; published with `mode`), whose
    // name must be free. 0, or the exit status of the message printed.
    int write_rows_to(const std::string& out, const std::string& shown_out, mode_t mode) {
        out_name_ = out;
        shown_out_ = shown_out;
        mode_ = mode;
        form_ = out.size() >= 4 && out.compare(out.size() - 4, 4, ".csv") == 0 ? RowForm::csv : RowForm::jsonl;
        struct stat st;
        if (lstat(out.c_str(), &st) == 0)
            return fail(shown_out, "already exists: the refused records go into a new file", status_cant_write);
        temporary_ = temporary_name_beside(out);
        // Registered before it exists: an ending signal never leaves it behind.
        removed_on_signal_.emplace(temporary_);
        const int fd = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || (out_ = fdopen(fd, "wb")) == nullptr) {
            const int error = errno;
            if (fd >= 0) {
                close(fd);
                unlink(temporary_.c_str());
            }
            removed_on_signal_.reset();
            temporary_.clear();
            return fail(shown_out, "cannot create", std::strerror(error), status_cant_write);
        }
        return put(form_header(form_, static_cast<int>(keys_.size()))) ? status_ok : write_failed();
    }

    void record_copied(std::int32_t position) override { count_.delivered(position); }

    bool record_refused(const kfcopy::RefusedRecord& record) override {
        count_.delivered(record.position);
        if (out_ == nullptr) {
            const int key = record.error - KF_E_ADD_DUPLICATE;
            fail(file_, "record at " + std::to_string(record.position) + " not copied: key " + std::to_string(key) +
                            " is already held by another record: \"" +
                            kfcheck::escaped_text(kfcheck::without_trailing_zeros(record.data), most_bytes_named) +
                            "\"",
                 status_problems);
            return true;
        }
        if (!flush_pending()) return false;
        pending_ = row_of(record, 0);
        return true;
    }

    void continuation_dropped(const kfcopy::RefusedRecord& record) override {
        count_.delivered(record.position);
        if (out_ == nullptr || !pending_) return;
        pending_->chain.push_back(record.position);
        continuations_.push_back(row_of(record, pending_->position));
    }

    // After a whole copy: the last rows written and the file made durable
    // and given OUT's name. 0, or the exit status of the message printed.
    int finish() {
        if (out_ == nullptr) return status_ok;
        if (!flush_pending()) return write_failed();
        const bool closed = std::fclose(out_) == 0;
        out_ = nullptr;
        if (!closed) return write_failed();
        if (const int error = publish_new_file(temporary_, out_name_, mode_))
            return fail(shown_out_, "cannot put the refused records in place", std::strerror(error), status_cant_write);
        removed_on_signal_.reset();
        temporary_.clear();
        return status_ok;
    }

    bool writing_rows() const { return out_ != nullptr || !out_name_.empty(); }
    const std::string& shown_out() const { return shown_out_; }
    int write_error() const { return write_error_; }

private:
    RecordRow row_of(const kfcopy::RefusedRecord& record, int64_t head) const {
        RecordRow row;
        row.position = record.position;
        row.status = record.status;
        row.head = head;
        row.data.assign(record.data.begin(), record.data.end());
        for (const kfcopy::KeyDefinition& key : keys_) {
            if (head != 0 || (record.status & KF_STATUS_UNKEYED)) {
                row.keys.emplace_back();
            } else {
                row.keys.emplace_back(key_value(row.data, key));
            }
        }
        return row;
    }
    bool put(const std::string& text) {
        if (std::fwrite(text.data(), 1, text.size(), out_) == text.size()) return true;
        write_error_ = errno;
        return false;
    }
    bool flush_pending() {
        if (pending_ && !put(form_line(form_, *pending_))) return false;
        for (const RecordRow& row : continuations_)
            if (!put(form_line(form_, row))) return false;
        pending_.reset();
        continuations_.clear();
        return true;
    }
    int write_failed() {
        return fail(shown_out_, "cannot write the refused records", std::strerror(write_error_ ? write_error_ : EIO),
                    status_cant_write);
    }

    const std::string& file_;
    std::vector<kfcopy::KeyDefinition> keys_;
    DeliveryCount& count_;
    std::string out_name_, shown_out_, temporary_;
    std::optional<kfcopy::RemovedOnSignal> removed_on_signal_;
    mode_t mode_ = 0600;
    RowForm form_ = RowForm::jsonl;
    std::FILE* out_ = nullptr;
    std::optional<RecordRow> pending_;
    std::vector<RecordRow> continuations_;
    int write_error_ = 0;
};

std::int16_t open_through_tool(const char* name, std::int16_t writable) {
    return open_keyed_file(name, writable, 0);
}

// "the file and its backup are unchanged": what a failure leaves.
std::string unchanged(const std::string& backup_shown, bool backup_exists) {
    return backup_exists ? "; the file and " + backup_shown + " are unchanged" : "; the file is unchanged";
}

// A private directory for a trial copy, removed with what is in it when
// the trial ends: a dry run writes nothing beside the file.
class TrialDirectory {
public:
    explicit TrialDirectory(bool wanted) {
        if (!wanted) return;
        // Short and fixed, since the engine keeps names of at most 59
        // characters.
        std::string pattern = "/tmp/kfutil-trial.XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TrialDirectory() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    bool made() const { return !path_.empty(); }
    std::string beside() const { return path_ + "/trial.fil"; }

private:
    std::string path_;
};

// The salvage's findings on standard error, and its counts for the summary.
std::string report_salvage(const std::string& file, const kfcheck::Salvage& salvage) {
    for (const kfcheck::Gap& gap : salvage.gaps)
        fail(file, "bytes " + std::to_string(gap.start) + " to " + std::to_string(gap.resume - 1) +
                       " cannot be read: " + gap.what);
    for (const kfcheck::Problem& p : salvage.unreadable) fail(file, "at " + std::to_string(p.position) + ": " + p.what);
    for (const kfcheck::Problem& p : salvage.mended) fail(file, "at " + std::to_string(p.position) + ": " + p.what);
    int64_t walk = 0, index_only = 0, chain_only = 0;
    for (const kfcheck::FoundRecord& r : salvage.records) {
        if (r.by_walk) {
            ++walk;
        } else if (r.indexed_by != 0) {
            ++index_only;
        } else {
            ++chain_only;
        }
    }
    return std::to_string(walk) + " by the storage walk, " + std::to_string(index_only) + " only through an index, " +
           std::to_string(chain_only) + " only through a chain link";
}

bool salvage_found_damage(const kfcheck::Salvage& salvage) {
    return !salvage.gaps.empty() || !salvage.unreadable.empty() || !salvage.mended.empty();
}

}  // namespace

int run_rebuild(const RebuildOptions& options) {
    std::string file;
    if (const int status = readable_keyed_file(options.file, file)) return status;
    // OUT is named from where the user stands: opening the file may change
    // the working directory.
    const std::string refused_out =
        options.refused.empty() || options.dry_run ? std::string() : absolute_name(options.refused);

    kfcopy::Rebuild rebuild;
    // Held from the copy to the rename: another program's changes meanwhile
    // wait, then meet the new file (KF_E_REPLACED) instead of being lost.
    if (!rebuild.open_old(file.c_str(), open_through_tool, true))
        return fail(file, "cannot open", kfcopy::reason_text(rebuild.reason()), status_cant_read);
    const kf_handle_record& old_file = rebuild.old_file();
    // The engine's own name of the file: open_keyed_file may have opened a
    // long path from its directory. The new file goes beside it.
    const std::string path = old_file.path;
    const auto shown = [&](const std::string& name) {
        return kfcopy::directory_of(file) + name.substr(kfcopy::directory_of(path).size());
    };

    std::vector<kfcopy::KeyDefinition> keys = kfcopy::key_definitions(old_file);
    if (!options.keys.empty()) {
        std::string error;
        if (!parse_key_list(options.keys, keys, error)) return fail(file, "--keys: " + error, status_usage);
    }
    if (options.cluster >= static_cast<int>(keys.size()))
        return fail(file, "--cluster: there is no key " + std::to_string(options.cluster) + "; the " +
                              (options.keys.empty() ? "file's" : "new") + " keys are 0 to " +
                              std::to_string(keys.size() - 1) + "; nothing done",
                    status_usage);
    const std::string backup = kfcopy::backup_name(path);
    struct stat st;
    const bool backup_exists = lstat(backup.c_str(), &st) == 0;
    if (backup_exists && !options.replace_backup && !options.dry_run) {
        return fail(file, shown(backup) + " exists: nothing done; give --replace-backup to replace it",
                    status_cant_write);
    }

    // What the file holds by every route, counted against what the copy
    // delivers; with --salvage, what the copy takes.
    DeliveryCount count(path);
    if (options.salvage && !count.scanned())
        return fail(file, "cannot salvage: the header or the key table cannot be read", status_cant_read);

    RefusedRecords refused(file, keys, count);
    if (!refused_out.empty()) {
        struct stat old_mode;
        const mode_t mode = fstat(old_file.dos_handle, &old_mode) == 0 ? (old_mode.st_mode & 0666) & usual_file_mode()
                                                                      : 0600;
        if (const int status = refused.write_rows_to(refused_out, options.refused, mode)) return status;
    }

    const TrialDirectory trial(options.dry_run);
    if (options.dry_run && !trial.made())
        return fail(file, "cannot make a private directory for the trial copy", std::strerror(errno), status_cant_write);
    const std::vector<int16_t> list = kfcopy::definition_list(keys);
    if (!rebuild.create_new(static_cast<int16_t>(keys.size()), list.data(), options.dry_run ? trial.beside() : ""))
        return fail(file, "cannot create the new file" + unchanged(shown(backup), backup_exists),
                    kfcopy::reason_text(rebuild.reason()), status_cant_write);
    const std::string new_name = rebuild.new_name();
    const std::string new_shown = options.dry_run ? "for the trial" : shown(new_name);
    if (!options.dry_run) name_passed_over(rebuild.names_passed_over(), new_name);
    if (!rebuild.open_new())
        return fail(file, "cannot open the new file " + new_shown + unchanged(shown(backup), backup_exists),
                    kfcopy::reason_text(rebuild.reason()), status_cant_write);

    std::vector<uint8_t> buffer(kfcopy::record_buffer_size);
    const kfcopy::CopyOptions copy_options{.keep_locks = true};
    const kfcopy::CopyResult copied = options.salvage
                                          ? rebuild.copy_salvaged(count.salvage(), count.bytes(), refused, copy_options)
                                          : rebuild.copy(buffer, refused, copy_options);
    // Asked only once the walk has stopped at a block: a torn tail reaches
    // to the end of the file, so nothing after it goes uncopied.
    std::optional<int64_t> torn_bytes;
    if (copied.end == kfcopy::CopyEnd::failed && copied.error == KF_E_READ && copied.unread_block >= 0) {
        torn_bytes = kfcheck::torn_tail_bytes(path, copied.unread_block);
    }
    if (copied.end == kfcopy::CopyEnd::stopped) {
        return fail(file, "the refused records cannot be written" + unchanged(shown(backup), backup_exists),
                    std::strerror(refused.write_error() ? refused.write_error() : EIO), status_cant_write);
    }
    const std::string word = options.dry_run ? "kept" : "copied";
    if (!copied.whole() && !torn_bytes) {
        const bool reading = copied.error == KF_E_READ;
        const std::string where = copied.unread_block >= 0 ? " from " + std::to_string(copied.unread_block) : "";
        const int status = fail(file,
                                (reading ? "cannot read on" + where : "cannot write the new file " + new_shown) +
                                    unchanged(shown(backup), backup_exists) + ", the new file removed",
                                kfcopy::reason_text(rebuild.reason()), reading ? status_cant_read : status_cant_write);
        if (reading) count.name_missing(file, word);
        if (options.dry_run)
            std::printf("%s: a rebuild would stop there and keep nothing; nothing was written\n", file.c_str());
        return status;
    }

    // Every record the file holds was copied, refused or dropped with a
    // torn tail; anything else missing stops the replacement.
    const int64_t missing = count.name_missing(file, word);
    std::string salvage_counts;
    if (options.salvage) salvage_counts = report_salvage(file, count.salvage());
    std::string kept = count_of(copied.records_copied, "record") + " and " +
                       count_of(copied.continuations_copied, "continuation record");
    if (options.salvage) kept += " (" + salvage_counts + ")";
    std::string others;
    if (copied.records_refused > 0) {
        others += "; " + count_of(copied.records_refused, "record") + " refused for a duplicate key";
        if (copied.continuations_dropped > 0)
            others += " and " + count_of(copied.continuations_dropped, "continuation record") + " with them";
        others += refused.writing_rows() ? ", written to " + refused.shown_out()
                  : options.dry_run && !options.refused.empty() ? ", to be written to " + options.refused
                                                                 : ", named above";
    }
    if (torn_bytes) {
        fail(file, std::string(options.dry_run ? "would drop " : "dropped ") + count_of(*torn_bytes, "byte") +
                       " from " + std::to_string(copied.unread_block) + " on: a block cut short by the end of the file",
             status_problems);
        others += "; the last " + count_of(*torn_bytes, "byte") + " dropped";
    }
    const bool all_kept = copied.records_refused == 0 && !torn_bytes && missing == 0 &&
                          !(options.salvage && salvage_found_damage(count.salvage()));
    if (options.dry_run) {
        std::printf("%s: a rebuild would keep %s%s%s; nothing was written\n", file.c_str(), kept.c_str(),
                    others.c_str(), missing > 0 ? ", and would stop, since records would be lost" : "");
        return all_kept ? status_ok : status_problems;
    }
    if (missing > 0) {
        return fail(file, "not rebuilt: the new file would lack " + count_of(missing, "record") +
                              " the file holds" + unchanged(shown(backup), backup_exists) + ", the new file removed; "
                              "kfutil rebuild --salvage keeps every record it can read");
    }

    if (!rebuild.finish())
        return fail(file,
                    "the new file " + shown(new_name) + " could not be written to disk" +
                        unchanged(shown(backup), backup_exists) + ", the new file removed",
                    kfcopy::reason_text(rebuild.reason()), status_cant_write);
    if (options.cluster >= 0) {
        const kfcopy::ClusterResult laid_out = kfcopy::cluster_file(new_name, options.cluster);
        if (!laid_out.ok) {
            unlink(new_name.c_str());
            const std::string what = "cannot lay out the new file in the order of key " +
                                     std::to_string(options.cluster) + ": " + laid_out.error +
                                     unchanged(shown(backup), backup_exists) + ", the new file removed";
            return laid_out.system_error ? fail(file, what, std::strerror(laid_out.system_error), status_cant_write)
                                         : fail(file, what, status_cant_write);
        }
        others += "; laid out in the order of key " + std::to_string(options.cluster);
    }
    if (const int status = refused.finish()) {
        unlink(new_name.c_str());
        return status;
    }

    const kfcopy::ReplaceResult replaced =
        kfcopy::replace_with_backup(path, new_name, kfcopy::system_file_calls(),
                                    options.replace_backup ? kfcopy::OldBackup::replace : kfcopy::OldBackup::keep);
    rebuild.release_old();
    if (!replaced.ok()) {
        std::string what;
        switch (replaced.failed) {
            case kfcopy::ReplaceStep::backup_is_the_file:
                what = "cannot keep the old file as " + shown(replaced.backup) + ", its own name";
                break;
            case kfcopy::ReplaceStep::backup_exists:
                what = shown(replaced.backup) + " appeared meanwhile and is kept";
                break;
            case kfcopy::ReplaceStep::remove_old_backup:
                what = "cannot remove the old backup " + shown(replaced.backup);
                break;
            case kfcopy::ReplaceStep::old_to_backup:
                what = "cannot rename it to " + shown(replaced.backup);
                break;
            default:
                what = "cannot rename the new file to it";
                if (!replaced.old_file_restored) what += "; the old file is now " + shown(replaced.backup);
                break;
        }
        return fail(file, what + "; the rebuilt file is " + shown(new_name), std::strerror(replaced.error),
                    status_cant_write);
    }

    // What was copied, and what was not with where it is.
    std::printf("%s: %s with %s%s; the old file is kept as %s\n", file.c_str(),
                options.salvage ? "salvaged" : "rebuilt", kept.c_str(), others.c_str(),
                shown(replaced.backup).c_str());
    return all_kept ? status_ok : status_problems;
}

Command add_rebuild_command(CLI::App& program) {
    auto options = std::make_shared<RebuildOptions>();
    CLI::App* app = program.add_subcommand(
        "rebuild", "Build a keyed file anew, under its own keys or new ones, keeping the old one as FILE.bak");
    app->add_option("FILE", options->file, "the keyed file")->required();
    app->add_option("--keys", options->keys,
                    "new keys, key 0 first: TYPE:LENGTH@START[+LENGTH@START...],... (default: the file's own)");
    app->add_option("--refused", options->refused,
                    "write the records a new key refuses, with their continuations, into this new file, "
                    "in the form kfutil export writes (CSV for a .csv name, else JSON Lines), "
                    "instead of naming them on standard error");
    app->add_flag("--replace-backup", options->replace_backup,
                  "replace an existing FILE.bak (without it, an existing backup stops the rebuild)");
    app->add_flag("--salvage", options->salvage,
                  "take every record a damaged file still holds, by the storage walk, every index and every chain "
                  "(as kfutil salvage does), instead of the engine's walk");
    app->add_flag("--dry-run", options->dry_run,
                  "say what a rebuild would keep, refuse and drop, and write nothing");
    app->add_option("--cluster", options->cluster,
                    "lay the new file out for reading in this key's order: trie nodes first, then the records "
                    "in key order, each chain's continuations behind its head")
        ->check(CLI::NonNegativeNumber);
    return {app, [options] { return run_rebuild(*options); }};
}

}  // namespace kfutil
