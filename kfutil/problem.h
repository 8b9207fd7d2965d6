// problem.h - one structural problem found in a keyed file.
//
// Shared by the format reader and the structure checker. A problem names the
// byte position where it was found and says in plain words what is wrong.
#ifndef ORVANEL_KFUTIL_PROBLEM_H
#define ORVANEL_KFUTIL_PROBLEM_H

#include <cstdint>
#include <string>
#include <vector>

namespace kfcheck {

struct Problem {
    int64_t position;  // byte offset in the file; -1 when it concerns the file as a whole
    std::string what;  // plain words, no position repeated
};

using Problems = std::vector<Problem>;

}  // namespace kfcheck

#endif
