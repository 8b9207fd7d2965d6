// sample_files.h - keyed files for the SQL tests: every key type, parts
// shorter than their length, letters of both cases, spaces, punctuation and
// bytes above 127 in keys, drawn from a fixed seed.
#ifndef ORVANEL_KFSQL_TESTS_SAMPLE_FILES_H
#define ORVANEL_KFSQL_TESTS_SAMPLE_FILES_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kf.h"

namespace kfsql_test {

// Key 0 ALPHABETIC 6@0, key 1 NUMERIC 4@6, key 2 ALPHANUMERIC 5@10, key 3
// ASCII of two parts 3@15 and 2@20.
inline const int16_t every_key_type[] = {KF_ALPHABETIC, 6, 0, -1, KF_NUMERIC, 4, 6, -1, KF_ALPHANUMERIC, 5, 10, -1,
                                         KF_ASCII,      3, 15, 2, 20, -1};

// A record whose key bytes come from an alphabet that makes byte order and
// key order differ, zero bytes included so that parts end early.
inline std::string random_record(std::mt19937& random) {
    static const std::string letters = std::string("aAbBmMzZ 09-.~\x7f\x80\xe9", 18) + std::string(1, '\0');
    static const std::string digits = std::string("0123456789 -", 12) + std::string(1, '\0');
    std::string data;
    for (int i = 0; i < 22; ++i) {
        const std::string& alphabet = i >= 6 && i < 10 ? digits : letters;
        // A zero byte rarely, so that most keys run their whole length.
        const char c = alphabet[random() % alphabet.size()];
        data += c == '\0' && random() % 4 != 0 ? 'q' : c;
    }
    data += "tail " + std::to_string(random() % 1000);
    return data;
}

// Makes the file with `count` tries at a record (the engine refuses those
// whose key another record holds) and returns what was added.
inline std::vector<std::string> make_sample_file(const std::string& name, int count, unsigned seed) {
    std::vector<std::string> added;
    if (kf_create(name.c_str(), 1, 4, every_key_type) != 1) return added;
    const int16_t f = kf_open(name.c_str(), 1, 0);
    if (f == 0) return added;
    std::mt19937 random(seed);
    for (int i = 0; i < count; ++i) {
        const std::string data = random_record(random);
        if (kf_add(f, data.data(), static_cast<int16_t>(data.size())) == 1) {
            added.push_back(data);
            if (i % 11 == 0) kf_lock(f);
            if (i % 7 == 0) kf_append_continuation(f, "more", 4);
        }
    }
    kf_add_unkeyed(f, "unkeyed", 7);
    kf_close(f);
    return added;
}

}  // namespace kfsql_test

#endif
