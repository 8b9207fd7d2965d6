/*
 * alloc_fault_test.cpp - memory that runs out: a fixed sequence of calls
 * (making and opening files, adds that grow the tries, rewrites in place
 * and moved, deletes, undeletes, continuations, locks, handles enough to
 * grow the handle table) is run once to count its allocations, then once
 * per allocation with that one failing. The call that meets it must fail
 * with KF_E_NO_MEMORY and change nothing, neither the file's bytes nor the
 * handle record; tried again, it succeeds, and the file ends as the run
 * without faults left it.
 */
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "test_files.h"

namespace {

// Counts allocations and fails the Nth once.
struct AllocFaults {
    long count = 0, fail = 0;
    bool fired = false;
    static AllocFaults *installed;
    bool take() {
        if (++count != fail) return true;
        fired = true;
        return false;
    }
};
AllocFaults *AllocFaults::installed = nullptr;

const kf_alloc_ops counting_ops = {
    [](size_t n) { return AllocFaults::installed->take() ? malloc(n) : nullptr; },
    [](size_t c, size_t n) { return AllocFaults::installed->take() ? calloc(c, n) : nullptr; },
    [](void *b, size_t n) { return AllocFaults::installed->take() ? realloc(b, n) : nullptr; },
};

// The handle record's documented fields, pointers left out.
std::string fields_of(int16_t h) {
    if (h < 1 || h > handle_table_size || !handle_table[h - 1]) return "no handle";
    const kf_handle_record &f = *handle_table[h - 1];
    return std::to_string(f.current_key) + " " + std::to_string(f.current_digit) + " " + std::to_string(f.writable) +
           " " + std::to_string(f.key_type) + " " + std::to_string(f.node_position) + " " +
           std::to_string(f.prefix_node) + " " + std::to_string(f.record_position) + " " +
           std::to_string(f.next_position) + " " + std::to_string(f.file_length) + " " + std::to_string(f.prev_link) +
           " " + std::to_string(f.next_link) + " " + std::to_string(f.prefix_digit) + " " +
           std::to_string(f.status) + " " + std::to_string(f.last_direction) + " " + std::to_string(f.read_limit);
}

// A call under test, after the finds that make its record current.
struct Step {
    std::string what;
    std::function<bool()> call;
    std::function<bool()> prepare = [] { return true; };
};

class AllocFault : public ScratchDir {
protected:
    int16_t h_ = 0;
    std::vector<int16_t> others_;
    char buf_[4096] = {};

    std::string record(const char *key0, int n, size_t length) {
        char number[8];
        snprintf(number, sizeof number, "%03d", n % 1000);
        std::string r = std::string(key0).substr(0, 4) + number;
        r.resize(length, static_cast<char>('a' + n % 26));
        return r;
    }

    std::vector<Step> steps() {
        std::vector<Step> s;
        s.push_back({"kf_create", [] {
                         auto keys = key_list({{KF_ALPHABETIC, 4, 0}, {KF_NUMERIC, 3, 4}});
                         return kf_create("a", 1, 2, keys.data()) == 1;
                     }});
        s.push_back({"kf_open", [this] { return (h_ = kf_open("a", 1, 0)) > 0; }});
        const char *names[] = {"ADAM", "ADLE", "ACOR", "BAKE", "BALL", "SMIT", "SMYT", "SMIL", "ZULU", "ZUMA"};
        for (int i = 0; i < 10; i++) {
            std::string r = record(names[i], i, i == 3 ? 3000 : 20);
            s.push_back({"kf_add " + std::string(names[i]),
                         [this, r] { return kf_add(h_, r.data(), static_cast<int16_t>(r.size())) == 1; }});
        }
        // In place, a long record: its old bytes are kept for the undo.
        std::string long_rewrite = record("BAKE", 3, 3000);
        long_rewrite[2000] = '!';
        auto find = [this](const char *key) { return [this, key] { return kf_find(h_, buf_, key) > 0; }; };
        s.push_back({"kf_rewrite in place",
                     [this, long_rewrite] {
                         return kf_rewrite(h_, long_rewrite.data(), static_cast<int16_t>(long_rewrite.size())) > 0;
                     },
                     find("BAKE")});
        std::string grown = record("SMIT", 77, 400);
        s.push_back({"kf_rewrite moved, new keys",
                     [this, grown] { return kf_rewrite(h_, grown.data(), static_cast<int16_t>(grown.size())) > 0; },
                     find("SMIT")});
        s.push_back({"kf_delete", [this] { return kf_delete(h_, buf_) == 1; }, find("ZULU")});
        s.push_back({"kf_undelete", [this] { return kf_undelete(h_, buf_) == 1; }, [this] {
                         // The deleted ZULU, found by walking the file.
                         for (int16_t n = kf_first_physical(h_, buf_); n != 0; n = kf_next_physical(h_, buf_))
                             if (n < 0 && memcmp(buf_, "ZULU", 4) == 0) return true;
                         return false;
                     }});
        s.push_back({"kf_append_continuation", [this] { return kf_append_continuation(h_, "more", 4) == 1; },
                     find("ADAM")});
        s.push_back({"kf_lock", [this] { return kf_lock(h_) == 1; }, find("BALL")});
        s.push_back({"kf_add_unkeyed", [this] { return kf_add_unkeyed(h_, "loose", 5) == 1; }});
        for (int i = 0; i < 9; i++)
            s.push_back({"kf_open another", [this] {
                             int16_t o = kf_open("a", 0, 1);
                             if (o > 0) others_.push_back(o);
                             return o > 0;
                         }});
        return s;
    }

