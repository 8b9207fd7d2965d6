// private_directory.cpp - mkdtemp under $TMPDIR, removed recursively.
#include "pc/testing/private_directory.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

namespace pc::testing {

namespace {

// Unix socket paths hold at most 107 bytes: a $TMPDIR so long that a
// socket in it would not fit gives way to /tmp.
std::string base_directory() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && tmpdir[0] != '\0' && std::string(tmpdir).size() < 60) return tmpdir;
    return "/tmp";
}

}  // namespace

PrivateDirectory::PrivateDirectory(const std::string& label) {
    std::string pattern = base_directory() + "/orvanel-" + label + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

PrivateDirectory::~PrivateDirectory() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace pc::testing
