// delivery_tally.cpp - the scan of a file's bytes and the records a tool
// has not yet marked as delivered.
#include "delivery_tally.h"

#include "format_reader.h"

namespace kfcheck {

DeliveryTally::DeliveryTally(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    salvage_ = salvage_scan(bytes_);
    scanned_ = salvage_.layout_read;
}

DeliveryTally::DeliveryTally(const std::string& path) {
    std::string error;
    auto contents = read_whole_file(path, error);
    if (contents) *this = DeliveryTally(std::move(*contents));
}

std::vector<const FoundRecord*> DeliveryTally::missing() const {
    std::vector<const FoundRecord*> list;
    if (!scanned_) return list;
    for (const FoundRecord& r : salvage_.records)
        if (delivered_.count(r.position) == 0) list.push_back(&r);
    return list;
}

}  // namespace kfcheck
