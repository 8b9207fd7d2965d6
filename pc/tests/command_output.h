// command_output.h - what a shell command writes to its standard output,
// for tests that run programs (tmux, pdfinfo) and read what they say.
#pragma once

#include <cstdio>
#include <string>

namespace pc::testing {

inline std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

}  // namespace pc::testing
