/*
 * alloc_seam.h - the memory allocations under the engine, replaceable by a
 * test that wants the Nth to fail (every call that meets it then fails with
 * KF_E_NO_MEMORY and changes nothing). With no override installed the
 * engine calls the C library directly (one null test per allocation).
 */
#ifndef ORVANEL_ENGINE_ALLOC_SEAM_H
#define ORVANEL_ENGINE_ALLOC_SEAM_H

#include <stddef.h>

struct kf_alloc_ops {
    void *(*malloc)(size_t n);
    void *(*calloc)(size_t count, size_t n);
    void *(*realloc)(void *block, size_t n);
};

extern const kf_alloc_ops *kf_alloc_override;

#endif
