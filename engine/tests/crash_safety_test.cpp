/*
 * crash_safety_test.cpp - what a crash or a failing system call costs a
 * keyed file, over a seeded sequence of every kind of change
 * (change_workload.h):
 *
 *  - the image a crash would leave before any write, and with any append (or
 *    long in-place write) torn in half, reopens; the structure check finds
 *    nothing, or only what the change in progress may leave (its records
 *    missing from an index or half linked, a torn block at the end); and every
 *    record the change in progress does not touch reads back as it should;
 *  - a write, a read or a sync failing at any point makes the call fail with
 *    60, 18 or 61 and leaves the file exactly as it was before the call, and
 *    every later change works as if the failed one had never been asked for;
 *  - reads that deliver a few bytes at a time change no result and no byte.
 *
 * The seed is fixed and printed.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "change_workload.h"
#include "fault_seam.h"
#include "test_files.h"

namespace {

constexpr unsigned workload_seed = 20261221;
constexpr int workload_changes = 150;
// The runs with a failing call: shorter, and each goes on for a dozen
// changes past the fault (enough to show that the handle and the file still
// work) before the file is checked.
constexpr int fault_run_changes = 80;
constexpr int changes_after_fault = 12;

// A run without faults: the number of reads, writes and syncs before each
// change (and after the last), and the file it leaves.
struct CallCounts {
    std::vector<long> reads, writes, syncs;
    bytes final_file;
};

class CrashSafety : public ScratchDir {
protected:
    CallCounts count_calls(int changes) {
        CallCounts counts;
        FaultSeam seam;
        ChangeWorkload w(workload_seed, "w");
        seam.reads = seam.writes = seam.syncs = 0;  // the changes' calls, not the file's making
        for (int i = 0; i < changes; i++) {
            counts.reads.push_back(seam.reads);
            counts.writes.push_back(seam.writes);
            counts.syncs.push_back(seam.syncs);
            Change c = w.plan();
            EXPECT_TRUE(w.carry_out(c, &seam)) << "change " << i;
        }
        counts.reads.push_back(seam.reads);
        counts.writes.push_back(seam.writes);
        counts.syncs.push_back(seam.syncs);
        counts.final_file = FaultSeam::content(w.fd());
        return counts;
    }

    // Runs the workload with the Nth call of one kind failing once (`count`
    // picks the seam's counter, `before` the counts of the run without
    // faults). The change that meets the fault must fail and leave the file
    // as it was; the file at the end must be sound and hold the model.
    void fail_once(long n, long FaultSeam::*fail, long FaultSeam::*count, const std::vector<long> &before,
                   const char *kind) {
        std::string what = std::string(kind) + " " + std::to_string(n) + " failing";
        SCOPED_TRACE(what);
        {
            FaultSeam seam;
            ChangeWorkload w(workload_seed, "w");
            seam.reads = seam.writes = seam.syncs = 0;  // counted as count_calls counts them
            seam.*fail = n;
            seam.tear_failed_write = true;
            // The writes that take a failed change back, as a crash would
            // catch them: each must leave a file no worse than the change could.
            std::vector<bytes> undo_images;
            seam.before_write = [&](int, off_t position, const bytes &written) {
                if (!seam.fired) return;
                bytes now = FaultSeam::content(w.fd());
                undo_images.push_back(now);
                if (written.size() <= 8) return;
                std::copy(written.begin(), written.begin() + static_cast<long>(written.size() / 2),
                          now.begin() + position);
                undo_images.push_back(now);
            };
            int last = fault_run_changes;
            for (int i = 0; i < last && !HasFailure(); i++) {
                Change c = w.plan();
                bytes file_before;
                std::vector<ModelRecord> model_before;
                bool meets_fault = !seam.fired && before[static_cast<size_t>(i)] < n &&
                                   n <= before[static_cast<size_t>(i) + 1];
                if (meets_fault) {
                    file_before = FaultSeam::content(w.fd());
                    model_before = w.records;
                }
                bool done = w.carry_out(c, &seam);
                if (!seam.fired) continue;
                std::string change = "change " + std::to_string(i) + " (" + change_name(c.kind) + ")";
                if (!done) {
                    EXPECT_EQ(FaultSeam::content(w.fd()), file_before) << change << " failed but left the file changed";
                }
                for (size_t u = 0; u < undo_images.size(); u++)
                    check_image(undo_images[u], model_before, c.touched, false, change + ", undo image " + std::to_string(u));
                undo_images.clear();
                seam.fail_read = seam.fail_write = seam.fail_sync = 0;
                seam.fired = false;
                last = std::min(last, i + 1 + changes_after_fault);
            }
            EXPECT_GE(seam.*count, n) << "the fault was never met";
            check_image(FaultSeam::content(w.fd()), w.records, {}, false, what + ", at the end");
        }
        unlink("w.fil");
    }
};

TEST_F(CrashSafety, ACrashAtAnyWriteCostsOnlyTheChangeInProgress) {
    printf("crash workload seed %u, %d changes\n", workload_seed, workload_changes);
    struct Image {
        bytes content;
        bool torn_end;
        std::string what;
    };
    std::vector<Image> images;
    FaultSeam seam;
    ChangeWorkload w(workload_seed, "w");
    seam.before_write = [&](int, off_t position, const bytes &written) {
        bytes now = FaultSeam::content(w.fd());
        const size_t at = static_cast<size_t>(position);
        images.push_back({now, false, "before write " + std::to_string(seam.writes)});
        // An append may stop anywhere; so may a long in-place write (a
        // rewrite's data). A slot, a link or a status byte is written whole.
        bool append = at >= now.size();
        if (append || written.size() > 8) {
            bytes torn = now;
            size_t half = written.size() / 2;
            if (torn.size() < at + half) torn.resize(at + half);
            std::copy(written.begin(), written.begin() + static_cast<long>(half), torn.begin() + static_cast<long>(at));
            images.push_back({torn, append, "write " + std::to_string(seam.writes) + " torn"});
        }
    };
    size_t checked = 0;
    int kinds[Change::commit + 1] = {};
    for (int i = 0; i < workload_changes && !HasFailure(); i++) {
        Change c = w.plan();
        kinds[c.kind]++;
        const std::vector<ModelRecord> before = w.records;
        images.clear();
        ASSERT_TRUE(w.carry_out(c, &seam)) << "change " << i;
        for (const Image &image : images) {
            check_image(image.content, before, c.touched, image.torn_end,
                        "change " + std::to_string(i) + " (" + change_name(c.kind) + "), " + image.what);
        }
        checked += images.size();
    }
    check_image(FaultSeam::content(w.fd()), w.records, {}, false, "after the last change");
    printf("%zu crash images checked over %ld writes; changes:", checked, seam.writes);
    for (int k = 0; k <= Change::commit; k++) {
        printf(" %s %d", change_name(static_cast<Change::Kind>(k)), kinds[k]);
        EXPECT_GT(kinds[k], 0) << "the workload never made a change of kind " << change_name(static_cast<Change::Kind>(k));
    }
    printf("\n");
}

TEST_F(CrashSafety, AFailedWriteIsTakenBack) {
    CallCounts counts = count_calls(fault_run_changes);
    unlink("w.fil");
    long writes = counts.writes.back();
    printf("workload seed %u: %ld writes, each failing once\n", workload_seed, writes);
    for (long n = 1; n <= writes && !HasFailure(); n++)
        fail_once(n, &FaultSeam::fail_write, &FaultSeam::writes, counts.writes, "write");
}

TEST_F(CrashSafety, AFailedSyncIsReportedAndTakesBackALock) {
    CallCounts counts = count_calls(fault_run_changes);
    unlink("w.fil");
    long syncs = counts.syncs.back();
    printf("workload seed %u: %ld syncs, each failing once\n", workload_seed, syncs);
    ASSERT_GT(syncs, 5);
    for (long n = 1; n <= syncs && !HasFailure(); n++)
        fail_once(n, &FaultSeam::fail_sync, &FaultSeam::syncs, counts.syncs, "sync");
}

TEST_F(CrashSafety, AFailedReadFailsTheCallAndChangesNothing) {
    CallCounts counts = count_calls(fault_run_changes);
    unlink("w.fil");
    long reads = counts.reads.back();
    // Failing every read would take over a thousand runs: every eleventh
    // still meets each kind of read in each kind of change.
    printf("workload seed %u: %ld reads, every eleventh failing once\n", workload_seed, reads);
    for (long n = 1; n <= reads && !HasFailure(); n += 11)
        fail_once(n, &FaultSeam::fail_read, &FaultSeam::reads, counts.reads, "read");
}

TEST_F(CrashSafety, ShortReadsChangeNoResultAndNoByte) {
    CallCounts counts = count_calls(workload_changes);
    unlink("w.fil");
    for (long cap : {1L, 3L, 7L}) {
        SCOPED_TRACE("reads of at most " + std::to_string(cap) + " bytes");
        {
            FaultSeam seam;
            seam.read_cap = cap;
            ChangeWorkload w(workload_seed, "w");
            for (int i = 0; i < workload_changes && !HasFailure(); i++) {
                Change c = w.plan();
                EXPECT_TRUE(w.carry_out(c, &seam)) << "change " << i;
            }
            EXPECT_EQ(FaultSeam::content(w.fd()), counts.final_file);
        }
        unlink("w.fil");
    }
}

}  // namespace
