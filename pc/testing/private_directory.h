// private_directory.h - a directory made for one test's helpers (sockets,
// logs, status files), under $TMPDIR or /tmp with a name no other test can
// have, and removed with everything in it when the object goes.
#pragma once

#include <string>

namespace pc::testing {

class PrivateDirectory {
public:
    // `label` starts the directory's name, to tell whose it is.
    explicit PrivateDirectory(const std::string& label);
    ~PrivateDirectory();
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    // Empty when no directory could be made.
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace pc::testing
