// cmd_rebuild.cpp - `kfutil rebuild FILE`: the file built anew under its own
// keys, as rekey builds it under new ones (kfcopy), for instance after a
// crash left its index incomplete. Every record the new file refuses is
// named on standard error; the new file then takes the old one's place and
// the old one is kept as FILE.bak. Lock marks are kept.
//
// A crash inside an append can leave the file's last block cut short by the
// end of the file. Such a torn tail is the one damage the copy's walk cannot
// read past that still lets it keep what it read: the records before it are
// all copied, and the torn bytes, never a whole record of a returned call,
// are dropped and named. Any other block the walk cannot read ends the
// rebuild with the file unchanged.
//
// Exit status 0 when the file was rebuilt with every record, 1 when records
// were refused or a torn tail was dropped (the file is still replaced) or
// the rebuild failed (the file is left as it was).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "kfcopy/copy_records.h"
#include "kfcopy/key_definitions.h"
#include "kfcopy/replace_file.h"
#include "kf.h"
#include "text_escape.h"
#include "tool_support.h"
#include "torn_tail.h"

namespace kfutil {

namespace {

constexpr size_t most_bytes_named = 60;

class ReportRefusals : public kfcopy::CopyObserver {
public:
    explicit ReportRefusals(const std::string& file) : file_(file) {}

    bool record_refused(const kfcopy::RefusedRecord& record) override {
        const int key = record.error - KF_E_ADD_DUPLICATE;
        const std::string why = "key " + std::to_string(key) + " is already held by another record";
        fail(file_, std::string("record") + " at " +
                        std::to_string(record.position) + " not copied: " + why + ": \"" +
                        kfcheck::escaped_text(kfcheck::without_trailing_zeros(record.data), most_bytes_named) + "\"");
        return true;
    }

private:
    const std::string& file_;
};

int run_rebuild(const std::string& argument) {
    const std::string file = keyed_file_name(argument);
    const int16_t old_handle = open_keyed_file(file, 0, 0);
    if (old_handle == 0) return fail(file, "cannot open: " + engine_error_text(kf_error));
    // No other program may change the file from the copy until the new one
    // is in its place: their changes wait, and then meet the new file.
    if (!kf_hold_file(old_handle)) {
        const std::string why = engine_error_text(kf_error);
        kf_close(old_handle);
        return fail(file, "cannot hold the file against changes: " + why);
    }
    const kf_handle_record& old_file = *handle_table[old_handle - 1];
    // The engine's own name of the file: open_keyed_file may have opened a
    // long path from its directory. The new file goes beside it.
    const std::string path = old_file.path;
    const auto shown = [&](const std::string& name) {
        return kfcopy::directory_of(file) + name.substr(kfcopy::directory_of(path).size());
    };

    const std::vector<int16_t> keys = kfcopy::definition_list(kfcopy::key_definitions(old_file));
    const kfcopy::TemporaryFile made =
        kfcopy::create_temporary_file(path, old_file.prefix_length, old_file.key_count, keys.data());
    if (!made.made) {
        kf_close(old_handle);
        return fail(file, "cannot create the new file: " + engine_error_text(made.error));
    }
    const int16_t new_handle = kf_open(made.name.c_str(), 1, 0);
    if (new_handle == 0) {
        const std::string why = engine_error_text(kf_error);
        unlink(made.name.c_str());
        kf_close(old_handle);
        return fail(file, "cannot open the new file: " + why + "; the file is unchanged");
    }

    ReportRefusals report(file);
    std::vector<uint8_t> buffer(kfcopy::record_buffer_size);
    const kfcopy::CopyResult copied =
        kfcopy::copy_records(old_handle, new_handle, buffer, report, kfcopy::CopyOptions{.keep_locks = true});
    // Asked only once the walk has stopped at a block: a torn tail reaches
    // to the end of the file, so nothing after it goes uncopied.
    std::optional<int64_t> torn_bytes;
    if (copied.end == kfcopy::CopyEnd::failed && copied.error == KF_E_READ && copied.unread_block >= 0) {
        torn_bytes = kfcheck::torn_tail_bytes(path, copied.unread_block);
    }
    const bool kept = copied.whole() || torn_bytes.has_value();
    const bool durable = kept && kf_commit(new_handle);
    const int16_t sync_error = kf_error;
    kf_close(new_handle);
    if (!kept || !durable) {
        kf_close(old_handle);
        unlink(made.name.c_str());
        if (!kept) return fail(file, "cannot read on: " + engine_error_text(copied.error) + "; the file is unchanged");
        return fail(file, "the new file could not be written to disk: " + engine_error_text(sync_error) +
                              "; the file is unchanged");
    }

    const kfcopy::ReplaceResult replaced = kfcopy::replace_with_backup(path, made.name);
    kf_release_file(old_handle);
    kf_close(old_handle);
    if (!replaced.ok()) {
        std::string what;
        switch (replaced.failed) {
            case kfcopy::ReplaceStep::backup_is_the_file:
                what = "cannot keep the old file as " + shown(replaced.backup) + ", its own name";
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
        return fail(file, what + ": " + std::strerror(replaced.error) + "; the rebuilt file is " + shown(made.name));
    }
    std::string refused;
    if (copied.records_refused > 0) refused = "; " + count_of(copied.records_refused, "record") + " not copied";
    if (torn_bytes) {
        fail(file, "dropped " + count_of(*torn_bytes, "byte") + " from " + std::to_string(copied.unread_block) +
                       " on: a block cut short by the end of the file");
        refused += "; the last " + count_of(*torn_bytes, "byte") + " dropped";
    }
    std::printf("%s: rebuilt with %s and %s%s; the old file is kept as %s\n", file.c_str(),
                count_of(copied.records_copied, "record").c_str(),
                count_of(copied.continuations_copied, "continuation record").c_str(), refused.c_str(),
                shown(replaced.backup).c_str());
    return copied.records_refused == 0 && !torn_bytes ? 0 : 1;
}

}  // namespace

Command add_rebuild_command(CLI::App& program) {
    auto file = std::make_shared<std::string>();
    CLI::App* app = program.add_subcommand(
        "rebuild", "Build a keyed file anew under its own keys, keeping the old one as FILE.bak");
    app->add_option("FILE", *file, "the keyed file")->required();
    return {app, [file] { return run_rebuild(*file); }};
}

}  // namespace kfutil
