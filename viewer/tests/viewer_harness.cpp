// viewer_harness.cpp - the scratch directory of a viewer test.
#include "viewer/tests/viewer_harness.h"

#include <cstdlib>
#include <stdexcept>

namespace viewer_test {

ScratchDirectory::ScratchDirectory() : saved_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "viewer-test-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so the pattern must be writable and holds the
    // real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // Leaves the directory before removing it. The error codes keep a failed cleanup from throwing
    // out of the destructor.
    std::filesystem::current_path(saved_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace viewer_test
