/*
 * spin_pause.h - spin_pause, the processor's hint that a thread is waiting
 * in a loop for another to finish (a reader waiting out a writer's short
 * change in place). It lets a sibling hardware thread run and keeps the
 * loop from flooding the memory system; it orders nothing: the loop's own
 * atomic loads do that.
 */
#ifndef ORVANEL_ENGINE_SPIN_PAUSE_H
#define ORVANEL_ENGINE_SPIN_PAUSE_H

inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    // isb rather than yield: yield does nothing on most 64-bit ARM cores,
    // while isb waits for the pipeline to drain, a pause of about the
    // length of x86's.
    asm volatile("isb" ::: "memory");
#else
    // Elsewhere a compiler barrier alone: the loop still re-reads the counter.
    asm volatile("" ::: "memory");
#endif
}

#endif
