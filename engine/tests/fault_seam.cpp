/*
 * fault_seam.cpp - the counting, failing seam of fault_seam.h.
 */
#include "fault_seam.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io_seam.h"

// Replaces the engine's read, write and sync operations for the lifetime of one FaultSeam,
// counting calls and failing chosen ones. The seam functions reach that object through installed,
// so the constructor sets it before kf_io_override and the destructor clears it afterwards.
FaultSeam *FaultSeam::installed = nullptr;

namespace {

ssize_t seam_pread(int fd, void *buffer, size_t n, off_t position) {
    FaultSeam &s = *FaultSeam::installed;
    // The count rises before the test, so a fail_read of 1 fails the first read and the second
    // goes through again.
    if (++s.reads == s.fail_read) {
        s.fired = true;
        errno = EIO;
        return -1;
    }
    if (s.read_cap > 0 && n > static_cast<size_t>(s.read_cap)) n = static_cast<size_t>(s.read_cap);
    return pread(fd, buffer, n, position);
}

ssize_t seam_pwritev(int fd, const iovec *parts, int count, off_t position) {
    FaultSeam &s = *FaultSeam::installed;
    std::vector<uint8_t> bytes;
    // Joins the parts so that a torn write can stop at half of the total, even inside a part.
    for (int i = 0; i < count; i++) {
        auto *p = static_cast<const uint8_t *>(parts[i].iov_base);
        bytes.insert(bytes.end(), p, p + parts[i].iov_len);
    }
    if (++s.writes == s.fail_write) {
        s.fired = true;
        // A slot, a link or a status byte (at most 8 bytes) is written whole or not at all.
        bool tear = s.tear_failed_write && bytes.size() > 8;
        // A torn write of 20 bytes leaves 10 in the file yet still returns -1; errno is set
        // afterwards, so an error of this pwrite doesn't show through.
        if (tear && pwrite(fd, bytes.data(), bytes.size() / 2, position) < 0) {
            // Nothing was written, which is a failed write too.
        }
        errno = ENOSPC;
        return -1;
    }
    // Runs ahead of pwrite, so content(fd) called from here gives the file without this write.
    if (s.before_write) s.before_write(fd, position, bytes);
    return pwrite(fd, bytes.data(), bytes.size(), position);
}

int seam_sync(int fd) {
    FaultSeam &s = *FaultSeam::installed;
    if (++s.syncs == s.fail_sync) {
        s.fired = true;
        errno = EIO;
        return -1;
    }
    return fsync(fd);
}

const kf_io_ops seam_ops = {seam_pread, seam_pwritev, seam_sync};

}  // namespace

FaultSeam::FaultSeam() {
    installed = this;
    kf_io_override = &seam_ops;
}

FaultSeam::~FaultSeam() {
    kf_io_override = nullptr;
    installed = nullptr;
}

std::vector<uint8_t> FaultSeam::content(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        // An error or an early end stops the loop, and the resize below drops the bytes that were
        // not read.
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}
