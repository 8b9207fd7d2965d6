// shell_run.h - a shell command run as a user runs it, for the tests that
// hold a program to what it prints: standard output and standard error
// together.
#ifndef ORVANEL_KFSQL_TESTS_SHELL_RUN_H
#define ORVANEL_KFSQL_TESTS_SHELL_RUN_H

#include <cstdio>
#include <string>

namespace kfsql_test {

inline std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return output;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    pclose(pipe);
    return output;
}

}  // namespace kfsql_test

#endif
