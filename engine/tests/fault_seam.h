/*
 * fault_seam.h - a test's hand on the system calls under the engine: it
 * counts every read, write and sync, can fail the Nth of each once, can cut
 * every read short, and can show the test each write before it reaches the
 * file (to keep the image a crash at that moment would leave).
 *
 * Installing it makes files opened afterwards read through it rather than
 * through a memory view. One seam at a time; its destructor takes it out.
 */
#ifndef ORVANEL_ENGINE_TESTS_FAULT_SEAM_H
#define ORVANEL_ENGINE_TESTS_FAULT_SEAM_H

#include <sys/uio.h>

#include <cstdint>
#include <functional>
#include <vector>

class FaultSeam {
public:
    FaultSeam();
    ~FaultSeam();
    FaultSeam(const FaultSeam &) = delete;
    FaultSeam &operator=(const FaultSeam &) = delete;

    // Counts since installation; the Nth call is number N (from 1).
    long reads = 0, writes = 0, syncs = 0;
    // Fail that call (0: none): a failed write writes nothing, a failed read
    // delivers nothing; each sets errno (EIO, ENOSPC) and returns -1.
    long fail_read = 0, fail_write = 0, fail_sync = 0;
    // A failing write of more than 8 bytes first writes the first half of
    // them, as a write cut short by a full disk may.
    bool tear_failed_write = false;
    // Set when a failure was injected; the test clears it.
    bool fired = false;
    // Above 0: no read delivers more than this many bytes.
    long read_cap = 0;
    // Called before each write reaches the file, with the bytes it will write.
    std::function<void(int fd, off_t position, const std::vector<uint8_t> &bytes)> before_write;

    // The content of the file behind fd, read past the seam.
    static std::vector<uint8_t> content(int fd);

    static FaultSeam *installed;
};

#endif
