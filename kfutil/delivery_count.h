// delivery_count.h - what a kfutil command delivered from a keyed file,
// counted against what the file holds, and the records it missed named on
// standard error.
//
// A command that reads a whole file (export, list, dump, rebuild) keeps a
// kfcheck::DeliveryTally of the file, marks each record it delivered (or
// accounted for: refused into a file of refused records, say), and at the
// end names every record the file holds that it did not deliver with its
// position and the reason its walk missed it, so that no record goes
// missing without a word.
#ifndef ORVANEL_KFUTIL_DELIVERY_COUNT_H
#define ORVANEL_KFUTIL_DELIVERY_COUNT_H

#include <cstdint>
#include <functional>
#include <string>

#include "delivery_tally.h"

namespace kfutil {

class DeliveryCount : public kfcheck::DeliveryTally {
public:
    using kfcheck::DeliveryTally::DeliveryTally;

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
};

}  // namespace kfutil

#endif
