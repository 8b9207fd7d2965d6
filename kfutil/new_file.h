// new_file.h - putting a file that kfutil built under a temporary name in
// its target's directory under the target's name, never over an existing
// file, so that a new file appears whole or not at all.
#ifndef ORVANEL_KFUTIL_NEW_FILE_H
#define ORVANEL_KFUTIL_NEW_FILE_H

#include <sys/types.h>

#include <string>

namespace kfutil {

// Makes the file at `temporary` durable, gives it `mode` and the name
// `target`, failing when `target` exists (EEXIST), and makes the rename
// durable. Returns 0 or the errno of the step that failed; the temporary
// file is then still there under its own name.
int publish_new_file(const std::string& temporary, const std::string& target, mode_t mode);

// The permissions a file created now would get: 0666 less the umask.
mode_t usual_file_mode();

// A name in the directory of `target` that is free now: "kfutilN.tmp".
std::string temporary_name_beside(const std::string& target);


}  // namespace kfutil

#endif
