// workload.h - the records and the questions every engine of the benchmark
// is given: the same records in the same order, and the answers each
// question must get, so that every find can be checked.
//
// A record is 60 bytes: a name of 20 bytes (upper-case letters and digits,
// key 0, ALPHANUMERIC), a number of 8 decimal digits (key 1, NUMERIC), and 32
// bytes of filler. Names and numbers are unique; byte order and key order
// agree on them, so each engine's ordered answers can be compared directly.
#ifndef ORVANEL_BENCH_WORKLOAD_H
#define ORVANEL_BENCH_WORKLOAD_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

constexpr size_t record_size = 60;
constexpr size_t name_size = 20;
constexpr size_t number_offset = 20;
constexpr size_t number_size = 8;
constexpr size_t prefix_size = 3;

struct Record {
    std::array<char, record_size> bytes;
    std::string_view name() const { return {bytes.data(), name_size}; }
    std::string_view number() const { return {bytes.data() + number_offset, number_size}; }
    std::string_view filler() const { return {bytes.data() + number_offset + number_size, record_size - number_offset - number_size}; }
};

struct PrefixQuestion {
    std::string prefix;
    size_t first;     // its first record in Workload::sorted
    int64_t matches;  // records whose name begins with it (they follow `first`)
};

struct RangeQuestion {
    std::string probe;     // a name that is not stored
    std::string answer;    // the first stored name after it, "" when none
};

struct Workload {
    std::vector<Record> records;            // in the order they are added
    std::vector<Record> sorted;             // the same records in name (key 0) order
    std::vector<size_t> find_order;         // a random order of all records, for finds
    std::vector<PrefixQuestion> prefixes;
    std::vector<RangeQuestion> ranges;
    std::vector<Record> rewritten;          // new versions of records, same keys and length
    std::vector<size_t> deleted;            // 10% of the records
};

// A digest of one record's bytes; the sum of the digests of a set of records
// checks an answer given in an engine's own order.
uint64_t digest(const char* bytes);

// Deterministic from the seed.
Workload make_workload(size_t count, size_t prefix_count, size_t range_count, uint64_t seed);

// Records for a store of their own (the durable-add row).
std::vector<Record> make_extra_records(size_t count, uint64_t seed);

}  // namespace bench

#endif
