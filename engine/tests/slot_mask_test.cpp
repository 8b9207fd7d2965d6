/*
 * slot_mask_test.cpp - the slot masks a walk steps by, against a slot-by-slot
 * reading of the same node: for every node size of the key types, random
 * slots (mostly empty, some holding the value sought), each starting slot
 * and both directions. The node lies at the very end of its buffer, so a
 * read past its last slot is caught by AddressSanitizer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "slot_mask.h"

namespace {

using kf_format::slot_size;

bool has(const slot_mask &m, int d) { return (m.bits[d >> 6] >> (d & 63)) & 1; }

// The next slot after (forward) or before d whose value is non-zero, one at a time.
int next_by_hand(const std::vector<int32_t> &v, int d, bool forward) {
    const int count = static_cast<int>(v.size());
    if (forward) {
        for (int at = d + 1; at < count; at++)
            if (at > 0 && v[static_cast<size_t>(at)] != 0) return at;
        return count;
    }
    for (int at = (d > count ? count : d) - 1; at > 0; at--)
        if (v[static_cast<size_t>(at)] != 0) return at;
    return 0;
}

TEST(SlotMask, AgreesWithReadingSlotBySlot) {
    const unsigned seed = 2027;
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const int32_t child = -4711;
    for (const int count : {13, 30, 40, 99}) {
        for (int round = 0; round < 200; round++) {
            std::vector<int32_t> v(static_cast<size_t>(count));
            const unsigned density = 1 + rng() % 8;
            for (int32_t &x : v) {
                const unsigned r = rng() % 16;
                x = r < density ? static_cast<int32_t>(1 + rng() % 100000) : r == density ? child : 0;
            }
            v[0] = static_cast<int32_t>(rng() % 2 ? 0 : child);  // the parent link is never a slot of the mask
            // The node's slots at the end of a buffer of their own size.
            std::vector<uint8_t> bytes(static_cast<size_t>(slot_size * count));
            for (int d = 0; d < count; d++) kf_format::put32(bytes.data() + slot_size * d, v[static_cast<size_t>(d)]);
            const uint8_t *slots = bytes.data();

            const slot_mask holding = slots_holding(slots, count, child);
            int holders = 0;
            for (int d = 0; d < 128; d++) {
                const bool want = d > 0 && d < count && v[static_cast<size_t>(d)] == child;
                ASSERT_EQ(has(holding, d), want) << "count " << count << " slot " << d;
                holders += want;
            }
            EXPECT_EQ(one_slot(holding), holders == 1);
            for (int d = 0; d <= count; d++) {
                const slot_mask whole = filled_slots(slots, count);
                const slot_mask ahead = filled_slots(slots, count, d + 1);
                const slot_mask behind = filled_slots(slots, d < count ? d : count);
                ASSERT_EQ(next_slot(whole, d, count, true), next_by_hand(v, d, true)) << "count " << count << " from " << d;
                ASSERT_EQ(next_slot(whole, d, count, false), next_by_hand(v, d, false)) << "count " << count << " from " << d;
                ASSERT_EQ(next_slot(ahead, d, count, true), next_by_hand(v, d, true)) << "count " << count << " from " << d;
                ASSERT_EQ(next_slot(behind, d, count, false), next_by_hand(v, d, false)) << "count " << count << " from " << d;
                // Taking slots one by one from d on meets them in order.
                for (const bool forward : {true, false}) {
                    slot_mask rest = slots_from(whole, d, forward);
                    int expected = next_by_hand(v, forward ? d - 1 : d + 1, forward);
                    for (int taken = take_slot(rest, forward); taken >= 0; taken = take_slot(rest, forward)) {
                        ASSERT_EQ(taken, expected) << "count " << count << " from " << d << (forward ? " forward" : " backward");
                        expected = next_by_hand(v, taken, forward);
                    }
                    ASSERT_EQ(expected, forward ? count : 0) << "count " << count << " from " << d;
                }
            }
        }
    }
}

}  // namespace
