// run_kfutil.h - runs the built kfutil program as a shell would, for the
// tests that hold it to what it prints and the exit status it gives.
#ifndef ORVANEL_KFUTIL_TESTS_RUN_KFUTIL_H
#define ORVANEL_KFUTIL_TESTS_RUN_KFUTIL_H

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifndef KFUTIL_PROGRAM
#error "KFUTIL_PROGRAM must name the kfutil program under test"
#endif

namespace kfutil_run {

// A path as one shell word, whatever it holds (spaces, quotes).
inline std::string shell_word(const std::string& path) {
    std::string word = "'";
    for (const char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// The program's path as one shell word: the build tree's path may hold spaces.
inline std::string kfutil_word() { return shell_word(KFUTIL_PROGRAM); }

struct Outcome {
    int status;
    std::string output;  // standard output and standard error together
};

// Runs kfutil with the arguments (shell words) with its standard error on
// the pipe and its standard output on the pipe too, or where `output`
// sends it.
inline Outcome kfutil(const std::string& arguments, const std::string& output = "") {
    const std::string command =
        kfutil_word() + " " + arguments + " 2>&1" + (output.empty() ? "" : " >" + output);
    FILE* pipe = popen(command.c_str(), "r");
    Outcome run{-1, ""};
    if (pipe == nullptr) return run;
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.output.append(chunk.data(), n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// What kfutil printed on each stream apart.
struct Streams {
    int status = -1;
    std::string out, err;
};

// Runs kfutil with the arguments (shell words), its two streams caught in
// files of the current directory (a test's own scratch directory), which
// are removed again.
inline Streams kfutil_streams(const std::string& arguments) {
    const std::string command = kfutil_word() + " " + arguments + " >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    const auto text_of = [](const char* name) {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::filesystem::remove(name);
        return text.str();
    };
    Streams run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = text_of("out.txt");
    run.err = text_of("err.txt");
    return run;
}

}  // namespace kfutil_run

#endif
