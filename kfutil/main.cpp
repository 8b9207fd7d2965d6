// main.cpp - kfutil, the keyed-file engine's command-line tool: checking,
// describing, listing, dumping and rebuilding keyed files.
//
// Exit status: 0 when the command did what it was asked and found nothing
// wrong, 1 when it found problems or could not work, and CLI11's own codes
// for a command line it cannot parse.
#include <CLI/CLI.hpp>

#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
    CLI::App program{"kfutil: check, describe, list, dump and rebuild keyed files.\n"
                     "A FILE whose name has no dot gets the extension .fil, as the engine gives it."};
    program.require_subcommand(1);
    const std::vector<kfutil::Command> commands = {
        kfutil::add_check_command(program),
        kfutil::add_info_command(program),
        kfutil::add_list_command(program),
        kfutil::add_dump_command(program),
        kfutil::add_rebuild_command(program),
    };
    CLI11_PARSE(program, argc, argv);
    for (const kfutil::Command& command : commands) {
        if (command.app->parsed()) return command.run();
    }
    return 1;
}
