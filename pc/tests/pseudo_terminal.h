// pseudo_terminal.h - a pseudo-terminal for tests: the program side
// (`slave`) is handed to the code under test, the terminal side (`master`)
// reads what it wrote and types to it.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace pc::testing {

struct PseudoTerminal {
    int master = -1, slave = -1;

    explicit PseudoTerminal(unsigned short rows = 25, unsigned short columns = 80) {
        winsize size{rows, columns, 0, 0};
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~PseudoTerminal() {
        close(master);
        close(slave);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Everything written to the terminal so far (waits briefly for more).
    std::string output() {
        std::string out;
        char buf[8192];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 30) <= 0) break;
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    termios settings() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
};

}  // namespace pc::testing
