/*
 * kill_test.cpp - a process killed with SIGKILL in the middle of bulk adds.
 * A child adds records one after another and reports each add that returned
 * through a pipe; the parent kills it after a number of reports (and a
 * seeded pause, so that the kill lands anywhere in an add). The file must
 * reopen, hold every reported record under both keys, check clean but for
 * the add in progress (its record missing from an index, or a torn block at
 * the end), and take further adds.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "kf_internal.h"
#include "test_files.h"

namespace {

using Killed = ScratchDir;

// Record i: key 0, 8 letters of ABCD (the 65536 values spread over i, so
// that keys share beginnings and adds build chains of nodes); key 1, i in 5
// digits; then text.
std::string bulk_record(int i) {
    std::string r;
    unsigned v = (static_cast<unsigned>(i) * 40503u) % 65536u;
    for (int d = 0; d < 8; d++, v /= 4) r += "ABCD"[v % 4];
    char digits[8];
    snprintf(digits, sizeof digits, "%05d", i);
    return r + digits + " bulk record " + std::to_string(i);
}

struct Report {
    int32_t index, position;
};

[[noreturn]] void add_until_killed(const char *path, int report) {
    int16_t h = kf_open(path, 1, 0);
    for (int i = 0; h > 0 && i < 60000; i++) {
        std::string r = bulk_record(i);
        Report done = {i, kf_file_size(h)};
        if (kf_add(h, r.data(), static_cast<int16_t>(r.size())) != 1) break;
        if (write(report, &done, sizeof done) != sizeof done) break;
    }
    _exit(3);  // only reached when something failed
}

TEST_F(Killed, BulkAddsKilledAnywhereLoseNothingThatReturned) {
    const unsigned seed = 77;
    std::mt19937 rng(seed);
    for (int kill_after : {1, 40, 700, 3000}) {
        const unsigned pause_us = rng() % 400;
        printf("kill seed %u: after %d reported adds and %u us\n", seed, kill_after, pause_us);
        SCOPED_TRACE("killed after " + std::to_string(kill_after) + " adds");
        auto keys = key_list({{ALPHABETIC, 8, 0}, {NUMERIC, 5, 8}});
        ASSERT_EQ(kf_create("bulk", 1, 2, keys.data()), 1);
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipe_ends[0]);
            add_until_killed("bulk", pipe_ends[1]);
        }
        close(pipe_ends[1]);
        std::vector<Report> reported;
        Report r;
        while (static_cast<int>(reported.size()) < kill_after && read(pipe_ends[0], &r, sizeof r) == sizeof r)
            reported.push_back(r);
        usleep(pause_us);
        kill(child, SIGKILL);
        while (read(pipe_ends[0], &r, sizeof r) == sizeof r) reported.push_back(r);
        close(pipe_ends[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;
        ASSERT_GE(static_cast<int>(reported.size()), kill_after);
        const int32_t last = reported.back().position;

        const kfcheck::Problems problems = kfcheck::check_file("bulk.fil");
        printf("  %zu adds had returned; the check names %zu problems of the add in progress\n", reported.size(),
               problems.size());
        for (const kfcheck::Problem &p : problems) {
            bool torn = p.what.rfind("torn block at the end of the file", 0) == 0;
            bool in_progress = p.what.find("is missing from key") != std::string::npos && p.position > last;
            EXPECT_TRUE(torn || in_progress) << "at " << p.position << ": " << p.what;
        }
        int16_t h = kf_open("bulk", 1, 0);
        ASSERT_GT(h, 0) << kf_error;
        char buf[64];
        for (const Report &done : reported) {
            std::string data = bulk_record(done.index);
            for (int16_t key = 0; key < 2; key++) {
                ASSERT_EQ(kf_select_key(h, key), 1);
                std::string part = key == 0 ? data.substr(0, 8) : data.substr(8, 5);
                int16_t n = kf_find(h, buf, part.c_str());
                ASSERT_EQ(n, static_cast<int16_t>(data.size())) << data << " under key " << key;
                ASSERT_EQ(std::string(buf, static_cast<size_t>(n)), data);
                ASSERT_EQ(handle_table[h - 1]->record_position, done.position);
            }
        }
        const std::string more = "DDDDDDDX99999 added after the kill";
        EXPECT_EQ(kf_add(h, more.data(), static_cast<int16_t>(more.size())), 1) << kf_error;
        EXPECT_EQ(kf_find(h, buf, "99999"), static_cast<int16_t>(more.size()));
        kf_close(h);
        unlink("bulk.fil");
    }
}

}  // namespace
