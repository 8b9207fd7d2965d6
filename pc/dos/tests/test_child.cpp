// test_child.cpp - a tiny child program for the EXEC tests.
//
// Writes its arguments, one a line, to the file named by CHILD_REPORT (when
// set), then ends as its last argument says: "exit=N" with status N,
// "signal=N" by that signal; otherwise with status 0.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (const char* report = std::getenv("CHILD_REPORT")) {
        if (FILE* f = std::fopen(report, "w")) {
            for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
            std::fclose(f);
        }
    }
    const char* last = argc > 1 ? argv[argc - 1] : "";
    if (std::strncmp(last, "exit=", 5) == 0) return std::atoi(last + 5);
    if (std::strncmp(last, "signal=", 7) == 0) std::raise(std::atoi(last + 7));
    return 0;
}
