// page_file.cpp - the page file's place, its opening, and reads that refuse
// records the viewer's buffers cannot hold.
#include "viewer/page_file.h"

#include "kf.h"
#include "viewer/page_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#ifndef ORVANEL_DATA_FROM_BIN
#define ORVANEL_DATA_FROM_BIN "../share/orvanel"
#endif

namespace viewer {

namespace {

// The engine keeps the name a file was opened under in 59 characters.
constexpr std::size_t longest_engine_name = sizeof(kf_handle_record::path) - 1;

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Opens `directory`/`file` read-only with key 0 current. A path too long for
// the engine is reached through a descriptor of its directory, whose name
// under /proc/self/fd is short; the descriptor is not needed once the file
// is open.
std::int16_t open_in_directory(const std::string& directory, const std::string& file) {
    const std::string path = directory + "/" + file;
    if (path.size() <= longest_engine_name) return kf_open(path.c_str(), 0, 0);
    const int directory_fd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd < 0) return kf_open(path.c_str(), 0, 0);  // fails as the engine reports it
    const std::string short_path = "/proc/self/fd/" + std::to_string(directory_fd) + "/" + file;
    const std::int16_t handle = kf_open(short_path.c_str(), 0, 0);
    close(directory_fd);
    return handle;
}

// A continuation of a page must carry the page's option table, or its text
// would be looked for at the wrong offset.
bool screen_fits_page(const char* buffer, std::int16_t length, int options) {
    return record_sound(buffer, length) && option_count(buffer) == options;
}

std::int16_t follow_chain(std::int16_t handle, char* buffer, int options, bool forward) {
    const auto step = forward ? kf_next_continuation : kf_prev_continuation;
    const std::int16_t length = step(handle, buffer);
    if (length <= 0) return 0;
    if (screen_fits_page(buffer, length, options)) return length;
    // The engine now stands on the refused record: step back over it, so that
    // the record it stood on stays current.
    (forward ? kf_prev_continuation : kf_next_continuation)(handle, buffer);
    return 0;
}

// Passes over refused pages in key order.
std::int16_t sound_page_from(std::int16_t handle, char* buffer, std::int16_t length) {
    while (length > 0 && !record_sound(buffer, length)) length = kf_next(handle, buffer);
    return length > 0 ? length : 0;
}

}  // namespace

std::vector<std::string> data_directories(const std::string& program_path) {
    const std::size_t slash = program_path.rfind('/');
    if (slash == std::string::npos) return {};
    const std::string directory = slash == 0 ? "/" : program_path.substr(0, slash);
    return {directory, directory + "/" + ORVANEL_DATA_FROM_BIN};
}

std::int16_t open_page_file(const char* name, const std::string& program_path) {
    const std::string file = std::string(name) + ".fil";
    std::int16_t handle = 0;
    if (exists(file)) {
        handle = kf_open(name, 0, 0);
    } else {
        bool found = false;
        for (const std::string& directory : data_directories(program_path)) {
            if (!exists(directory + "/" + file)) continue;
            handle = open_in_directory(directory, file);
            found = true;
            break;
        }
        if (!found) handle = kf_open(name, 0, 0);  // not there: the engine says so
    }
    if (handle == 0) return 0;
    if (kf_set_read_limit(handle, record_buffer_size) == 0) {
        // A key beyond the buffer: no page file.
        const std::int16_t error = kf_error;
        kf_close(handle);
        kf_error = error;
        return 0;
    }
    return handle;
}

std::int16_t read_page(std::int16_t handle, char* buffer, const char* key) {
    // The engine cuts a longer key to the key's three characters: page "1000"
    // would find page "100". A key that is not three digits names no page.
    if (std::strlen(key) != 3 || !std::isdigit(static_cast<unsigned char>(key[0])) ||
        !std::isdigit(static_cast<unsigned char>(key[1])) || !std::isdigit(static_cast<unsigned char>(key[2]))) {
        kf_error = KF_E_NOT_FOUND;
        return 0;
    }
    const std::int16_t length = kf_find(handle, buffer, key);
    return length > 0 && record_sound(buffer, length) ? length : 0;
}

std::int16_t read_next_screen(std::int16_t handle, char* buffer, int options) {
    return follow_chain(handle, buffer, options, true);
}

std::int16_t read_previous_screen(std::int16_t handle, char* buffer, int options) {
    return follow_chain(handle, buffer, options, false);
}

std::int16_t read_first_page(std::int16_t handle, char* buffer) {
    return sound_page_from(handle, buffer, kf_first(handle, buffer));
}

std::int16_t read_next_page(std::int16_t handle, char* buffer) {
    return sound_page_from(handle, buffer, kf_next(handle, buffer));
}

}  // namespace viewer
