// main.cpp - kfutil, the keyed-file engine's command-line tool: checking,
// describing, listing, dumping, exporting, importing, rebuilding and
// salvaging keyed files.
//
// The command line is read here, once for every subcommand: --help and
// --version answer on standard output, and a command line that cannot be
// read is named in kfutil's own message form with exit status 2. The exit
// statuses are those of tool_support.h, listed in the help text.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "kfcopy/removed_on_signal.h"
#include "tool_support.h"

namespace {

constexpr const char* description =
    "kfutil: check, describe, list, dump, export, import, rebuild and salvage keyed files.\n"
    "A FILE whose name has no dot gets the extension .fil, as the engine gives it.\n"
    "Keys are numbered from 0, as kf_open and kf_select_key number them.";

constexpr const char* exit_statuses =
    "Exit status: 0 done, nothing wrong found; 1 check found faults, records were\n"
    "refused or dropped, records the file holds were not delivered (each is named),\n"
    "or a dump or a salvage met damage; 2 the command line cannot be read, or names\n"
    "no such key; 3 a file cannot be opened or read, or is no keyed file; 4 an\n"
    "output cannot be written (a new file, standard output).";

// `command` is the subcommand named, whose own help the message points to.
int usage_error(const std::string& what, const std::string& command = "") {
    const std::string help = command.empty() ? "kfutil --help" : "kfutil " + command + " --help";
    std::fprintf(stderr, "kfutil: %s\nTry '%s' for more information.\n", what.c_str(), help.c_str());
    return kfutil::status_usage;
}

// CLI11 says "The following argument was not expected: --frob"; kfutil
// names the one it does not know.
std::string unexpected_argument(const CLI::ExtrasError& error) {
    std::string text = error.what();
    const size_t colon = text.find(": ");
    if (colon == std::string::npos) return text;
    const std::string extras = text.substr(colon + 2);
    const std::string first = extras.substr(0, extras.find(' '));
    return (first.rfind('-', 0) == 0 ? "unrecognized option '" : "unexpected argument '") + first + "'";
}

// A rebuild, import or export ended by a signal says on standard error
// which unfinished file it removed (called from the signal handler).
void tell_removal(int signal_number, const char* file, bool lock_removed, bool file_removed) {
    char line[2 * PATH_MAX + 128];
    const size_t length =
        kfcopy::removal_message(line, sizeof line, "kfutil", signal_number, file, lock_removed, file_removed);
    if (write(STDERR_FILENO, line, length) < 0) return;  // nowhere else to say it
}

}  // namespace

int main(int argc, char** argv) {
    kfcopy::set_removal_teller(tell_removal);
    CLI::App program{description, "kfutil"};
    program.footer(exit_statuses);
    program.set_version_flag("--version", std::string("kfutil (Orvanel Toolbox) ") + ORVANEL_VERSION);
    program.require_subcommand(1);
    const std::vector<kfutil::Command> commands = {
        kfutil::add_check_command(program),
        kfutil::add_info_command(program),
        kfutil::add_list_command(program),
        kfutil::add_dump_command(program),
        kfutil::add_export_command(program),
        kfutil::add_import_command(program),
        kfutil::add_rebuild_command(program),
        kfutil::add_salvage_command(program),
    };
    for (const kfutil::Command& command : commands) command.app->footer(exit_statuses);

    if (argc < 2) return usage_error("a command is required");
    const std::string first = argv[1];
    std::string named;  // the subcommand the command line names
    if (first.rfind('-', 0) != 0) {
        for (const kfutil::Command& command : commands) {
            if (command.app->get_name() == first) named = first;
        }
        if (named.empty()) return usage_error("unknown command '" + first + "'");
    } else if (first != "--help" && first != "-h" && first != "--version") {
        return usage_error("unrecognized option '" + first + "'");
    }
    try {
        program.parse(argc, argv);
    } catch (const CLI::Success& answered) {
        program.exit(answered);  // --help and --version, on standard output
        return kfutil::finish_output(kfutil::status_ok);
    } catch (const CLI::ExtrasError& error) {
        return usage_error(unexpected_argument(error), named);
    } catch (const CLI::RequiredError& error) {
        return usage_error(std::strcmp(error.what(), "A subcommand is required") == 0 ? "a command is required"
                                                                                     : error.what(),
                           named);
    } catch (const CLI::ParseError& error) {
        return usage_error(error.what(), named);
    }
    for (const kfutil::Command& command : commands) {
        if (command.app->parsed()) return kfutil::finish_output(command.run());
    }
    return usage_error("a command is required");
}
