// tool_support.h - what kfutil's subcommands share: the file-name rule, the
// exit statuses, opening a file through the engine, and error messages in
// one form: "kfutil: FILE: what is wrong: reason", the reason being the
// system's strerror text where the system refused, and the engine's code
// and kf_strerror text where the engine did.
#ifndef ORVANEL_KFUTIL_TOOL_SUPPORT_H
#define ORVANEL_KFUTIL_TOOL_SUPPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kfutil {

// kfutil's exit statuses, the same for every subcommand.
enum Status : int {
    status_ok = 0,        // done, nothing wrong found
    status_problems = 1,  // check found faults; records refused or dropped
    status_usage = 2,     // the command line cannot be read
    status_cant_read = 3, // a file cannot be opened or read, or is no keyed file
    status_cant_write = 4 // an output (a new file, standard output) cannot be written
};

// The engine's default-extension rule: a name without any dot gets ".fil".
std::string keyed_file_name(const std::string& name);

// Prints "kfutil: FILE: what" on standard error and returns `status`
// (status_problems when none is given).
int fail(const std::string& file, const std::string& what, int status = status_problems);

// The same with a reason: "kfutil: FILE: what: reason".
int fail(const std::string& file, const std::string& what, const std::string& reason, int status);

// "1 record", "2 records": a count with its noun.
std::string count_of(long long n, const std::string& noun);

// The text of an engine error code, for messages: "error 2,
// KF_E_CANT_OPEN: file cannot be opened".
std::string engine_error_text(int16_t code);

// Why a file could not be made at `target` with the engine's `code`: the
// system's reason first when the directory refuses new files ("Permission
// denied - error 10, KF_E_ACCESS: ..."), as rebuild names its reasons.
std::string creation_failure_text(const std::string& target, int16_t code);

// Why the system will not let FILE be read, the name taken as given (the
// extension rule not applied): "Is a directory", "No such file or
// directory", ...; nothing when it opens for reading.
std::optional<std::string> unreadable_reason(const std::string& file);

// The name of the keyed file the user named, in `name`, and 0 when it can be
// read; otherwise the exit status of the message printed. A directory is
// named as given ("adir/" is a directory, whatever "adir/.fil" would be),
// any other name with the extension rule applied.
int readable_keyed_file(const std::string& given, std::string& name);

// Opens a keyed file through the engine, the extension rule applied first.
// The engine keeps names of at most 59 characters, so a longer path is
// opened from its own directory, which becomes the working directory.
// Returns the file handle, or 0 with kf_error set.
int16_t open_keyed_file(const std::string& path, int16_t writable, int16_t key_number);

// A keyed file opened for a subcommand, or the exit status of the message
// already printed: the file as the user named it (a directory or a missing
// file named with the system's reason, the engine's reason otherwise), and
// key `key_number` made current when the file has it ("the file has 2
// keys, 0 to 1" otherwise).
struct OpenedFile {
    int16_t handle = 0;  // 0 when it failed; then status says how
    int status = status_ok;
    std::string name;    // as kfutil names it in messages: the extension rule applied
};
OpenedFile open_for_tool(const std::string& given, int16_t writable, int key_number);

// Names on standard error each temporary file a new one was made beside
// ("kfutil: TMP1.$$$: passed over: ..."): most often the partial copy of a
// run that was killed, which nothing else would ever mention.
void name_passed_over(const std::vector<std::string>& names, const std::string& new_name);

// Makes the names of files that a subcommand opens besides its keyed file
// independent of the working directory, which open_keyed_file may change.
std::string absolute_name(const std::string& name);

// Flushes standard output and reports a write that failed (a full disk, a
// closed pipe): status_cant_write after the message, else `status`.
int finish_output(int status);

}  // namespace kfutil

#endif
