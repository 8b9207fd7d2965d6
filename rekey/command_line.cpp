// command_line.cpp - reading rekey's arguments, and the help and version
// texts.
#include "command_line.h"

#include <cstring>

namespace rekey {

namespace {

// Sorts argv into a CommandLine and answers the outcomes that need no terminal. read_command_line
// prints nothing: it records an action, and answer_command_line later writes the text to the
// streams it is given and returns the exit status. A caller must look at the action as well as
// that status, because run and a successful help both give 0.
constexpr const char* help_text =
    "Usage: rekey [FILE]\n"
    "Give the keyed file FILE a new set of keys, in the terminal.\n"
    "\n"
    "rekey shows each key of FILE and asks whether it stays, lets you add keys\n"
    "part by part, builds a new file under the new keys beside the old one,\n"
    "copies every live record into it (showing each record that a new key\n"
    "refuses as a duplicate) and offers to put it in the old file's place,\n"
    "keeping the old one as a backup with the extension .bak. A FILE whose name\n"
    "has no dot gets the extension .fil. Without FILE, rekey asks for it.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when the file was replaced or left as you chose, 1 when\n"
    "something failed (the old file is then unchanged), 2 for a command line\n"
    "that is not understood.\n"
    "\n"
    "kfutil rebuild --keys does the same copy without the dialogue.\n";

}  // namespace

CommandLine read_command_line(int argc, char** argv) {
    CommandLine line;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // A lone "-" has its terminator as second character, so it counts as a file name, and so
        // does an empty argument.
        const bool option = !options_end && argument[0] == '-' && argument[1] != '\0';
        if (!option) {
            // The pointer goes into argv itself, so argv must outlive the result.
            if (line.file == nullptr) line.file = argument;
            continue;
        }
        if (std::strcmp(argument, "--") == 0) {
            options_end = true;
        } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            // The first deciding option wins: "--help --frob" gives help, "--frob --help" gives
            // bad_option.
            line.action = CommandLine::Action::help;
            return line;
        } else if (std::strcmp(argument, "--version") == 0) {
            line.action = CommandLine::Action::version;
            return line;
        } else {
            line.action = CommandLine::Action::bad_option;
            line.bad_option = argument;
            return line;
        }
    }
    return line;
}

int answer_command_line(const CommandLine& line, std::FILE* out, std::FILE* err) {
    switch (line.action) {
        case CommandLine::Action::help:
            std::fputs(help_text, out);
            // fputs may leave the text in the buffer, so a full disk can show up as late as the
            // flush; ferror also catches an earlier failed write.
            return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
        case CommandLine::Action::version:
            std::fputs("rekey (Orvanel Toolbox) " ORVANEL_VERSION "\n", out);
            return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
        case CommandLine::Action::bad_option:
            std::fprintf(err, "rekey: unknown option '%s'\nTry 'rekey --help' for more information.\n",
                         line.bad_option.c_str());
            return 2;
        case CommandLine::Action::run:
            break;
    }
    return 0;
}

}  // namespace rekey
