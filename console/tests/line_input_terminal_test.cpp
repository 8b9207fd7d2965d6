// A paste into the line editor through a real pseudo-terminal: 500
// characters arrive at once from the terminal, far more than the BIOS's
// type-ahead buffer holds, and input_line must get every one, in order.
#include "console/keys.h"

#include "pc/terminal/terminal.h"
#include "pc/tests/pseudo_terminal.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// Standard input and output on the pseudo-terminal for one test, and back.
class StandardStreams {
public:
    explicit StandardStreams(int tty) : saved_in_(dup(STDIN_FILENO)), saved_out_(dup(STDOUT_FILENO)) {
        dup2(tty, STDIN_FILENO);
        dup2(tty, STDOUT_FILENO);
    }
    ~StandardStreams() {
        dup2(saved_in_, STDIN_FILENO);
        dup2(saved_out_, STDOUT_FILENO);
        close(saved_in_);
        close(saved_out_);
    }
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

private:
    int saved_in_, saved_out_;
};

TEST(LineInputOnATerminal, APasteOf500CharactersArrivesWhole) {
    pc::testing::PseudoTerminal pty;
    std::string pasted;
    for (int i = 0; i < 500; ++i) pasted += static_cast<char>('!' + (i * 13) % 94);  // every printable but blank
    // What the program draws is read off the terminal as it comes, so that
    // its writes never wait on a full terminal.
    // Should the paste's Enter be lost, another comes every few seconds, so
    // that a lost key fails the test instead of hanging it.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char buffer[8192];
        auto next_enter = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!done) {
            pollfd p{pty.master, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) [[maybe_unused]] ssize_t n = read(pty.master, buffer, sizeof buffer);
            if (std::chrono::steady_clock::now() > next_enter) {
                [[maybe_unused]] ssize_t n = write(pty.master, "\r", 1);
                next_enter += std::chrono::seconds(3);
            }
        }
    });
    char line[601] = {};
    std::int16_t length = 0;
    {
        StandardStreams streams(pty.slave);
        pc::TerminalMachine terminal;
        // One write: the terminal hands the whole paste over at once.
        pty.type(pasted + "\r");
        length = console::input_line(line, 600);
    }
    done = true;
    reader.join();
    EXPECT_EQ(length, 500);
    EXPECT_EQ(std::string(line), pasted);
    EXPECT_EQ(console::last_char, '\r');
}

}  // namespace
