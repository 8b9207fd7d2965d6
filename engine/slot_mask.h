/*
 * slot_mask.h - the slots of a trie node as a bit mask: which of them hold a
 * given value (the filled ones, or the one naming a child), found four slots
 * at a time where the processor can, and the next set bit either way from a
 * digit. Most slots of a node are empty, and a walk that looks at them one
 * at a time spends most of its instructions passing over them.
 */
#ifndef ORVANEL_ENGINE_SLOT_MASK_H
#define ORVANEL_ENGINE_SLOT_MASK_H

#include <stdint.h>

#include "format.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bit d (word d / 64, bit d % 64) for slot d of a node; slot 0, the parent
// link, is never set.
struct slot_mask {
    uint64_t bits[2];
};
static_assert(kf_format::slots_by_type[3] <= 128 && kf_format::slots_by_type[0] <= 128 &&
                  kf_format::slots_by_type[1] <= 128 && kf_format::slots_by_type[2] <= 128,
              "a slot mask holds every slot of a node");

namespace slot_mask_detail {

// slots_holding's work; `narrow`: the node has at most 64 slots, and every
// bit goes into the first word.
template <bool narrow> inline slot_mask holding(const uint8_t *slots, int count, int32_t value, int first) {
    uint64_t low = 0, high = 0;
    // Sixteen slots at a time from a multiple of sixteen, so that no group
    // spans both words; then four, then one.
    int d = first < 0 ? 0 : first & ~15;
    auto put = [&](int at, uint64_t hits) {
        if (narrow || at < 64) {
            low |= hits << (at & 63);
        } else {
            high |= hits << (at & 63);
        }
    };
#if defined(__SSE2__)
    // x86 is little-endian, as the file is: a slot compares as it lies.
    const __m128i wanted = _mm_set1_epi32(value);
    auto four = [&](int at) {
        return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(slots + kf_format::slot_size * at)), wanted);
    };
    for (; d + 16 <= count; d += 16) {
        const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(four(d), four(d + 4)), _mm_packs_epi32(four(d + 8), four(d + 12)));
        put(d, static_cast<uint32_t>(_mm_movemask_epi8(bytes)));
    }
    for (; d + 4 <= count; d += 4) put(d, static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(four(d)))));
#endif
    for (; d < count; d++)
        if (kf_format::get32(slots + kf_format::slot_size * d) == value) put(d, 1);
    return {{low & ~uint64_t{1}, high}};
}

}  // namespace slot_mask_detail

// The slots among the `count` at `slots` (4 bytes each, little-endian) that
// hold `value`, from slot `first` on (and some before it: those below
// `first` may be left out). Reads no byte past the last slot.
inline slot_mask slots_holding(const uint8_t *slots, int count, int32_t value, int first = 0) {
    return count <= 64 ? slot_mask_detail::holding<true>(slots, count, value, first)
                       : slot_mask_detail::holding<false>(slots, count, value, first);
}

// The filled slots (non-zero) of a node of `count` slots, from `first` on
// as slots_holding has it.
inline slot_mask filled_slots(const uint8_t *slots, int count, int first = 0) {
    const slot_mask empty = slots_holding(slots, count, 0, first);
    const uint64_t low = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    const uint64_t high = count <= 64 ? 0 : count >= 128 ? ~uint64_t{0} : (uint64_t{1} << (count - 64)) - 1;
    // Slots below the first group read stay clear, as if empty.
    const int from = first < 0 ? 0 : first & ~15;
    const uint64_t read_low = from >= 64 ? 0 : ~uint64_t{0} << from;
    const uint64_t read_high = from <= 64 ? ~uint64_t{0} : ~uint64_t{0} << (from - 64);
    return {{~empty.bits[0] & low & read_low & ~uint64_t{1}, ~empty.bits[1] & high & read_high}};
}

// Whether exactly one slot is set.
inline bool one_slot(const slot_mask &m) {
    const uint64_t w = m.bits[0] ? m.bits[0] : m.bits[1];
    const uint64_t rest = m.bits[0] ? m.bits[1] : 0;
    return w != 0 && (w & (w - 1)) == 0 && rest == 0;
}

// The set slots of m from digit d on in the direction of travel (d itself
// included).
inline slot_mask slots_from(const slot_mask &m, int d, bool forward) {
    if (forward) {
        if (d <= 0) return m;
        if (d >= 128) return {{0, 0}};
        return {{d >= 64 ? 0 : m.bits[0] & (~uint64_t{0} << d), d <= 64 ? m.bits[1] : m.bits[1] & (~uint64_t{0} << (d - 64))}};
    }
    if (d < 0) return {{0, 0}};
    if (d >= 127) return m;
    return {{d >= 63 ? m.bits[0] : m.bits[0] & ((uint64_t{2} << d) - 1), d < 64 ? 0 : m.bits[1] & ((uint64_t{2} << (d - 64)) - 1)}};
}

// Takes the first set slot of m in the direction of travel out of it and
// gives its digit; -1 when none is left. (Each word named on its own, so
// that the mask can stay in registers.)
inline int take_slot(slot_mask &m, bool forward) {
    uint64_t &low = m.bits[0], &high = m.bits[1];
    if (forward) {
        if (low) {
            const int d = __builtin_ctzll(low);
            low &= low - 1;
            return d;
        }
        if (high) {
            const int d = __builtin_ctzll(high);
            high &= high - 1;
            return 64 + d;
        }
        return -1;
    }
    if (high) {
        const int d = 63 - __builtin_clzll(high);
        high &= ~(uint64_t{1} << d);
        return 64 + d;
    }
    if (low) {
        const int d = 63 - __builtin_clzll(low);
        low &= ~(uint64_t{1} << d);
        return d;
    }
    return -1;
}

// The first set slot after digit d (forward) or before it: `count` (forward)
// or 0 when there is none. d may be anything from 0 to count.
inline int next_slot(const slot_mask &m, int d, int count, bool forward) {
    slot_mask rest = slots_from(m, forward ? d + 1 : (d > count ? count : d) - 1, forward);
    const int next = take_slot(rest, forward);
    return next >= 0 ? next : forward ? count : 0;
}

#endif
