// fuzz_read_paths.cpp - libFuzzer target: the fuzzed bytes become a keyed
// file, which is opened read-only and put through every read path of the
// engine: physical walks both ways, continuation walks from every record,
// key-order walks both ways under every key, exact and ranged finds, prefix
// scans, locks asked about, counts and a read limit.
//
// Keys to look for are taken from the records the walks return, cut to every
// length, so that finds reach deep into the tries of real seed files.
//
// When the structure checker finds the file sound, the engine must agree
// with it: the walks return exactly the blocks and index entries the checker
// counted. A disagreement aborts, which libFuzzer reports like a crash.
//
// The harness touches only its own scratch file; every loop over engine
// results is capped, so a hang is the engine's own.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check.h"
#include "kf.h"

namespace {

constexpr int step_cap = 4096;            // results taken from any one walk
constexpr int chain_step_cap = 64;        // steps along a chain from each record (a damaged chain may be a circle)
constexpr size_t record_buffer_size = 32768;
constexpr int max_part_arguments = 12;    // key-part pointers passed to a find
constexpr size_t max_find_keys = 24;      // records whose keys are looked for

std::string scratch_path() {
    // Short, so that it fits the engine's 59-character names.
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/kf_fuzz_" + std::to_string(getpid()) + ".fil";
}

[[noreturn]] void disagree(const char* what, long long engine, long long checker) {
    std::fprintf(stderr, "engine and checker disagree on a sound file: %s: engine %lld, checker %lld\n", what, engine,
                 checker);
    std::abort();
}

struct Walks {
    int16_t handle;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(record_buffer_size);
    std::vector<std::vector<uint8_t>> seen;  // data of records met, for finds

    void remember(int16_t length) {
        if (length < 0) length = static_cast<int16_t>(-length);
        if (length > 0 && seen.size() < max_find_keys) seen.emplace_back(buffer.begin(), buffer.begin() + length);
    }

    // Follows a record's chain both ways, leaving the forward walk's place
    // (next_position) as it found it, as programs that read chains do.
    void follow_chain() {
        kf_handle_record* record = handle_table[handle - 1];
        const int32_t next_position = record->next_position;
        for (int i = 0; i < chain_step_cap && kf_next_continuation(handle, buffer.data()) > 0; ++i) {
        }
        record->next_position = next_position;
        for (int i = 0; i < chain_step_cap && kf_prev_continuation(handle, buffer.data()) > 0; ++i) {
        }
        record->next_position = next_position;
    }

    long long forward_physical(bool chains) {
        long long n = 0;
        for (int16_t length = kf_first_physical(handle, buffer.data()); length != 0 && n < step_cap;
             length = kf_next_physical(handle, buffer.data())) {
            ++n;
            remember(length);
            if (chains) follow_chain();
        }
        return n;
    }

    long long backward_physical() {
        long long n = 0;
        for (int16_t length = kf_last_physical(handle, buffer.data()); length != 0 && n < step_cap;
             length = kf_prev_physical(handle, buffer.data())) {
            ++n;
        }
        return n;
    }

