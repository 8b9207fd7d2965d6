/*
 * io_seam.h - the system calls under the engine's file access, replaceable by
 * a test that wants the Nth write or sync to fail or a read to come up short:
 * every read and write of a file's bytes, kf_create's write of a new file and
 * kf_open's reads of the header and key table included. With no override
 * installed the engine calls the system directly (one null test per call). A
 * file opened while an override is installed is read through it too instead
 * of through the memory view. Opening, closing, fstat, cutting a failed
 * append off and the memory view itself are not in the seam.
 */
#ifndef ORVANEL_ENGINE_IO_SEAM_H
#define ORVANEL_ENGINE_IO_SEAM_H

#include <sys/types.h>
#include <sys/uio.h>

struct kf_io_ops {
    ssize_t (*pread)(int fd, void *buffer, size_t n, off_t position);
    ssize_t (*pwritev)(int fd, const struct iovec *parts, int count, off_t position);
    int (*sync)(int fd);  // in place of fdatasync
};

extern const kf_io_ops *kf_io_override;

#endif
