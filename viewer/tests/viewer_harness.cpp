// viewer_harness.cpp - the scratch directory of a viewer test, and reading
// what a command prints.
#include "viewer/tests/viewer_harness.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace viewer_test {

std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

ScratchDirectory::ScratchDirectory() : saved_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "viewer-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace viewer_test