    long long key_order(bool forward) {
        long long n = 0;
        for (int16_t length = forward ? kf_first(handle, buffer.data()) : kf_last(handle, buffer.data());
             length != 0 && n < step_cap;
             length = forward ? kf_next(handle, buffer.data()) : kf_prev(handle, buffer.data())) {
            ++n;
            remember(length);
        }
        return n;
    }
};

// Key-part strings cut from a record's data by the key's parts, each part
// cut shorter by `shorten` bytes, zero-terminated.
std::vector<std::string> key_parts_of(const kfcheck::KeyDefinition& key, const std::vector<uint8_t>& data,
                                      int shorten) {
    std::vector<std::string> parts;
    for (const kfcheck::KeyPart& part : key.parts) {
        std::string text;
        for (int i = 0; i < part.length - shorten; ++i) {
            const size_t at = static_cast<size_t>(part.start) + static_cast<size_t>(i);
            if (at >= data.size() || data[at] == 0) break;
            text += static_cast<char>(data[at]);
        }
        parts.push_back(text);
    }
    return parts;
}

void run_finds(Walks& w, const kfcheck::KeyDefinition& key) {
    if (key.parts.size() > static_cast<size_t>(max_part_arguments)) return;
    for (const std::vector<uint8_t>& data : w.seen) {
        for (int shorten : {0, 1, 3}) {
            const std::vector<std::string> parts = key_parts_of(key, data, shorten);
            const char* p[max_part_arguments] = {};
            for (size_t i = 0; i < parts.size(); ++i) p[i] = parts[i].c_str();
            uint8_t* b = w.buffer.data();
            const int16_t h = w.handle;
#define KF_PARTS p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11]
            kf_find(h, b, KF_PARTS);
            kf_exists(h, KF_PARTS);
            kf_is_locked(h, KF_PARTS);
            if (kf_find_ge(h, b, KF_PARTS) > 0) kf_next(h, b);
            if (kf_find_le(h, b, KF_PARTS) > 0) kf_prev(h, b);
            if (kf_find_prefix(h, b, KF_PARTS) > 0) {
                for (int i = 0; i < step_cap && kf_next_prefix(h, b) > 0; ++i) {
                }
                for (int i = 0; i < step_cap && kf_prev_prefix(h, b) > 0; ++i) {
                }
            }
#undef KF_PARTS
        }
    }
    // A prefix scan over the whole key, and a find with no key at all.
    uint8_t* b = w.buffer.data();
    if (kf_find_prefix(w.handle, b, static_cast<const char*>(nullptr)) > 0) {
        for (int i = 0; i < step_cap && kf_next_prefix(w.handle, b) > 0; ++i) {
        }
    }
    kf_find_ge(w.handle, b, static_cast<const char*>(nullptr));
    kf_find(w.handle, b, static_cast<const char*>(nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratch_path();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    kfcheck::CheckStats stats;
    const bool sound = kfcheck::check_bytes(kfcheck::Bytes(data, size), &stats).empty();
    const int16_t handle = kf_open(path.c_str(), 0, 0);
    if (handle == 0) {
        if (sound) disagree("kf_open refused the file (kf_error)", kf_error, 0);
        return 0;
    }
    Walks w{handle};
    const bool prefixed = handle_table[handle - 1]->prefix_length != 0;

    const long long forward = w.forward_physical(prefixed);
    const long long backward = w.backward_physical();
    const long long all = kf_count_records(handle, 0);
    const long long live = kf_count_records(handle, 1);
    const long long deleted = kf_count_records(handle, -1);
    kf_file_size(handle);
    if (sound && stats.record_blocks < step_cap) {
        if (forward != stats.record_blocks) disagree("forward physical walk", forward, stats.record_blocks);
        if (backward != stats.record_blocks) disagree("backward physical walk", backward, stats.record_blocks);
        if (all != stats.record_blocks) disagree("kf_count_records(0)", all, stats.record_blocks);
        if (live != stats.live_records) disagree("kf_count_records(1)", live, stats.live_records);
        if (deleted != stats.deleted_records) disagree("kf_count_records(-1)", deleted, stats.deleted_records);
    }

    const int key_count = stats.layout_read ? stats.layout.key_count : handle_table[handle - 1]->key_count;
    for (int k = 0; k < key_count && k < 10; ++k) {
        if (kf_select_key(handle, static_cast<int16_t>(k)) == 0) continue;
        const long long up = w.key_order(true);
        const long long down = w.key_order(false);
        if (sound && stats.keys[static_cast<size_t>(k)].entries < step_cap) {
            const long long entries = stats.keys[static_cast<size_t>(k)].entries;
            if (up != entries) disagree("forward key-order walk", up, entries);
            if (down != entries) disagree("backward key-order walk", down, entries);
        }
        if (stats.layout_read) run_finds(w, stats.layout.keys[static_cast<size_t>(k)]);
    }

    // Once more with the smallest read limit the file allows.
    const int16_t least = kf_set_read_limit(handle, 0);
    if (least > 0 && kf_set_read_limit(handle, least) > 0) {
        kf_select_key(handle, 0);
        w.key_order(true);
        if (stats.layout_read) run_finds(w, stats.layout.keys[0]);
    }
    kf_close(handle);
    return 0;
}
