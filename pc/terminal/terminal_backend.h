// terminal_backend.h - the machine's backend on a real terminal: the
// renderer's frames go out through the session, the terminal's bytes come
// in through the keyboard decoder and reach the BIOS keyboard as key
// events, SIGINT reaches it as Ctrl-Break, and a child program is lent the
// terminal (TerminalHandoff).
#pragma once

#include "pc/backend.h"
#include "pc/dos/terminal_handoff.h"
#include "pc/keyboard/terminal_decoder.h"
#include "pc/terminal/renderer.h"
#include "pc/terminal/terminal_profile.h"
#include "pc/terminal/terminal_session.h"

#include <memory>

namespace pc {

struct TerminalOptions {
    RenderOptions render;
    // How keys are read; the backspace byte is taken from the terminal's
    // own erase character where it has one.
    DecoderOptions keys;
    // A multiplexer's wait, told once at the end if an Esc joined a key.
    MultiplexerWait multiplexer;
    // All of it from the environment: the colour mode (NO_COLOR,
    // COLORTERM, TERM, ORVANEL_COLOURS: terminal_colours.h) and the rest
    // as terminal_profile.h finds it.
    static TerminalOptions from_environment();
};

class TerminalBackend final : public Backend, public TerminalHandoff {
public:
    // Takes the terminal on `in` / `out`, which must be terminals.
    TerminalBackend(int in, int out, TerminalOptions options);
    ~TerminalBackend() override;

    void present(const Screen& screen) override;
    bool pump(Wait wait, InputSink& sink) override;
    void beep() override;
    void shutdown() override;
    TerminalHandoff* handoff() override { return this; }

    void lend_terminal() override;
    void take_terminal_back() override;

private:
    void write_decoder_output();
    void check_size();
    void take_stop_and_continue();

    TerminalSession session_;
    TerminalDecoder decoder_;
    MultiplexerWait multiplexer_;
    Renderer renderer_;
    const Screen* last_screen_ = nullptr;
};

}  // namespace pc
