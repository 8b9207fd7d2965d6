// cluster_file.h - a closed keyed file laid out anew for reading in the
// order of one key (cluster_layout.h), in place of itself: the new bytes
// go into a temporary file beside it, made durable, then renamed over it,
// so the file holds either its old layout or the whole new one, and a
// failure leaves it as it was. The new file is a file of its own (another
// inode), so no sharing state of the old one applies to it.
//
// No other program may change the file meanwhile: its changes would go
// into the old file and be lost. Callers lay out a file no one else has
// open, such as the new file of a rebuild before it takes the old one's
// place.
#pragma once

#include <cstdint>
#include <string>

namespace kfcopy {

struct ClusterResult {
    bool ok = false;
    std::string error;        // plain words when not ok
    int system_error = 0;     // errno, when the system refused a call
    std::int64_t nodes = 0;   // as ClusteredBytes counts them
    std::int64_t records = 0;
    std::int64_t dropped = 0;
};

ClusterResult cluster_file(const std::string& name, int key);

}  // namespace kfcopy
