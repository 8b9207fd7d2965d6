// replace_file.h - the new keyed file beside the old one, and the renames
// that put it in the old one's place, keeping the old file as a backup.
//
// The new file is made under a temporary name in the old file's own
// directory, so that the final renames stay on one file system. Every step
// of the replacement is checked, and a failed step leaves the old data under
// its own name and the new file under its temporary name. Touches only the
// files it is given; the renames go through a seam that tests can fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kfcopy {

// The directory part of a file name with its final "/", or "" for a name
// in the current directory.
std::string directory_of(std::string_view file_name);

// The backup name: the extension of the name's last component (from its
// last "." on) replaced by ".bak", or ".bak" appended when it has none.
std::string backup_name(std::string_view file_name);

struct TemporaryFile {
    bool made = false;
    std::string name;        // the name it was made under
    std::int16_t error = 0;  // kf_error of the last kf_create when none was made
    int system_error = 0;    // errno of that kf_create, when the system refused the file
    // The names passed over because something held them: most often the
    // partial copy of a run that was killed, for the caller to name.
    std::vector<std::string> passed_over;
};

// Makes a new, empty keyed file with kf_create under the first free name
// "TMPn.$$$" (n = 1, 2, ...) in the directory of `beside`. It is created
// for its owner alone (read and write, mode 0600), so that it is never more
// open than the old file while it is filled: kf_create makes files with
// every bit the umask lets through, so the umask is narrowed to 077 around
// the call (the process's umask is shared by its threads: for that instant
// they too create files for their owner alone, never more openly). A name
// that exists in any form is passed over; refused definitions, or any other
// failure, end the attempt with nothing left behind.
TemporaryFile create_temporary_file(std::string_view beside, std::int16_t prefix_flag, std::int16_t key_count,
                                    const std::int16_t* key_list);

// The names of the form "TMPn.$$$" in the directory of `beside`, in the
// order of n: the copies of rebuilds, imports or rekeys still at work, or
// left by runs that were killed before they could remove them.
std::vector<std::string> temporary_files_beside(std::string_view beside);

// The old file's owner and group for the new file where the system allows
// it (a user may give a file only a group of their own), and its permission
// bits, less the group's when the new file's group is another one. A
// failure here leaves the new file open to its owner alone, nothing worse.
void give_old_files_access(const std::string& file_name, const std::string& new_file);

// Makes the renames in the file's directory durable; a failure cannot undo
// renames that are done, so it is not reported.
void sync_directory(const std::string& file_name);

// The file-system calls of the replacement: POSIX unlink and rename (unlink
// never removes a directory), and a rename that fails with EEXIST rather
// than replace a file. Tests put in calls that fail.
struct FileCalls {
    int (*remove)(const char* name);
    int (*rename)(const char* from, const char* to);
    int (*rename_no_replace)(const char* from, const char* to);
};
const FileCalls& system_file_calls();

enum class ReplaceStep : std::uint8_t {
    none,               // all done
    backup_is_the_file, // the backup name names the old file itself: nothing done
    backup_exists,      // a backup exists and was not to be replaced: nothing done
    remove_old_backup,  // an old backup could not be removed: nothing done
    old_to_backup,      // the old file could not take the backup name: it is still under its name
    new_to_old,         // the new file could not take the old name: see old_file_restored
};

struct ReplaceResult {
    ReplaceStep failed = ReplaceStep::none;
    int error = 0;                  // errno of the failed step
    std::string backup;             // the backup name
    // After a failed new_to_old: true when the backup was moved back, so
    // the old file is under its own name again; false leaves it under the
    // backup name.
    bool old_file_restored = false;
    bool ok() const { return failed == ReplaceStep::none; }
};

enum class OldBackup : std::uint8_t {
    replace,  // an existing backup is removed first
    keep,     // an existing backup stops the replacement (backup_exists)
};

// Gives the new file the old one's owner and group where the system lets it
// and the old one's permission bits (without the group's when the group
// could not be given), removes an old backup when asked to, renames the old
// file to the backup name and the new file to the old file's name, checking
// each step; then makes the renames durable. On any failure the new file
// keeps its temporary name.
ReplaceResult replace_with_backup(const std::string& file_name, const std::string& new_file,
                                  const FileCalls& calls = system_file_calls(),
                                  OldBackup old_backup = OldBackup::replace);

}  // namespace kfcopy
