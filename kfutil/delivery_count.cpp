// delivery_count.cpp - naming the records a tool did not deliver, each with
// the reason the engine's walk missed it.
#include "delivery_count.h"

#include "tool_support.h"

namespace kfutil {

int64_t DeliveryCount::name_missing(const std::string& file, const std::string& verb, int key_order) const {
    return name_missing(file, verb, [this, key_order](const kfcheck::FoundRecord& r) {
        // The test of key_order comes first, so the default of -1 never reaches the shift. Bit k
        // of indexed_by stands for key k: key_order 2 tests mask 4. Unkeyed records are left to
        // missed_reason.
        const bool off_index = key_order >= 0 && !r.unkeyed() && (r.indexed_by & (1u << key_order)) == 0;
        return off_index ? "key " + std::to_string(key_order) + "'s index does not lead to it"
                         : kfcheck::missed_reason(salvage(), r);
    });
}

int64_t DeliveryCount::name_missing(const std::string& file, const std::string& verb,
                                    const std::function<std::string(const kfcheck::FoundRecord&)>& reason) const {
    const std::vector<const kfcheck::FoundRecord*> list = missing();
    // Also taken when the scan could not read the file's layout, since missing() then lists
    // nothing: 0 alone does not prove that every record was delivered.
    if (list.empty()) return 0;
    for (const kfcheck::FoundRecord* r : list)
        fail(file, "record at " + std::to_string(r->position) + " not " + verb + ": " + reason(*r));
    const auto count = static_cast<int64_t>(list.size());
    // The delivered figure is a difference: 10 held with 3 missing prints 7.
    fail(file, "the file holds " + kfcheck::holding_text(salvage()) + "; " +
                   std::to_string(held() - count) + " " + verb + ", " +
                   std::to_string(count) + " not; kfutil salvage recovers what it still holds");
    return count;
}

}  // namespace kfutil
