/*
 * thread_test.cpp - threads each working on a handle of its own, run under
 * ThreadSanitizer (this program and the engine it links are built with
 * -fsanitize=thread): every answer agrees with a model of the thread's own
 * file, every call's code is read per handle with kf_last_error, and each
 * file ends byte for byte as the same calls leave it on one thread alone.
 * Handles are opened and closed on other threads meanwhile.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"

namespace {

constexpr int16_t record_length = 30;  // name 10 (key 0), number 6 (key 1), filler 14

// The name ends in zero bytes, as a key part given as an argument does.
std::string record_of(const std::string &name, uint32_t number, char filler) {
    char number_text[8];
    snprintf(number_text, sizeof number_text, "%06u", number % 1000000);
    std::string r(record_length, filler);
    std::fill(r.begin(), r.begin() + 10, '\0');
    r.replace(0, name.size(), name);
    r.replace(10, 6, number_text);
    return r;
}

// What one thread found wrong; read by the main thread after the join.
struct failures {
    int count = 0;
    std::string first;
    void note(const std::string &what) {
        if (count++ == 0) first = what;
    }
};

// Runs `operations` mixed calls on the open handle h, from a fixed seed,
// checking every answer against a model of the file's records.
void work_on(int16_t h, uint32_t seed, int operations, failures &wrong) {
    std::mt19937 rng(seed);
    std::map<std::string, std::string> model;  // name -> record
    char buffer[record_length];
    auto expect_code = [&](int16_t code, const char *call) {
        int16_t got = kf_last_error(h);
        if (got != code) wrong.note(std::string(call) + ": code " + std::to_string(got) + ", not " + std::to_string(code));
    };
    for (int i = 0; i < operations; i++) {
        const int what = static_cast<int>(rng() % 10);
        std::string name = "N" + std::to_string(rng() % 4000);
        auto known = model.find(name);
        if (what < 4) {  // add, refused when the name is taken
            std::string r = record_of(name, rng(), 'a');
            // numbers are random: one already in use refuses the add under key 1
            int16_t ok = kf_add(h, r.data(), record_length);
            if (known != model.end()) {
                if (ok != 0) wrong.note("duplicate name added: " + name);
                expect_code(KF_E_ADD_DUPLICATE, "kf_add of a taken name");
            } else if (ok) {
                model[name] = r;
            } else if (kf_last_error(h) != KF_E_ADD_DUPLICATE + 1) {
                wrong.note("kf_add failed with " + std::to_string(kf_last_error(h)));
            }
        } else if (what < 7) {  // exact find
            int16_t n = kf_find(h, buffer, name.c_str());
            if (known == model.end()) {
                if (n != 0) wrong.note("found a name never added: " + name);
                expect_code(KF_E_NOT_FOUND, "kf_find of a missing name");
            } else if (n != record_length || std::string(buffer, record_length) != known->second) {
                wrong.note("kf_find " + name + " gave the wrong record");
            } else {
                expect_code(KF_OK, "kf_find");
            }
        } else if (what == 7 && known != model.end()) {  // rewrite the filler in place
            std::string r = known->second;
            memset(&r[16], static_cast<char>('b' + rng() % 20), 14);
            if (kf_find(h, buffer, name.c_str()) != record_length || kf_rewrite(h, r.data(), record_length) != record_length)
                wrong.note("rewrite of " + name + " failed with " + std::to_string(kf_last_error(h)));
            else
                known->second = r;
        } else if (what == 8 && known != model.end()) {  // delete
            if (kf_find(h, buffer, name.c_str()) != record_length || kf_delete(h, buffer) != 1)
                wrong.note("delete of " + name + " failed with " + std::to_string(kf_last_error(h)));
            else
                model.erase(known);
        } else {  // a few steps in key order from the first name at or after this one
            auto expected = model.lower_bound(name);
            int16_t n = kf_find_ge(h, buffer, name.c_str(), nullptr);
            for (int step = 0; step < 5; step++, ++expected) {
                if (expected == model.end()) {
                    if (n != 0) wrong.note("key order went past the last name");
                    expect_code(KF_E_END_OF_KEYS, "end of key order");
                    break;
                }
                if (n != record_length || std::string(buffer, record_length) != expected->second) {
                    wrong.note("key order step from " + name + " gave the wrong record");
                    break;
                }
                n = kf_next(h, buffer);
            }
        }
    }
    // Everything the model holds is there, and nothing else.
    int32_t live = kf_count_records(h, 1);
    if (live != static_cast<int32_t>(model.size())) wrong.note("live records " + std::to_string(live));
}

class Threads : public ScratchDir {
protected:
    int16_t make(const char *name) { return create_and_open(name, {{ALPHANUMERIC, 10, 0}, {NUMERIC, 6, 10}}); }
};

TEST_F(Threads, TwoThreadsOnTwoFilesWorkAsEachAloneWould) {
    constexpr int operations = 4000;
    // The same calls on one thread, one file after the other: the bytes to expect.
    failures alone;
    for (const char *name : {"alone1", "alone2"}) {
        int16_t h = make(name);
        work_on(h, name[5] == '1' ? 11 : 22, operations, alone);
        kf_close(h);
    }
    ASSERT_EQ(alone.count, 0) << alone.first;

    int16_t h1 = make("one"), h2 = make("two");
    failures wrong1, wrong2, wrong_open;
    std::atomic<bool> done{false};
    std::thread t1([&] { work_on(h1, 11, operations, wrong1); });
    std::thread t2([&] { work_on(h2, 22, operations, wrong2); });
    // Meanwhile handles come and go on a third thread, growing the table.
    std::thread opener([&] {
        ASSERT_EQ(kf_create("other", 0, 1, key_list({{ASCII, 4, 0}}).data()), 1);
        while (!done.load()) {
            std::vector<int16_t> opened;
            for (int i = 0; i < 20; i++) {
                int16_t h = kf_open("other", 1, 0);
                if (h == 0) wrong_open.note("kf_open failed");
                else opened.push_back(h);
            }
            for (int16_t h : opened)
                if (kf_close(h) != 1) wrong_open.note("kf_close failed");
        }
    });
    t1.join();
    t2.join();
    done = true;
    opener.join();
    EXPECT_EQ(wrong1.count, 0) << wrong1.first;
    EXPECT_EQ(wrong2.count, 0) << wrong2.first;
    EXPECT_EQ(wrong_open.count, 0) << wrong_open.first;
    kf_close(h1);
    kf_close(h2);
    EXPECT_EQ(read_file("one.fil"), read_file("alone1.fil"));
    EXPECT_EQ(read_file("two.fil"), read_file("alone2.fil"));
}

TEST_F(Threads, EachHandleKeepsTheCodeOfItsOwnLastCall) {
    int16_t h1 = make("one"), h2 = make("two");
    std::string r = record_of("ADAMS", 1, 'x');
    ASSERT_EQ(kf_add(h1, r.data(), record_length), 1);
    char buffer[record_length];
    EXPECT_EQ(kf_find(h2, buffer, "ADAMS"), 0);
    EXPECT_EQ(kf_last_error(h2), KF_E_NOT_FOUND);
    EXPECT_EQ(kf_last_error(h1), KF_OK);
    // A length refused before the handle is looked at is still that handle's.
    EXPECT_EQ(kf_add(h1, r.data(), 0), 0);
    EXPECT_EQ(kf_last_error(h1), KF_E_BAD_LENGTH);
    EXPECT_EQ(kf_last_error(h2), KF_E_NOT_FOUND);
    // Calls on no handle, or a bad one, leave every handle's code alone.
    EXPECT_EQ(kf_open("missing", 0, 0), 0);
    EXPECT_EQ(kf_find(99, buffer, "ADAMS"), 0);
    EXPECT_EQ(kf_error, KF_E_BAD_HANDLE);
    EXPECT_EQ(kf_last_error(h1), KF_E_BAD_LENGTH);
    EXPECT_EQ(kf_last_error(h2), KF_E_NOT_FOUND);
    EXPECT_EQ(kf_error, KF_E_BAD_HANDLE);  // kf_last_error itself sets nothing
    EXPECT_EQ(kf_last_error(99), KF_E_BAD_HANDLE);
    EXPECT_EQ(kf_last_error(0), KF_E_BAD_HANDLE);
}

TEST_F(Threads, ManyThreadsFindingOnTheirOwnHandlesAndCodes) {
    // Threads whose calls fail and succeed at once: each sees its own codes.
    constexpr int threads = 4;
    int16_t h[threads];
    for (int t = 0; t < threads; t++) {
        std::string name = "f" + std::to_string(t);
        h[t] = make(name.c_str());
        std::string r = record_of("SMITH", static_cast<uint32_t>(t), 'x');
        ASSERT_EQ(kf_add(h[t], r.data(), record_length), 1);
    }
    failures wrong[threads];
    std::vector<std::thread> running;
    for (int t = 0; t < threads; t++)
        running.emplace_back([&, t] {
            char buffer[record_length];
            for (int i = 0; i < 3000; i++) {
                bool present = (i + t) % 2 == 0;
                int16_t n = kf_find(h[t], buffer, present ? "SMITH" : "JONES");
                int16_t code = kf_last_error(h[t]);
                if (present && (n != record_length || code != KF_OK)) wrong[t].note("find SMITH failed");
                if (!present && (n != 0 || code != KF_E_NOT_FOUND)) wrong[t].note("find JONES: code " + std::to_string(code));
            }
        });
    for (auto &t : running) t.join();
    for (int t = 0; t < threads; t++) EXPECT_EQ(wrong[t].count, 0) << t << ": " << wrong[t].first;
}

}  // namespace
