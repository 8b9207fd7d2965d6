// tool_support.cpp - file names, engine opening, messages and exit statuses
// of kfutil.
#include "tool_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "kf.h"
#include "kfcopy/rebuild.h"
#include "kfcopy/replace_file.h"

namespace kfutil {

namespace {
constexpr size_t engine_name_limit = 59;
}

// The dot is looked for in the whole path, not just its last part: "busy" becomes "busy.fil", but
// "a.b/busy" stays as it is.
std::string keyed_file_name(const std::string& name) {
    return name.find('.') == std::string::npos ? name + ".fil" : name;
}

int fail(const std::string& file, const std::string& what, int status) {
    std::fprintf(stderr, "kfutil: %s: %s\n", file.c_str(), what.c_str());
    return status;
}

int fail(const std::string& file, const std::string& what, const std::string& reason, int status) {
    return fail(file, what + ": " + reason, status);
}

void name_passed_over(const std::vector<std::string>& names, const std::string& new_name) {
    for (const std::string& name : names) {
        fail(name, "passed over: a file of that name is there (the unfinished copy of a run that was stopped, or "
                   "of one still at work); the new file is " + new_name);
    }
}

// Zero takes the plural too ("0 keys"); the noun must be one that forms its plural with a plain
// "s".
std::string count_of(long long n, const std::string& noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string engine_error_text(int16_t code) { return kfcopy::reason_text({code, 0}); }

// Making a file needs both write and search permission on its directory, so both are probed after
// the failure. When the probe succeeds, the system error is 0 and only the engine's code is left
// to explain it.
std::string creation_failure_text(const std::string& target, int16_t code) {
    const std::string directory = kfcopy::directory_of(target);
    const int system_error = access(directory.empty() ? "." : directory.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
    return kfcopy::reason_text({code, system_error});
}

// A directory needs its own test because opening one read-only succeeds. The trial open catches
// what stat cannot, such as a file without read permission.
std::optional<std::string> unreadable_reason(const std::string& file) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    close(fd);
    return std::nullopt;
}

int16_t open_keyed_file(const std::string& path, int16_t writable, int16_t key_number) {
    const std::string name = keyed_file_name(path);
    // Measured after the extension is added: a 56-character path without a dot grows to 60 and
    // takes the longer way below.
    if (name.size() <= engine_name_limit) return kf_open(name.c_str(), writable, key_number);
    const std::filesystem::path p(name);
    if (p.has_parent_path() && chdir(p.parent_path().c_str()) != 0) {
        // The engine is not called on this path, so its error variable is set here for callers
        // that report kf_error after a 0.
        kf_error = KF_E_CANT_OPEN;
        return 0;
    }
    // "./" keeps a dot in the name, so the engine appends no extension to a
    // file whose extension rule was decided by its directory's name.
    return kf_open(("./" + p.filename().string()).c_str(), writable, key_number);
}

int readable_keyed_file(const std::string& given, std::string& name) {
    struct stat st;
    name = stat(given.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? given : keyed_file_name(given);
    if (const auto why = unreadable_reason(name)) return fail(name, "cannot open", *why, status_cant_read);
    return status_ok;
}

OpenedFile open_for_tool(const std::string& given, int16_t writable, int key_number) {
    OpenedFile opened;
    if ((opened.status = readable_keyed_file(given, opened.name)) != status_ok) return opened;
    const int16_t handle = open_keyed_file(given, writable, 0);
    if (handle == 0) {
        opened.status = fail(opened.name, "cannot open", engine_error_text(kf_error), status_cant_read);
        return opened;
    }
    // Handles count from 1 and the table from 0. The key count is known only once the file is
    // open, hence the opening with key 0 first.
    const int keys = handle_table[handle - 1]->key_count;
    // The range test must precede the cast: 65536 narrowed to int16_t would be 0 and quietly
    // select key 0.
    if (key_number < 0 || key_number >= keys || kf_select_key(handle, static_cast<int16_t>(key_number)) == 0) {
        kf_close(handle);
        opened.status = fail(opened.name,
                             "there is no key " + std::to_string(key_number) + ": the file has " +
                                 count_of(keys, "key") + (keys == 1 ? ", key 0" : ", 0 to " + std::to_string(keys - 1)),
                             status_usage);
        return opened;
    }
    opened.handle = handle;
    return opened;
}

std::string absolute_name(const std::string& name) {
    // On an error the path comes back empty and the name is returned as given.
    std::error_code ignored;
    const std::filesystem::path full = std::filesystem::absolute(name, ignored);
    return full.empty() ? name : full.string();
}

int finish_output(int status) {
    const bool flushed = std::fflush(stdout) == 0;
    // errno is saved before another call can change it. A flush can succeed although an earlier
    // write failed; ferror still shows that, but errno no longer belongs to it, so EIO is
    // reported.
    const int error = errno;
    if (flushed && std::ferror(stdout) == 0) return status;
    return fail("standard output", "cannot write", std::strerror(flushed ? EIO : error), status_cant_write);
}

}  // namespace kfutil
