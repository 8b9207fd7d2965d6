// file_name_lines.h - a file's name cut into the few short rows beside
// rekey's title box: broken only after a path separator, and, when the
// whole path does not fit, shortened from the left behind "...", so that
// the file's own name is always the last thing shown and no word is
// broken across rows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rekey {

// At most `rows` lines of at most `width` characters (width > 3). A final
// component longer than a row is itself shortened from the left.
std::vector<std::string> file_name_lines(std::string_view path, std::size_t width, std::size_t rows);

}  // namespace rekey
