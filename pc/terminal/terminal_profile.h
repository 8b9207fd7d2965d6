// terminal_profile.h - what the environment says of the terminal the tools
// run in, before they draw: whether they can draw on it at all (a UTF-8
// locale, a TERM other than dumb), how its keys are to be read (its erase
// character, 8-bit meta, the Linux console's function keys), and whether a
// multiplexer sits between it and the tools, joining an Esc with the key
// after it.
//
// Pure functions of an environment lookup (a variable's value, or nullptr)
// and of facts read elsewhere (the locale's codeset, the terminal's erase
// character, tmux's escape-time), so that each case is a test; the
// *_here() forms read them from this process.
#pragma once

#include "pc/keyboard/terminal_decoder.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pc {

using EnvironmentLookup = std::function<const char*(const char*)>;

// The process environment.
EnvironmentLookup process_environment();

// Why the tools cannot draw on this terminal, as one line naming what is
// needed (starting with `program`), or "" when they can. ORVANEL_DRAW=always
// draws anyway. `codeset` is the locale's character set (nl_langinfo).
std::string drawing_refusal(const char* program, const EnvironmentLookup& env, const std::string& codeset);
std::string drawing_refusal_here(const char* program);

// How the terminal's keys are read. `erase` is the terminal's erase
// character (what its Backspace sends), 0 when unknown.
DecoderOptions decoder_options(const EnvironmentLookup& env, std::uint8_t erase);

enum class Multiplexer { none, tmux, screen };

struct MultiplexerWait {
    Multiplexer which = Multiplexer::none;
    int escape_ms = 0;  // how long it waits after an Esc for a key to join with it
};

// TMUX or STY set: which multiplexer, and its wait (`tmux_escape_time`
// asks the tmux server, -1 when it cannot; tmux's default 500 ms is
// assumed then, and GNU screen's maptimeout default 300 ms, which cannot
// be read from outside).
MultiplexerWait multiplexer_wait(const EnvironmentLookup& env, const std::function<int()>& tmux_escape_time);
MultiplexerWait multiplexer_wait_here();

// What to tell the user once a key came as Esc and another key joined by
// a multiplexer whose wait is long enough for that to be a mistake; "" when
// nothing needs saying.
std::string multiplexer_notice(const MultiplexerWait& wait);

}  // namespace pc
