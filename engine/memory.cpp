/*
 * memory.cpp - the engine's allocations, each through the seam of
 * alloc_seam.h when a test has installed one. Freeing needs no seam.
 */
#include <stdlib.h>

#include "alloc_seam.h"
#include "kf_internal.h"

const kf_alloc_ops *kf_alloc_override = nullptr;

void *engine_malloc(size_t n) { return kf_alloc_override ? kf_alloc_override->malloc(n) : malloc(n); }

void *engine_calloc(size_t count, size_t n) {
    return kf_alloc_override ? kf_alloc_override->calloc(count, n) : calloc(count, n);
}

void *engine_realloc(void *block, size_t n) {
    return kf_alloc_override ? kf_alloc_override->realloc(block, n) : realloc(block, n);
}
