// rebuild_options.h - what `kfutil rebuild` and `kfutil salvage` are asked
// to do, and the run they share (cmd_rebuild.cpp): a salvage is a rebuild
// that takes its records from every route through the damaged file rather
// than from the engine's walk.
#ifndef ORVANEL_KFUTIL_REBUILD_OPTIONS_H
#define ORVANEL_KFUTIL_REBUILD_OPTIONS_H

#include <string>

namespace kfutil {

struct RebuildOptions {
    std::string file;
    std::string keys;     // empty: the file's own
    std::string refused;  // empty: refused records named on standard error
    bool replace_backup = false;
    bool salvage = false;  // the records from kfcheck's salvage scan
    bool dry_run = false;  // say what would be kept, refused and dropped; write nothing
    int cluster = -1;      // lay the new file out for reading in this key's order; -1: as copied
};

// Runs the rebuild and returns kfutil's exit status.
int run_rebuild(const RebuildOptions& options);

}  // namespace kfutil

#endif
