// Tests of what the environment tells of the terminal: the drawing check,
// the key reading options, and the multiplexer's wait and its notice.
#include "pc/terminal/terminal_profile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace pc {
namespace {

using Env = std::map<std::string, std::string>;

// The lambda keeps a reference to env and returns pointers into its strings, so env must outlive
// every use of the lookup. A temporary Env works below because it lasts until the end of the full
// expression that makes the call. A missing name gives nullptr, as getenv does, while a variable
// set to nothing gives "".
EnvironmentLookup lookup_in(const Env& env) {
    return [&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
}

TEST(TerminalProfile, ATerminalTheScreenCannotBeDrawnOnIsNamedInOneLine) {
    struct Case {
        Env env;
        std::string codeset;
        std::string refusal;  // "" to draw
    };
    // The character set is passed in by the caller and not looked up in env, so each row can pair
    // any TERM with any codeset. The row with "always" has both a dumb terminal and a non-UTF-8
    // codeset, which shows that the override lifts both refusals; "yes" lifts none, as only the
    // exact word counts.
    const Case cases[] = {
        {{{"TERM", "xterm"}}, "UTF-8", ""},
        {{{"TERM", "xterm"}}, "ANSI_X3.4-1968",
         "look: the locale's character set is ANSI_X3.4-1968: the PC screen needs a UTF-8 locale (LANG=C.UTF-8, "
         "say); ORVANEL_DRAW=always draws anyway."},
        {{{"TERM", "xterm"}}, "ISO-8859-1", "look: the locale's character set is ISO-8859-1: the PC screen needs a "
                                            "UTF-8 locale (LANG=C.UTF-8, say); ORVANEL_DRAW=always draws anyway."},
        {{{"TERM", "dumb"}}, "UTF-8",
         "look: TERM is \"dumb\": the PC screen needs a terminal that moves its cursor and shows colours "
         "(TERM=xterm-256color, say); ORVANEL_DRAW=always draws anyway."},
        {{{"TERM", "dumb"}, {"ORVANEL_DRAW", "always"}}, "ANSI_X3.4-1968", ""},
        {{{"TERM", "dumb"}, {"ORVANEL_DRAW", "yes"}}, "UTF-8", "look: TERM is \"dumb\": the PC screen needs a "
                                                              "terminal that moves its cursor and shows colours "
                                                              "(TERM=xterm-256color, say); ORVANEL_DRAW=always "
                                                              "draws anyway."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drawing_refusal("look", lookup_in(c.env), c.codeset), c.refusal)
            << ::testing::PrintToString(c.env) << " " << c.codeset;
    }
}

TEST(TerminalProfile, KeyReadingFollowsTheTerminal) {
    const Env plain{{"TERM", "xterm"}};
    // The second argument is the character the terminal is set to erase with, and 0 means that it
    // is not known.
    EXPECT_EQ(decoder_options(lookup_in(plain), 0x7F).backspace, 0x7F);
    EXPECT_EQ(decoder_options(lookup_in(plain), 0x08).backspace, 0x08);
    EXPECT_EQ(decoder_options(lookup_in(plain), 0).backspace, 0x7F) << "unknown: DEL, as most terminals send";
    EXPECT_FALSE(decoder_options(lookup_in(plain), 0).eight_bit_meta);
    EXPECT_FALSE(decoder_options(lookup_in(plain), 0).linux_console);
    // STY alone turns on both options here; the plain xterm environment, which lacks it, leaves
    // both off.
    const DecoderOptions screen = decoder_options(lookup_in(Env{{"TERM", "screen"}, {"STY", "1234.pts-0.host"}}), 0);
    EXPECT_TRUE(screen.eight_bit_meta);
    EXPECT_TRUE(screen.through_screen);
    EXPECT_FALSE(decoder_options(lookup_in(plain), 0).through_screen);
    EXPECT_TRUE(decoder_options(lookup_in(Env{{"TERM", "linux"}}), 0).linux_console);
}

TEST(TerminalProfile, AMultiplexersLongWaitIsToldWithItsSetting) {
    // Counts how often the tmux query runs; the query lambdas share it by reference, so it must
    // outlive them.
    int asked = 0;
    const auto tmux_says = [&asked](int value) {
        return [&asked, value] {
            ++asked;
            return value;
        };
    };
    EXPECT_EQ(multiplexer_wait(lookup_in(Env{}), tmux_says(500)).which, Multiplexer::none);
    EXPECT_EQ(asked, 0) << "tmux is asked only under tmux";

    const MultiplexerWait tmux = multiplexer_wait(lookup_in(Env{{"TMUX", "/tmp/tmux-0/default,1,0"}}), tmux_says(500));
    EXPECT_EQ(tmux.which, Multiplexer::tmux);
    EXPECT_EQ(tmux.escape_ms, 500);
    EXPECT_EQ(multiplexer_notice(tmux),
              "tmux joins an Esc with a key typed within its escape-time (500 ms here) into Alt with that key; "
              "\"set -sg escape-time 10\" in ~/.tmux.conf makes Esc arrive alone.");
    // With -1 the wait falls back to 500, so the result does not carry the -1 on.
    const MultiplexerWait unknown = multiplexer_wait(lookup_in(Env{{"TMUX", "x"}}), tmux_says(-1));
    EXPECT_EQ(unknown.escape_ms, 500) << "tmux's default when the server does not say";
    // A wait of 10 ms is what the notice itself recommends, so there is nothing left to tell.
    const MultiplexerWait quick = multiplexer_wait(lookup_in(Env{{"TMUX", "x"}}), tmux_says(10));
    EXPECT_EQ(multiplexer_notice(quick), "");

    // The query would answer 500 here, so the 300 shows that its value is not used under screen.
    const MultiplexerWait screen = multiplexer_wait(lookup_in(Env{{"STY", "1.pts-0.host"}}), tmux_says(500));
    EXPECT_EQ(screen.which, Multiplexer::screen);
    EXPECT_EQ(screen.escape_ms, 300);
    EXPECT_NE(multiplexer_notice(screen).find("\"maptimeout 10\" in ~/.screenrc"), std::string::npos);
}

}  // namespace
}  // namespace pc
