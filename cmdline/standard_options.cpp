// standard_options.cpp - --help, --version, refused options and operands,
// the same for every program of the tool set.
#include "cmdline/standard_options.h"

#include <cerrno>
#include <cstring>

#ifndef ORVANEL_VERSION
#error "ORVANEL_VERSION is given to every target by the top CMakeLists.txt"
#endif

namespace cmdline {

namespace {

// Writes `text` and makes sure it left the program: a full disk or a closed
// pipe shows up at the flush. Status 0, or 1 with the reason on `err`.
int answer(const ProgramText& program, const std::string& text, std::FILE* out, std::FILE* err) {
    errno = 0;
    if (std::fputs(text.c_str(), out) != EOF && std::fflush(out) == 0) return 0;
    const int reason = errno;
    std::fprintf(err, "%s: write error: %s\n", program.name, reason != 0 ? std::strerror(reason) : "unknown error");
    return 1;
}

}  // namespace

const char* const terminal_help =
    "\n"
    "Under tmux or GNU screen, Esc and a key typed within the multiplexer's wait\n"
    "arrive as Alt with that key: \"set -sg escape-time 10\" in ~/.tmux.conf, or\n"
    "\"maptimeout 10\" in ~/.screenrc, makes Esc arrive alone. The screen needs a\n"
    "UTF-8 locale and a TERM other than dumb (ORVANEL_DRAW=always draws anyway).\n";

StandardOptions read_standard_options(int argc, const char* const* argv, const ProgramText& program,
                                      std::FILE* out, std::FILE* err) {
    StandardOptions result;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            result.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
        } else if (argument == "--help" || argument == "-h") {
            result.exit_status =
                answer(program, std::string(program.help) + (program.in_terminal ? terminal_help : ""), out, err);
            return result;
        } else if (argument == "--version") {
            result.exit_status =
                answer(program, std::string(program.name) + " (Orvanel Toolbox) " ORVANEL_VERSION "\n", out, err);
            return result;
        } else {
            std::fprintf(err, "%s: unrecognized option '%s'\nTry '%s --help' for more information.\n", program.name,
                         argument.c_str(), program.name);
            result.exit_status = 2;
            return result;
        }
    }
    return result;
}

}  // namespace cmdline
