// workload.cpp - making the benchmark's records and questions.
#include "workload.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <unordered_set>

namespace bench {

namespace {

// Has 36 characters before the terminating zero, matching the 0 to 35 drawn in random_name().
constexpr char name_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Numbers run from 0 to 99,999,999, so each fits the eight digits that fill() prints.
constexpr uint32_t number_space = 100'000'000;

std::string random_name(std::mt19937_64& rng) {
    std::string name(name_size, ' ');
    std::uniform_int_distribution<int> pick(0, 35);
    for (char& c : name) c = name_alphabet[pick(rng)];
    return name;
}

void fill(Record& r, const std::string& name, uint32_t number, std::mt19937_64& rng) {
    std::copy(name.begin(), name.end(), r.bytes.begin());
    char digits[number_size + 1];
    // Pads with zeros, so 42 becomes "00000042". The array has room for the terminating zero, but
    // only number_size bytes are copied into the record.
    std::snprintf(digits, sizeof digits, "%08u", number);
    std::copy(digits, digits + number_size, r.bytes.begin() + number_offset);
    std::uniform_int_distribution<int> letter('a', 'z');
    for (size_t i = number_offset + number_size; i < record_size; ++i) r.bytes[i] = static_cast<char>(letter(rng));
}

// Distinct random records: names and numbers each drawn until unused.
std::vector<Record> distinct_records(size_t count, std::mt19937_64& rng) {
    std::unordered_set<std::string> names;
    std::unordered_set<uint32_t> numbers;
    names.reserve(count * 2);
    numbers.reserve(count * 2);
    std::vector<Record> records(count);
    std::uniform_int_distribution<uint32_t> pick_number(0, number_space - 1);
    for (Record& r : records) {
        std::string name;
        // insert() reports false in second for a value already taken, and the draw is repeated.
        // The number loop can end only while unused numbers remain, so count must not exceed
        // number_space.
        do name = random_name(rng); while (!names.insert(name).second);
        uint32_t number;
        do number = pick_number(rng); while (!numbers.insert(number).second);
        fill(r, name, number, rng);
    }
    return records;
}

}  // namespace

Workload make_workload(size_t count, size_t prefix_count, size_t range_count, uint64_t seed) {
    // One generator feeds every step below in turn, so the same seed and library repeat the same
    // workload, and an added or moved draw changes everything after it.
    std::mt19937_64 rng(seed);
    Workload w;
    w.records = distinct_records(count, rng);

    w.find_order.resize(count);
    for (size_t i = 0; i < count; ++i) w.find_order[i] = i;
    std::shuffle(w.find_order.begin(), w.find_order.end(), rng);

    w.sorted = w.records;
    std::sort(w.sorted.begin(), w.sorted.end(),
              [](const Record& a, const Record& b) { return a.name() < b.name(); });
    std::vector<std::string> sorted;
    sorted.reserve(count);
    for (const Record& r : w.sorted) sorted.emplace_back(r.name());

    // With count 0 the upper bound wraps to the largest size_t. The count > 0 tests in the loops
    // keep the distribution from being used then.
    std::uniform_int_distribution<size_t> any(0, count - 1);
    for (size_t i = 0; i < prefix_count && count > 0; ++i) {
        // Cut from a stored name, so each prefix matches at least one record.
        const std::string prefix(w.records[any(rng)].name().substr(0, prefix_size));
        std::string after = prefix;
        after.back() = static_cast<char>(after.back() + 1);
        const auto first = std::lower_bound(sorted.begin(), sorted.end(), prefix);
        // The matches are the names from prefix up to, not including, after, and last - first
        // counts them. Raising the last byte cannot overflow, as the highest character is 'Z',
        // which becomes '['.
        const auto last = std::lower_bound(sorted.begin(), sorted.end(), after);
        w.prefixes.push_back({prefix, static_cast<size_t>(first - sorted.begin()), last - first});
    }
    std::unordered_set<std::string> stored(sorted.begin(), sorted.end());
    for (size_t i = 0; i < range_count && count > 0; ++i) {
        std::string probe;
        // Names already stored are redrawn, so the lower bound found next is a name strictly
        // greater than the probe.
        do probe = random_name(rng); while (stored.count(probe) > 0);
        const auto next = std::lower_bound(sorted.begin(), sorted.end(), probe);
        w.ranges.push_back({probe, next == sorted.end() ? "" : *next});
    }

    w.rewritten.reserve(count);
    std::uniform_int_distribution<int> letter('A', 'Z');
    // Follows find_order, so rewritten[k] replaces records[find_order[k]]. Names and numbers stay
    // the same, while the capital letters differ from the lowercase filler of fill() in every
    // byte.
    for (size_t i : w.find_order) {
        Record r = w.records[i];
        for (size_t j = number_offset + number_size; j < record_size; ++j) r.bytes[j] = static_cast<char>(letter(rng));
        w.rewritten.push_back(r);
    }
    // Holds indexes into records, the first tenth of find_order rounded down: 25 records give 2.
    w.deleted.assign(w.find_order.begin(), w.find_order.begin() + static_cast<std::ptrdiff_t>(count / 10));
    return w;
}

uint64_t digest(const char* bytes) {
    // Eight-byte words (the last one overlapping), each mixed in by a
    // multiply: a few nanoseconds a record, so that checking costs the
    // scan it checks little.
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (size_t at = 0; at < record_size; at += 8) {
        // The min() pulls the last word back to end exactly at the record's end. With 100 bytes,
        // at = 96 would read from 92. This needs a record_size of at least 8.
        uint64_t word;
        std::memcpy(&word, bytes + std::min(at, record_size - 8), 8);
        h = (h ^ word) * 0xff51afd7ed558ccdull;
        // A multiply carries changes only towards the higher bits; the shift brings them back down
        // before the next word.
        h ^= h >> 29;
    }
    return h;
}

std::vector<Record> make_extra_records(size_t count, uint64_t seed) {
    // These records are distinct among themselves only and are not checked against a workload's.
    // The seed must differ from the one given to make_workload(), or the same records come out
    // again.
    std::mt19937_64 rng(seed);
    return distinct_records(count, rng);
}

}  // namespace bench
