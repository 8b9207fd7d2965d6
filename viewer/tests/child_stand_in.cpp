// child_stand_in.cpp - a small program that stands in for look and examples
// in the tests: it appends its arguments, one line per run, to the file
// VIEWER_CHILD_LOG names, and ends.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* log = std::getenv("VIEWER_CHILD_LOG");
    if (log == nullptr) return 2;
    std::FILE* out = std::fopen(log, "a");
    if (out == nullptr) return 2;
    for (int i = 0; i < argc; ++i) std::fprintf(out, "%s%s", i ? " " : "", argv[i]);
    std::fputc('\n', out);
    return std::fclose(out) == 0 ? 0 : 2;
}
