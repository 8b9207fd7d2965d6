// replace_file.cpp - the temporary file beside the old one, the backup name,
// and the checked renames of the replacement.
#include "replace_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "kf.h"

namespace kfcopy {

namespace {

// Four digits at most, which temporary_files_beside() relies on: TMP9999.$$$ has 11 characters,
// the longest name it accepts.
constexpr int most_temporary_names = 9999;

bool exists(const std::string& name) {
    struct stat st;
    // lstat, so a symbolic link counts as a taken name even when its target is missing.
    return lstat(name.c_str(), &st) == 0;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // Compares device and inode, so two spellings or links of one file match; a missing file
    // matches nothing.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int unlink_file(const char* name) { return unlink(name); }
int rename_file(const char* from, const char* to) { return rename(from, to); }
int rename_file_no_replace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a second link is made only where no
    // name is, just as exclusively.
    if (link(from, to) != 0) return -1;
    // The file has both names for a moment. If the old one cannot be removed, the new one is taken
    // back, and errno keeps the first failure rather than that of the clean-up.
    if (unlink(from) != 0) {
        const int error = errno;
        unlink(to);
        errno = error;
        return -1;
    }
    return 0;
}

}  // namespace

// Asks for the renames in the directory to reach the disk, not just the file's contents. A failure
// is not reported, since the renames themselves have been done.
void sync_directory(const std::string& file_name) {
    const std::string directory = directory_of(file_name);
    const int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

// Owner and group come before the mode, because chown may clear the set-id bits. When the owner
// cannot be given, the group alone is tried.
void give_old_files_access(const std::string& file_name, const std::string& new_file) {
    struct stat old_file, made;
    if (stat(file_name.c_str(), &old_file) != 0) return;
    if (chown(new_file.c_str(), old_file.st_uid, old_file.st_gid) != 0)
        (void)chown(new_file.c_str(), static_cast<uid_t>(-1), old_file.st_gid);
    if (stat(new_file.c_str(), &made) != 0) return;
    mode_t mode = old_file.st_mode & 07777;
    // Without the old group, the group bits would grant access to a different set of users, so
    // they are dropped: 0664 becomes 0604.
    if (made.st_gid != old_file.st_gid) mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
    (void)chmod(new_file.c_str(), mode);
}

// Keeps the slash, so a name can be appended directly: "data/A.fil" gives "data/", "A.fil" gives
// an empty string, which callers that open the directory turn into ".".
std::string directory_of(std::string_view file_name) {
    const std::size_t slash = file_name.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(file_name.substr(0, slash + 1));
}

std::string backup_name(std::string_view file_name) {
    const std::size_t slash = file_name.rfind('/');
    const std::size_t component = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = file_name.rfind('.');
    // A dot counts only in the last component: "data.d/ACCOUNTS" becomes "data.d/ACCOUNTS.bak",
    // while "ACCOUNTS.fil" becomes "ACCOUNTS.bak".
    const std::size_t stem_end = dot != std::string_view::npos && dot >= component ? dot : file_name.size();
    return std::string(file_name.substr(0, stem_end)) + ".bak";
}

TemporaryFile create_temporary_file(std::string_view beside, std::int16_t prefix_flag, std::int16_t key_count,
                                    const std::int16_t* key_list) {
    TemporaryFile made;
    const std::string directory = directory_of(beside);
    for (int n = 1; n <= most_temporary_names; ++n) {
        const std::string name = directory + "TMP" + std::to_string(n) + ".$$$";
        // The new file starts out closed to group and others, until give_old_files_access() sets
        // its mode. The mask belongs to the whole process, so it is put back right after the
        // create.
        const mode_t users_mask = umask(S_IRWXG | S_IRWXO);
        errno = 0;
        const std::int16_t created = kf_create(name.c_str(), prefix_flag, key_count, key_list);
        const int error = errno;
        umask(users_mask);
        if (created) {
            made.made = true;
            made.name = name;
            return made;
        }
        // Stays set from the last name passed over even when a later one succeeds, so callers test
        // `made` first.
        made.error = kf_error;
        made.system_error = kf_error == KF_E_ACCESS || kf_error == KF_E_TOO_MANY_FILES || kf_error == KF_E_WRITE ? error : 0;
        // The engine says "exists" only for a file it could open; a
        // directory or a file it may not open of that name refuses the
        // create as well, and is passed over the same way.
        if (kf_error != KF_E_EXISTS && !(kf_error == KF_E_ACCESS && exists(name))) return made;
        made.passed_over.push_back(name);
    }
    // Every name was taken: `made` is false and the error is that of the last name.
    return made;
}

std::vector<std::string> temporary_files_beside(std::string_view beside) {
    const std::string directory = directory_of(beside);
    std::vector<std::pair<int, std::string>> found;
    std::error_code unreadable;
    for (const auto& entry : std::filesystem::directory_iterator(directory.empty() ? "." : directory, unreadable)) {
        const std::string name = entry.path().filename().string();
        // "TMP" and ".$$$" take 7 characters, so 8 to 11 leave one to four digits, which std::stoi
        // below can always hold.
        if (name.size() < 8 || name.size() > 11 || !name.starts_with("TMP") || !name.ends_with(".$$$")) continue;
        const std::string digits = name.substr(3, name.size() - 7);
        if (digits[0] == '0' || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        found.emplace_back(std::stoi(digits), directory + name);
    }
    // Sorted by number, so TMP2.$$$ comes before TMP10.$$$.
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [n, name] : found) names.push_back(std::move(name));
    return names;
}

const FileCalls& system_file_calls() {
    static const FileCalls calls{unlink_file, rename_file, rename_file_no_replace};
    return calls;
}

// Moves the old file to the backup name, then the new file to the old name. Between the two
// renames no file has the old name; if the second fails, the first is undone and old_file_restored
// tells whether that worked.
ReplaceResult replace_with_backup(const std::string& file_name, const std::string& new_file, const FileCalls& calls,
                                  OldBackup old_backup) {
    ReplaceResult result;
    result.backup = backup_name(file_name);
    // Reads errno, so it must be called directly after the failing call; the checks that fail
    // without one set errno themselves.
    const auto failed = [&result](ReplaceStep step) {
        result.failed = step;
        result.error = errno;
        return result;
    };
    // A file named like a backup (ACCOUNTS.bak) would be removed as its own
    // old backup.
    if (same_file(result.backup, file_name)) {
        errno = EEXIST;
        return failed(ReplaceStep::backup_is_the_file);
    }
    if (old_backup == OldBackup::keep && exists(result.backup)) {
        errno = EEXIST;
        return failed(ReplaceStep::backup_exists);
    }
    // Done before the renames, so the new file already has its access when it appears under the
    // old name.
    give_old_files_access(file_name, new_file);
    if (old_backup == OldBackup::replace) {
        // ENOENT means the old backup went away after the look, which serves as well as removing
        // it.
        if (exists(result.backup) && calls.remove(result.backup.c_str()) != 0 && errno != ENOENT)
            return failed(ReplaceStep::remove_old_backup);
        if (calls.rename(file_name.c_str(), result.backup.c_str()) != 0) return failed(ReplaceStep::old_to_backup);
    } else if (calls.rename_no_replace(file_name.c_str(), result.backup.c_str()) != 0) {
        // A backup that appeared since the look above is kept all the same.
        return failed(errno == EEXIST ? ReplaceStep::backup_exists : ReplaceStep::old_to_backup);
    }
    if (calls.rename(new_file.c_str(), file_name.c_str()) != 0) {
        failed(ReplaceStep::new_to_old);
        const int error = result.error;
        result.old_file_restored = calls.rename(result.backup.c_str(), file_name.c_str()) == 0;
        result.error = error;
        return result;
    }
    sync_directory(file_name);
    return result;
}

}  // namespace kfcopy
