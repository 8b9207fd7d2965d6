/*
 * other_user.cpp - becoming nobody in a child, and copies of programs that
 * nobody can run.
 */
#include "other_user.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

bool become_other_user() {
    if (geteuid() != 0) return false;
    // The user id changes last: once setuid has given up root, setgroups and setgid would be
    // refused.
    return setgroups(0, nullptr) == 0 && setgid(other_user_id) == 0 && setuid(other_user_id) == 0;
}

std::string reachable_copy(const std::string &program, const std::string &directory) {
    const std::filesystem::path copy = std::filesystem::path(directory) / std::filesystem::path(program).filename();
    std::error_code failed;
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, failed);
    // chmod ignores the umask and replaces the mode bits copied from the source, so another user
    // can read and run the copy.
    if (failed || chmod(copy.c_str(), 0755) != 0) return "";
    return copy.string();
}
