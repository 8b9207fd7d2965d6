// key_entry.h - interactive key entry, the work behind kf_input_key and
// kf_input_part (declared in kf.h for the programs): the user types a key
// of the current file's current key while its trie is walked.
//
// Needs a running machine (it reads the keyboard and echoes). The C entry
// points call these: key_entry_c.cpp for programs that run a machine of
// their own, kf_console.cpp for C and Pascal programs through the console
// library.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace console {

// kf_input_part: one part of the current key, from where the previous one
// ended.
std::int16_t input_part(std::int16_t part, void* buffer, char* text);
// kf_input_key: the whole key; `text_buffers` holds the char* text buffers,
// one per part, ending at the part count or the first null.
std::int16_t input_key(std::int16_t handle, void* buffer, std::va_list text_buffers);

}  // namespace console
