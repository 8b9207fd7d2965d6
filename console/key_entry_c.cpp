// key_entry_c.cpp - kf_input_key and kf_input_part for programs that run a
// machine of their own (the tools and the tests, on pc::run_in_terminal or
// the headless machine): straight through to the key entry. Whatever the
// machine throws (the program's end, a used-up test script) goes on to
// where the program was started.
#include "console/key_entry.h"

#include "kf.h"

extern "C" int16_t kf_input_part(int16_t part, void* buffer, char* text) {
    return console::input_part(part, buffer, text);
}

extern "C" int16_t kf_input_key(int16_t handle, void* buffer, ...) {
    std::va_list texts;
    va_start(texts, buffer);
    const int16_t result = console::input_key(handle, buffer, texts);
    va_end(texts);
    return result;
}
