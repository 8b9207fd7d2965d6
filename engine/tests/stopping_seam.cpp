/*
 * stopping_seam.cpp - the seam that stops a child at the Nth write of a
 * change (stopping_seam.h).
 */
#include "stopping_seam.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "io_seam.h"

namespace {

struct {
    long at = 0;
    bool torn = false;
    bool armed = false;
    long seen = 0;
    int report = -1;
} stop;

// `at` counts from 1 and only armed calls are counted: after arm(3, false) two writes pass and the
// third stops with none of its bytes in the file.
ssize_t stopping_pwritev(int fd, const struct iovec *parts, int count, off_t at) {
    if (stop.armed && ++stop.seen == stop.at) {
        std::vector<uint8_t> bytes;
        // The parts are joined before halving, so that a torn write is cut at half of the whole:
        // 35 bytes in three parts leave the first 17.
        for (int i = 0; i < count; i++)
            bytes.insert(bytes.end(), static_cast<const uint8_t *>(parts[i].iov_base),
                         static_cast<const uint8_t *>(parts[i].iov_base) + parts[i].iov_len);
        if (stop.torn && bytes.size() > 8 && pwrite(fd, bytes.data(), bytes.size() / 2, at) < 0) _exit(8);
        char c = 'S';
        if (write(stop.report, &c, 1) != 1) _exit(9);
        for (;;) pause();
    }
    return pwritev(fd, parts, count, at);
}
ssize_t plain_pread(int fd, void *b, size_t n, off_t at) { return pread(fd, b, n, at); }
int plain_sync(int fd) { return fdatasync(fd); }

const kf_io_ops ops = {plain_pread, stopping_pwritev, plain_sync};

}  // namespace

namespace stopping_seam {

void install(int report) {
    stop.report = report;
    kf_io_override = &ops;
}

void arm(long at, bool torn) {
    stop.at = at;
    stop.torn = torn;
    // The count starts again here, so writes made before arming are not part of N.
    stop.seen = 0;
    stop.armed = true;
}

}  // namespace stopping_seam
