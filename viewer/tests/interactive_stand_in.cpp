// interactive_stand_in.cpp - a stand-in for look in the run in a real
// terminal when look itself is not built: it clears the terminal, shows how
// it was started, and waits for a line (Enter) before it ends.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string started;
    for (int i = 0; i < argc; ++i) started += (i ? " " : "") + std::string(argv[i]);
    std::printf("\x1b[2J\x1b[H STAND-IN CHILD: %s\r\n Press Enter to go back.\r\n", started.c_str());
    std::fflush(stdout);
    int ch;
    while ((ch = std::getchar()) != EOF && ch != '\n') {
    }
    return 0;
}
