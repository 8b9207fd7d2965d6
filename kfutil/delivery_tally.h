// delivery_tally.h - what a tool delivered from a keyed file, held against
// what the file holds by every route (library kfcheck, no engine code).
//
// A tool that reads a whole file (kfutil's export, list, dump and rebuild,
// rekey's copy) scans the file's bytes first with salvage_scan, which finds
// every live record by the storage walk, every index and every chain, then
// marks each record it delivered, or accounted for otherwise (refused by a
// new key, say). The records left unmarked are the ones it missed; the
// tool names them in its own way, each with missed_reason or a reason of
// its own.
#ifndef ORVANEL_KFUTIL_DELIVERY_TALLY_H
#define ORVANEL_KFUTIL_DELIVERY_TALLY_H

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "salvage_scan.h"

namespace kfcheck {

class DeliveryTally {
public:
    // Scans the bytes of a keyed file.
    explicit DeliveryTally(std::vector<uint8_t> bytes);
    // Reads and scans the file at path; a file that cannot be read leaves
    // nothing to count against (scanned() false), and the tool's own
    // reading then says why.
    explicit DeliveryTally(const std::string& path);

    bool scanned() const { return scanned_; }
    void delivered(int64_t position) { delivered_.insert(position); }
    int64_t delivered_count() const { return static_cast<int64_t>(delivered_.size()); }
    // Live records the file holds, by every route.
    int64_t held() const { return static_cast<int64_t>(salvage_.records.size()); }

    // The records the file holds that were not delivered, by position.
    std::vector<const FoundRecord*> missing() const;

    const Salvage& salvage() const { return salvage_; }
    Bytes bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    Salvage salvage_;
    bool scanned_ = false;
    std::unordered_set<int64_t> delivered_;
};

}  // namespace kfcheck

#endif
