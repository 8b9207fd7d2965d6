/*
 * change_workload.h - a seeded sequence of every kind of change (adds,
 * rewrites in place and moving, deletes, undeletes, continuation appends at
 * either end of a chain, locks, commits) on a prefixed file with two keys,
 * with a model of what the file must hold after each change. The crash and
 * fault tests run it under a FaultSeam and check files against the model.
 *
 * Each change is planned first (target, data, and the blocks it may write),
 * then carried out, so that a test knows before the first write which
 * records the change in progress may leave half done.
 */
#ifndef ORVANEL_ENGINE_TESTS_CHANGE_WORKLOAD_H
#define ORVANEL_ENGINE_TESTS_CHANGE_WORKLOAD_H

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fault_seam.h"

// A keyed record the model knows, with its continuation chain.
struct ModelRecord {
    int32_t position = 0;
    std::string data;
    bool live = true;
    bool locked = false;
    std::vector<int32_t> chain;  // continuation positions, in chain order
    std::vector<std::string> chain_data;
};

struct Change {
    enum Kind { add, rewrite, remove, restore, append_front, append_back, lock, commit } kind = commit;
    int target = -1;   // index into the model's records
    std::string data;  // the new record's or continuation's data
    // Positions of the blocks the change may write (the file's end for what
    // it appends): the records they belong to may be left half changed.
    std::set<int32_t> touched;
};

const char *change_name(Change::Kind kind);

class ChangeWorkload {
public:
    // Creates and opens `path` (writable, key 0 current).
    ChangeWorkload(unsigned seed, const std::string &path);
    ~ChangeWorkload();

    Change plan();
    // Carries the change out, checking every result against the model, and
    // updates the model. Returns false, with the model unchanged, when a call
    // failed while `seam` had just injected a fault (any other failure is a
    // test failure).
    bool carry_out(const Change &change, FaultSeam *seam);

    std::vector<ModelRecord> records;
    int16_t handle = 0;
    int fd() const;

private:
    std::string fresh_key_record(int tail);
    bool key_free(const std::string &data, int except) const;
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    // A record of the model that the change can work on, or -1.
    int pick_record(bool live, bool unlocked, bool with_chain = false);
    bool make_current(const ModelRecord &r);
    bool succeeded(bool ok, const char *what);

    std::mt19937 rng_;
    FaultSeam *seam_ = nullptr;
    char buf_[512] = {};
};

// Checks a file image against the model: it reopens; the structure check
// finds nothing wrong, or only what a change in progress may leave behind
// (the touched records missing from an index or half linked, and, when
// `torn_end` is set, a torn block at the end); and every record the change
// does not touch reads back as the model says. Failures are reported to the
// running test with `what`.
void check_image(const std::vector<uint8_t> &image, const std::vector<ModelRecord> &model,
                 const std::set<int32_t> &touched, bool torn_end, const std::string &what);

#endif