    // Runs every step, the Nth allocation failing (0: none). The number of
    // allocations made, 0 when there was no Nth, or -1 after a failure.
    long run(long fail_at, bytes *final_file) {
        AllocFaults faults;
        faults.fail = fail_at;
        AllocFaults::installed = &faults;
        kf_alloc_override = &counting_ops;
        for (const Step &step : steps()) {
            EXPECT_TRUE(step.prepare()) << "before " << step.what;
            bytes before = read_file("a.fil");
            std::string handle_before = fields_of(h_);
            bool was_fired = faults.fired;
            bool ok = step.call();
            if (faults.fired && !was_fired) {
                SCOPED_TRACE(step.what + " meeting allocation " + std::to_string(fail_at));
                EXPECT_FALSE(ok);
                EXPECT_EQ(kf_error, KF_E_NO_MEMORY);
                EXPECT_EQ(read_file("a.fil"), before);
                EXPECT_EQ(fields_of(h_), handle_before);
                ok = step.prepare() && step.call();  // memory is there again
            }
            EXPECT_TRUE(ok) << step.what << " failed: " << kf_error;
            if (::testing::Test::HasFailure()) break;
        }
        kf_alloc_override = nullptr;
        AllocFaults::installed = nullptr;
        for (int16_t o : others_) kf_close(o);
        others_.clear();
        if (h_ > 0) kf_close(h_);
        h_ = 0;
        *final_file = read_file("a.fil");
        unlink("a.fil");
        if (::testing::Test::HasFailure()) return -1;
        return fail_at > 0 && !faults.fired ? 0 : faults.count;
    }
};

// The handle table is the process's: it grows in the first run only (the
// one without faults), so its growth is not among the allocations failed.
TEST_F(AllocFault, EachAllocationFailingOnceFailsItsCallWithNoChange) {
    bytes expected;
    ASSERT_GT(run(0, &expected), 20);
    long n = 1;
    for (bytes final_file; !HasFailure() && run(n, &final_file) > 0; n++)
        EXPECT_EQ(final_file, expected) << "allocation " << n << " failing";
    EXPECT_GT(n, 20);
}

// The table's growth on its own: with every slot taken and the slot count
// at a power of two (the table doubles from 8), the next kf_open grows it.
// Each of the open's allocations failing gives 7, leaves the table as it was
// and every open handle working.
TEST_F(AllocFault, AFailedGrowthOfTheHandleTableLeavesEveryHandle) {
    auto keys = key_list({{KF_ASCII, 4, 0}});
    ASSERT_EQ(kf_create("t", 0, 1, keys.data()), 1);
    const int32_t size = static_cast<int32_t>(read_file("t.fil").size());
    std::vector<int16_t> open;
    auto full_at_a_power_of_two = [] {
        for (int16_t h = 1; h <= handle_table_size; h++)
            if (!handle_table[h - 1]) return false;
        return handle_table_size >= 8 && (handle_table_size & (handle_table_size - 1)) == 0;
    };
    while (!full_at_a_power_of_two()) {
        int16_t h = kf_open("t", 1, 0);
        ASSERT_GT(h, 0);
        open.push_back(h);
    }
    const int16_t slots = handle_table_size;
    for (long n = 1;; n++) {
        AllocFaults faults;
        faults.fail = n;
        AllocFaults::installed = &faults;
        kf_alloc_override = &counting_ops;
        int16_t h = kf_open("t", 1, 0);
        kf_alloc_override = nullptr;
        AllocFaults::installed = nullptr;
        if (!faults.fired) {
            ASSERT_EQ(h, slots + 1);
            EXPECT_GT(n, 3) << "the handle's own two and the table's two";
            kf_close(h);
            break;
        }
        SCOPED_TRACE("allocation " + std::to_string(n) + " of kf_open failing");
        EXPECT_EQ(h, 0);
        EXPECT_EQ(kf_error, KF_E_NO_MEMORY);
        EXPECT_LE(handle_table_size, slots + 1);
        for (int16_t o : open) EXPECT_EQ(kf_file_size(o), size) << o;
    }
    for (int16_t o : open) EXPECT_EQ(kf_close(o), 1);
}

}  // namespace
