// new_file.cpp - the last steps of building a new file: sync, permissions,
// a rename that replaces nothing, the directory synced.
#include "new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstring>

#include "kfcopy/replace_file.h"

namespace kfutil {

namespace {

int sync_path(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    const int result = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return result;
}

// rename without replacing, as the rebuild's backup is made; the errno, or 0.
int rename_no_replace(const std::string& from, const std::string& to) {
    return kfcopy::system_file_calls().rename_no_replace(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

mode_t usual_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string temporary_name_beside(const std::string& target) {
    const std::string directory = kfcopy::directory_of(target);
    struct stat st;
    for (int n = 1;; ++n) {
        const std::string name = directory + "kfutil" + std::to_string(n) + ".tmp";
        if (lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
    }
}

int publish_new_file(const std::string& temporary, const std::string& target, mode_t mode) {
    if (const int e = sync_path(temporary, O_RDONLY)) return e;
    if (chmod(temporary.c_str(), mode) != 0) return errno;
    if (const int e = rename_no_replace(temporary, target)) return e;
    const std::string directory = kfcopy::directory_of(target);
    sync_path(directory.empty() ? "." : directory, O_RDONLY | O_DIRECTORY);
    return 0;
}

}  // namespace kfutil
