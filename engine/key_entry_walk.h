/*
 * key_entry_walk.h - the engine's half of interactive key entry: the walk
 * down the current key's trie one typed byte at a time and back up, for the
 * console kit's kf_input_key and kf_input_part, which read the keyboard and
 * echo. This is the one engine header besides kf.h that the console kit may
 * include (through the kf_key_entry target); programs never see it. The
 * functions carry the kf_ prefix because the console library reaches them
 * through libkf.so's exports. Implemented in key_entry_walk.cpp.
 */
#ifndef ORVANEL_ENGINE_KEY_ENTRY_WALK_H
#define ORVANEL_ENGINE_KEY_ENTRY_WALK_H

#include <stdint.h>

// Validates handle and starts a key at the current key's root (no current
// record). The current key's part count, or 0.
extern "C" int16_t kf_key_entry_begin(int16_t handle);
// The length of part `part` of the current key; 0 with kf_error 9 when the
// thread has no current file, 13 when the key has no such part or there is
// no buffer for the record.
extern "C" int16_t kf_key_entry_part(int16_t part, const void *buffer);
// Follows the slot of typed byte c (0 ends a short part). 1: down into a
// node; 2: a record reached, read into buffer and current (*length its data
// length); 0: an empty slot; -1: damage or a failed read (kf_error set).
extern "C" int16_t kf_key_entry_step(uint8_t c, void *buffer, int16_t *length);
// Takes one typed byte back: up to the parent node. 1, or 0 with kf_error 18.
extern "C" int16_t kf_key_entry_back(void);

#endif
