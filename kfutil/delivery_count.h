// delivery_count.h - what a tool delivered from a keyed file, counted
// against what the file holds.
//
// A tool that reads a whole file through the engine (export, list, rebuild)
// scans the file's bytes first with kfcheck's salvage_scan, which finds
// every live record by the storage walk, every index and every chain, then
// marks each record it delivered (or accounted for: refused into a file of
// refused records, say). Every record the file holds that it did not
// deliver is then named with its position and the reason the engine's walk
// missed it, so that no record goes missing without a word.
#ifndef ORVANEL_KFUTIL_DELIVERY_COUNT_H
#define ORVANEL_KFUTIL_DELIVERY_COUNT_H

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "salvage_scan.h"

namespace kfutil {

class DeliveryCount {
public:
    // Reads and scans the file at path; a file that cannot be read leaves
    // nothing to count against (scanned() false), and the tool's own
    // reading then says why.
    explicit DeliveryCount(const std::string& path);
    // The same over bytes already read.
    explicit DeliveryCount(std::vector<uint8_t> bytes);

    bool scanned() const { return scanned_; }
    void delivered(int64_t position) { delivered_.insert(position); }
    int64_t delivered_count() const { return static_cast<int64_t>(delivered_.size()); }

    // The records the file holds that were not delivered, by position.
    std::vector<const kfcheck::FoundRecord*> missing() const;

    // Names each missing record on standard error ("kfutil: FILE: record
    // at P not exported: reason"), then how many the file holds and how
    // many were delivered, and returns how many are missing (0: nothing
    // printed). `verb` is the tool's word for delivering: "exported".
    // A tool that takes the keyed records in the order of key `key_order`
    // names that key's index as the reason for a keyed record it misses.
    int64_t name_missing(const std::string& file, const std::string& verb, int key_order = -1) const;
    // The same, each missing record's reason given by the tool, whose walk
    // differs from the engine's.
    int64_t name_missing(const std::string& file, const std::string& verb,
                         const std::function<std::string(const kfcheck::FoundRecord&)>& reason) const;

    const kfcheck::Salvage& salvage() const { return salvage_; }
    kfcheck::Bytes bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    kfcheck::Salvage salvage_;
    bool scanned_ = false;
    std::unordered_set<int64_t> delivered_;
};

}  // namespace kfutil

#endif
