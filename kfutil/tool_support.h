// tool_support.h - what kfutil's subcommands share: the file-name rule,
// opening a file through the engine, and error messages that name the file.
#ifndef ORVANEL_KFUTIL_TOOL_SUPPORT_H
#define ORVANEL_KFUTIL_TOOL_SUPPORT_H

#include <cstdint>
#include <string>

namespace kfutil {

// The engine's default-extension rule: a name without any dot gets ".fil".
std::string keyed_file_name(const std::string& name);

// Prints "kfutil: FILE: what" on standard error and returns exit status 1.
int fail(const std::string& file, const std::string& what);

// "1 record", "2 records": a count with its noun.
std::string count_of(long long n, const std::string& noun);

// The text of an engine error code, for messages.
std::string engine_error_text(int16_t code);

// Opens a keyed file through the engine, the extension rule applied first.
// The engine keeps names of at most 59 characters, so a longer path is
// opened from its own directory, which becomes the working directory.
// Returns the file handle, or 0 with kf_error set.
int16_t open_keyed_file(const std::string& path, int16_t writable, int16_t key_number);

}  // namespace kfutil

#endif
