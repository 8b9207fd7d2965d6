/*
 * io_seam.h - the system calls under the engine's file access, replaceable by
 * a test that wants the Nth write or sync to fail, a read to come up short or
 * an open to be refused: every read and write of a file's bytes (kf_create's
 * write of a new file and kf_open's reads of the header and key table
 * included), every open, close, stat, truncation and removal. With no
 * override installed the engine calls the system directly (one null test per
 * call); an override may leave the later members null, which then call the
 * system too. A file opened while an override is installed is read through
 * it instead of through a memory view, so the view is never made then.
 */
#ifndef ORVANEL_ENGINE_IO_SEAM_H
#define ORVANEL_ENGINE_IO_SEAM_H

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

struct kf_io_ops {
    ssize_t (*pread)(int fd, void *buffer, size_t n, off_t position);
    ssize_t (*pwritev)(int fd, const struct iovec *parts, int count, off_t position);
    int (*sync)(int fd);  // in place of fdatasync
    // Optional: null calls the system.
    int (*open)(const char *path, int flags, mode_t mode) = nullptr;
    int (*close)(int fd) = nullptr;
    int (*fstat)(int fd, struct stat *st) = nullptr;
    int (*lstat)(const char *path, struct stat *st) = nullptr;
    int (*ftruncate)(int fd, off_t length) = nullptr;
    int (*unlink)(const char *path) = nullptr;
};

extern const kf_io_ops *kf_io_override;

#endif
