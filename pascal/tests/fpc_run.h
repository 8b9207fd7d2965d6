// fpc_run.h - running fpc and the programs it builds, for the Pascal tests.
//
// Everything a test builds or runs lives in its own folder under the build
// tree (PASCAL_WORK_DIR), never in the source tree, so tests may run in
// parallel. Nothing here knows keyed files.
#ifndef ORVANEL_PASCAL_TESTS_FPC_RUN_H
#define ORVANEL_PASCAL_TESTS_FPC_RUN_H

#include <filesystem>
#include <string>
#include <vector>

namespace pascal_tests {

struct RunResult {
    int exit_code = -1;  // the program's exit status; -1 when it did not end normally
    std::string out;     // what it wrote on standard output
    std::string err;     // what it wrote on standard error
};

// Runs argv[0] (looked up in PATH when it has no slash) with the arguments
// in folder dir, with standard input from /dev/null.
RunResult run_program(const std::vector<std::string>& argv, const std::filesystem::path& dir);

// Compiles and links one Pascal program with fpc against the units and the
// libraries of the build (libkf, libkfconsole). The units are compiled anew
// into out_dir, and the executable lands there too. Warnings count as
// errors.
RunResult compile_pascal(const std::filesystem::path& source, const std::filesystem::path& out_dir);

// A fresh, empty folder for one test: PASCAL_WORK_DIR/name.
std::filesystem::path fresh_work_dir(const std::string& name);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

// The folder of the unit and the examples in the source tree.
std::filesystem::path pascal_source_dir();

}  // namespace pascal_tests

#endif
