// commands.h - the subcommands of kfutil.
//
// Each subcommand lives in a file of its own (cmd_*.cpp): it registers its
// arguments on the program's command line and hands back how to run it. A
// new subcommand adds one file and one line in main.cpp.
#ifndef ORVANEL_KFUTIL_COMMANDS_H
#define ORVANEL_KFUTIL_COMMANDS_H

#include <CLI/CLI.hpp>

#include <functional>

namespace kfutil {

struct Command {
    CLI::App* app;             // the subcommand, as registered
    std::function<int()> run;  // runs it once parsed; the result is the exit status
};

Command add_check_command(CLI::App& program);
Command add_info_command(CLI::App& program);
Command add_list_command(CLI::App& program);
Command add_dump_command(CLI::App& program);
Command add_export_command(CLI::App& program);
Command add_import_command(CLI::App& program);
Command add_rebuild_command(CLI::App& program);
Command add_salvage_command(CLI::App& program);

}  // namespace kfutil

#endif
