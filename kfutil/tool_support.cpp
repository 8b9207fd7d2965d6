// tool_support.cpp - file names, engine opening and messages of kfutil.
#include "tool_support.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "kf.h"

namespace kfutil {

namespace {
constexpr size_t engine_name_limit = 59;
}

std::string keyed_file_name(const std::string& name) {
    return name.find('.') == std::string::npos ? name + ".fil" : name;
}

int fail(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "kfutil: %s: %s\n", file.c_str(), what.c_str());
    return 1;
}

std::string count_of(long long n, const std::string& noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string engine_error_text(int16_t code) {
    const char* text = kf_strerror(code);
    return text != nullptr ? text : "error " + std::to_string(code);
}

int16_t open_keyed_file(const std::string& path, int16_t writable, int16_t key_number) {
    const std::string name = keyed_file_name(path);
    if (name.size() <= engine_name_limit) return kf_open(name.c_str(), writable, key_number);
    const std::filesystem::path p(name);
    if (p.has_parent_path() && chdir(p.parent_path().c_str()) != 0) {
        kf_error = KF_E_CANT_OPEN;
        return 0;
    }
    // "./" keeps a dot in the name, so the engine appends no extension to a
    // file whose extension rule was decided by its directory's name.
    return kf_open(("./" + p.filename().string()).c_str(), writable, key_number);
}

}  // namespace kfutil
