// terminal_decoder.cpp - reading key events out of terminal input.
//
// pending_ holds bytes that do not yet make a whole key: a lone Esc, the
// start of an escape sequence, part of a UTF-8 character. Decoding stops
// there until more bytes come or the escape timeout settles it: a lone Esc
// is the Esc key, Esc with one more byte is Alt with that key, a broken
// sequence gives up its first two bytes that way and the rest is read
// again. Invariant: pending_ never starts with a byte sequence that could
// be decoded now.
//
// One pass over pending_ (DecodePass) tries a table of small steps at each
// position, each of which recognises one kind of input (an escape
// sequence, Esc with a key, a control byte, text) or leaves it to the next;
// a whole escape sequence goes to the first handler of a second table whose
// form it has (a terminal's answer, SS3, kitty's CSI u, modifyOtherKeys,
// the named keys).
#include "pc/keyboard/terminal_decoder.h"

#include <utility>

#include "pc/cp437.h"
#include "pc/keyboard/bios_key_table.h"
#include "pc/keyboard/pc_keys.h"
#include "pc/keyboard/terminal_input_scan.h"
#include "pc/keyboard/terminal_sequences.h"

namespace pc {
namespace {

using terminal::Scan;
using terminal::Sequence;
using terminal::SequenceForm;
namespace mod_bit = terminal::mod_bit;

constexpr char esc_byte = '\x1b';
constexpr int absent = terminal::absent_value;

std::uint8_t cp437_text(char32_t c) {
    if (c < 0x20 || c == 0x7F) return 0;  // controls type no text of their own
    int byte = unicode_to_cp437(c);
    return byte > 0 ? static_cast<std::uint8_t>(byte) : 0;
}

KeyAction action_of(int event_type) {
    switch (event_type) {
        case 2: return KeyAction::repeat;
        case 3: return KeyAction::release;
        default: return KeyAction::press;
    }
}

// A key as the decoder found it, before the modifier state is attached.
struct FoundKey {
    PcKey key;
    int mods = 0;                // mod_bit set
    bool mods_reported = false;  // the terminal sent a modifier field (kitty: the whole state)
    KeyAction action = KeyAction::press;
    std::uint8_t text = 0;
};

// The US key for a character, with the Shift it needs and the text it types.
FoundKey character_key(char32_t c) {
    FoundKey found;
    if (auto stroke = us_keystroke_for(c)) {
        found.key = stroke->key;
        if (stroke->shift) found.mods |= mod_bit::shift;
    }
    found.text = cp437_text(c);
    return found;
}

// Ctrl and Alt type no text of their own on a PC: the BIOS finds the code.
void drop_text_under_ctrl_or_alt(FoundKey& found) {
    if (found.mods & (mod_bit::ctrl | mod_bit::alt)) found.text = 0;
}

}  // namespace

// What a step made of the input at the current position.
enum class Outcome {
    not_mine,  // another step's kind of input
    done,      // read (perhaps as nothing); the position has moved on
    wait,      // the start of something that more input would complete
};

class DecodePass {
public:
    DecodePass(TerminalDecoder& decoder, bool settle) : d_(decoder), s_(decoder.pending_), settle_(settle) {}

    std::size_t run();
    std::vector<KeyEvent> take_events() { return std::move(events_); }

private:
    using Step = Outcome (DecodePass::*)();
    using Handler = void (DecodePass::*)(const Sequence&, int alt_bit);
    struct SequenceHandler {
        bool (*matches)(const Sequence&);
        Handler handle;
    };

    // Input steps, tried in this order.
    Outcome lone_esc();
    Outcome console_function_key();
    Outcome escape_sequence();
    Outcome esc_with_key();
    Outcome control_byte();
    Outcome eight_bit_meta();
    Outcome text();

    // Sequence handlers; alt_bit is mod_bit::alt when an Esc came before.
    void terminal_answer(const Sequence& seq, int alt_bit);
    void ignore(const Sequence&, int) {}
    void ss3_key(const Sequence& seq, int alt_bit);
    void kitty_key_event(const Sequence& seq, int alt_bit);
    void modify_other_keys(const Sequence& seq, int alt_bit);
    void named_key(const Sequence& seq, int alt_bit);

    static constexpr Step steps[] = {
        &DecodePass::lone_esc,      &DecodePass::console_function_key, &DecodePass::escape_sequence,
        &DecodePass::esc_with_key,  &DecodePass::control_byte,         &DecodePass::eight_bit_meta,
        &DecodePass::text,
    };
    static constexpr SequenceHandler sequence_handlers[] = {
        {[](const Sequence& q) { return q.marker == '?'; }, &DecodePass::terminal_answer},
        {[](const Sequence& q) { return q.marker != 0; }, &DecodePass::ignore},  // other answers
        {[](const Sequence& q) { return q.ss3; }, &DecodePass::ss3_key},
        {[](const Sequence& q) { return q.final_byte == 'u'; }, &DecodePass::kitty_key_event},
        {[](const Sequence& q) { return q.final_byte == '~' && q.value(0) == 27; }, &DecodePass::modify_other_keys},
        {[](const Sequence&) { return true; }, &DecodePass::named_key},
    };

    std::size_t rest() const { return s_.size() - pos_; }
    unsigned char at(std::size_t offset) const { return static_cast<unsigned char>(s_[pos_ + offset]); }
    // Where a cut-off piece stands: wait for the rest, or once the timeout
    // has settled it, drop it (nothing to type).
    Outcome cut_off() {
        if (!settle_) return Outcome::wait;
        pos_ = s_.size();
        return Outcome::done;
    }
    // The escape sequence at the current position starts after `skip`
    // bytes: 1 normally, 2 for Esc Esc [ ... (some terminals' Alt+cursor key).
    std::size_t sequence_start() const {
        const bool alt = rest() >= 3 && at(1) == esc_byte && (at(2) == '[' || at(2) == 'O');
        return alt ? 1 : 0;
    }
    void emit(FoundKey found);

    TerminalDecoder& d_;
    std::string_view s_;
    const bool settle_;
    std::size_t pos_ = 0;
    std::vector<KeyEvent> events_;
};

std::size_t DecodePass::run() {
    while (pos_ < s_.size()) {
        Outcome outcome = Outcome::not_mine;
        for (Step step : steps) {
            outcome = (this->*step)();
            if (outcome != Outcome::not_mine) break;
        }
        if (outcome == Outcome::wait) break;
        if (outcome == Outcome::not_mine) pos_ += 1;  // a stray byte no step reads
    }
    return pos_;
}

void DecodePass::emit(FoundKey found) {
    if (found.key.make == 0 && found.text == 0) return;  // nothing a PC keyboard has
    if (found.key == keys::pause && (found.mods & mod_bit::ctrl)) found.key = keys::break_key;
    KeyEvent event;
    event.key = found.key;
    event.action = found.action;
    event.text = found.text;
    event.mods.shift = found.mods & mod_bit::shift;
    event.mods.ctrl = found.mods & mod_bit::ctrl;
    event.mods.alt = found.mods & mod_bit::alt;
    if (d_.mode_ == KeyboardMode::kitty) d_.track_kitty_state(event, found.mods_reported ? found.mods : absent);
    events_.push_back(event);
}

// --- input steps ---

Outcome DecodePass::lone_esc() {
    if (at(0) != esc_byte || rest() != 1) return Outcome::not_mine;
    if (!settle_) return Outcome::wait;
    emit(FoundKey{keys::esc});
    pos_ += 1;
    return Outcome::done;
}

// The Linux console's F1-F5: ESC [ [ letter.
Outcome DecodePass::console_function_key() {
    const std::size_t skip = sequence_start();
    if (at(0) != esc_byte || rest() < skip + 3 || at(skip + 1) != '[' || at(skip + 2) != '[') return Outcome::not_mine;
    if (rest() < skip + 4) return settle_ ? Outcome::not_mine : Outcome::wait;
    const auto* entry = terminal::find_sequence_key(SequenceForm::console, s_[pos_ + skip + 3], 0);
    if (entry == nullptr) return Outcome::not_mine;  // broken: escape_sequence gives it up
    emit(FoundKey{entry->key, skip ? mod_bit::alt : 0});
    pos_ += skip + 4;
    return Outcome::done;
}

Outcome DecodePass::escape_sequence() {
    if (at(0) != esc_byte || rest() < 2) return Outcome::not_mine;
    const std::size_t skip = sequence_start();
    const char introducer = s_[pos_ + skip + 1];
    if (introducer != '[' && introducer != 'O') return Outcome::not_mine;
    Sequence seq;
    std::size_t length = 0;
    Scan scan = Scan::broken;
    const bool console_form = introducer == '[' && rest() > skip + 2 && at(skip + 2) == '[';
    if (!console_form) scan = terminal::scan_sequence(s_, pos_ + skip, seq, length);
    else if (rest() < skip + 4) scan = Scan::incomplete;
    if (scan == Scan::complete) {
        const int alt_bit = skip ? mod_bit::alt : 0;
        for (const SequenceHandler& handler : sequence_handlers) {
            if (!handler.matches(seq)) continue;
            (this->*handler.handle)(seq, alt_bit);
            break;
        }
        pos_ += skip + length;
        return Outcome::done;
    }
    if (scan == Scan::incomplete && !settle_) return Outcome::wait;
    if (skip) {
        emit(FoundKey{keys::esc});  // the first Esc was a key of its own
        pos_ += 1;
        return Outcome::done;
    }
    // Not a sequence after all: Alt with the introducer, and the bytes
    // after it are read again.
    FoundKey found = character_key(static_cast<char32_t>(introducer));
    found.mods |= mod_bit::alt;
    emit(found);
    d_.esc_prefix_seen_ = true;
    pos_ += 2;
    return Outcome::done;
}

// Esc and one more key: Alt with that key.
Outcome DecodePass::esc_with_key() {
    if (at(0) != esc_byte) return Outcome::not_mine;
    const unsigned char next = at(1);
    if (next == esc_byte) {
        emit(FoundKey{keys::esc});  // Esc pressed twice
        pos_ += 1;
        return Outcome::done;
    }
    d_.esc_prefix_seen_ = true;
    if (auto control = terminal::control_key(next, d_.options_.backspace)) {
        emit(FoundKey{control->key, control->mods | mod_bit::alt});
        pos_ += 2;
        return Outcome::done;
    }
    const std::size_t length = terminal::utf8_length(next);
    if (length == 0) {
        pos_ += 2;  // not text: drop it with its Esc
        return Outcome::done;
    }
    if (rest() < 1 + length) return cut_off();
    FoundKey found = character_key(terminal::utf8_decode(s_, pos_ + 1, length));
    found.mods |= mod_bit::alt;
    emit(found);
    pos_ += 1 + length;
    return Outcome::done;
}

Outcome DecodePass::control_byte() {
    auto control = terminal::control_key(at(0), d_.options_.backspace);
    if (!control) return Outcome::not_mine;
    emit(FoundKey{control->key, control->mods});
    pos_ += 1;
    return Outcome::done;
}

// A terminal that sends Alt as the top bit: U+0080-U+00FF is Alt with the
// character (or control) 128 below.
Outcome DecodePass::eight_bit_meta() {
    if (!d_.options_.eight_bit_meta || at(0) < 0xC2 || at(0) > 0xC3) return Outcome::not_mine;
    if (rest() < 2) return cut_off();
    const char32_t c = terminal::utf8_decode(s_, pos_, 2);
    if (c < 0x80 || c > 0xFF) return Outcome::not_mine;
    const auto plain = static_cast<std::uint8_t>(c - 0x80);
    FoundKey found;
    if (auto control = terminal::control_key(plain, d_.options_.backspace)) found = FoundKey{control->key, control->mods};
    else found = character_key(plain);
    found.mods |= mod_bit::alt;
    drop_text_under_ctrl_or_alt(found);
    emit(found);
    pos_ += 2;
    return Outcome::done;
}

Outcome DecodePass::text() {
    const std::size_t length = terminal::utf8_length(at(0));
    if (length == 0) return Outcome::not_mine;  // a stray continuation byte
    if (rest() < length) return cut_off();
    emit(character_key(terminal::utf8_decode(s_, pos_, length)));
    pos_ += length;
    return Outcome::done;
}

// --- sequence handlers ---

// The answers to what start_sequence asked.
void DecodePass::terminal_answer(const Sequence& seq, int) {
    KeyboardMode& mode = d_.mode_;
    if (seq.final_byte == 'u' && mode != KeyboardMode::kitty) {
        mode = KeyboardMode::kitty;  // the answer to the kitty query
        d_.output_ += d_.reenter_sequence();
    } else if (seq.final_byte == 'c' && mode == KeyboardMode::negotiating) {
        mode = KeyboardMode::legacy;  // device attributes without a kitty answer
        d_.output_ += d_.reenter_sequence();
    }
}

void DecodePass::ss3_key(const Sequence& seq, int alt_bit) {
    const int mods = seq.value(0, 0, 1) - 1;
    const auto* entry = terminal::find_sequence_key(SequenceForm::ss3, seq.final_byte, 0);
    if (entry == nullptr) return;
    FoundKey found{entry->key, entry->implied_mods | (mods > 0 ? mods : 0) | alt_bit};
    found.text = entry->text;
    drop_text_under_ctrl_or_alt(found);
    emit(found);
}

// The kitty form: CSI code[:shifted[:base]] ; mods[:event] ; text u.
void DecodePass::kitty_key_event(const Sequence& seq, int) {
    const int code = seq.value(0, 0, 0);
    const int reported_mods = seq.value(1, 0, 1) - 1;
    FoundKey found;
    if (auto key = terminal::kitty_key(code)) {
        found.key = *key;
    } else {
        const int base = seq.value(0, 2, code);  // the key's place on a US layout
        const FoundKey typed = character_key(static_cast<char32_t>(base));
        found.key = typed.key;
        found.mods = typed.mods;
        const int shifted = seq.value(0, 1, absent);
        found.text = cp437_text(static_cast<char32_t>(code));
        if (shifted != absent && (reported_mods & mod_bit::shift)) found.text = cp437_text(static_cast<char32_t>(shifted));
    }
    found.mods |= reported_mods;
    found.mods_reported = true;
    found.action = action_of(seq.value(1, 1, 1));
    if (seq.fields.size() <= 2) {
        drop_text_under_ctrl_or_alt(found);
        emit(found);
        return;
    }
    // The text the key typed; a second character (an input method's
    // output) follows as a key of its own.
    found.text = cp437_text(static_cast<char32_t>(seq.value(2, 0, 0)));
    emit(found);
    for (std::size_t i = 1; i < seq.fields[2].size(); ++i) {
        FoundKey extra;
        extra.text = cp437_text(static_cast<char32_t>(seq.value(2, i, 0)));
        emit(extra);
    }
}

// xterm's modifyOtherKeys: CSI 27 ; mods ; character ~
void DecodePass::modify_other_keys(const Sequence& seq, int alt_bit) {
    FoundKey found;
    const int code = seq.value(2, 0, 0);
    if (auto key = terminal::kitty_key(code)) found.key = *key;
    else found = character_key(static_cast<char32_t>(code));
    found.mods |= (seq.value(1, 0, 1) - 1) | alt_bit;
    found.mods_reported = true;
    drop_text_under_ctrl_or_alt(found);
    emit(found);
}

// CSI [1;mods] letter and CSI number [;mods] ~ (or rxvt's $ ^ @ finals).
void DecodePass::named_key(const Sequence& seq, int alt_bit) {
    const int number = seq.value(0, 0, absent);
    const int mods = seq.value(1, 0, 1) - 1;
    const int final_mods = terminal::tilde_final_mods(seq.final_byte);
    const terminal::SequenceKey* entry = nullptr;
    if (final_mods >= 0) entry = terminal::find_tilde_key(number, d_.options_.linux_console);
    else if (number == absent || number == 1) entry = terminal::find_sequence_key(SequenceForm::csi_letter, seq.final_byte, 0);
    if (entry == nullptr) return;  // paste markers, focus reports and keys we do not know
    FoundKey found{entry->key, entry->implied_mods | (final_mods > 0 ? final_mods : 0) | mods | alt_bit};
    found.mods_reported = seq.fields.size() > 1 || d_.mode_ == KeyboardMode::kitty;
    found.action = action_of(seq.value(1, 1, 1));
    emit(found);
}

// --- the decoder ---

TerminalDecoder::TerminalDecoder(DecoderOptions options) : options_(options) {}

TerminalDecoder::TerminalDecoder(InputMillis escape_timeout_ms)
    : TerminalDecoder(DecoderOptions{.escape_timeout_ms = escape_timeout_ms}) {}

std::string TerminalDecoder::start_sequence() {
    mode_ = KeyboardMode::negotiating;
    return "\x1b[?u\x1b[c";
}

namespace {

// With its Num Lock handling on (as it starts), xterm gives the application
// keypad up while Num Lock is on and sends the keypad as the main keys.
constexpr const char* num_lock_handling_off = "\x1b[?1035l";
constexpr const char* num_lock_handling_on = "\x1b[?1035h";

// `sequence` for the terminal outside GNU screen, in screen's passthrough.
std::string through_screen(const char* sequence) { return std::string("\x1bP") + sequence + "\x1b\\"; }

}  // namespace

std::string TerminalDecoder::leave_sequence() const {
    switch (mode_) {
        case KeyboardMode::kitty: return "\x1b[<u";
        case KeyboardMode::legacy: {
            std::string bytes = std::string("\x1b[>4m") + num_lock_handling_on + "\x1b>";
            if (options_.through_screen) bytes += through_screen(num_lock_handling_on);
            return bytes;
        }
        default: return {};
    }
}

std::string TerminalDecoder::reenter_sequence() const {
    switch (mode_) {
        case KeyboardMode::kitty: return "\x1b[>" + std::to_string(kitty_flags) + "u";
        case KeyboardMode::legacy: {
            std::string bytes = std::string("\x1b[>4;2m") + num_lock_handling_off + "\x1b=";
            if (options_.through_screen) bytes += through_screen(num_lock_handling_off);
            return bytes;
        }
        default: return {};
    }
}

std::string TerminalDecoder::take_output() { return std::exchange(output_, {}); }

InputMillis TerminalDecoder::deadline() const {
    return pending_.empty() ? -1 : pending_since_ + options_.escape_timeout_ms;
}

void TerminalDecoder::reset_input() { pending_.clear(); }

std::vector<KeyEvent> TerminalDecoder::feed(std::string_view bytes, InputMillis now) {
    std::vector<KeyEvent> events = advance(now);
    pending_.append(bytes);
    pending_since_ = now;
    std::vector<KeyEvent> more = decode_available(false);
    events.insert(events.end(), more.begin(), more.end());
    return events;
}

std::vector<KeyEvent> TerminalDecoder::advance(InputMillis now) {
    if (pending_.empty() || now - pending_since_ < options_.escape_timeout_ms) return {};
    return decode_available(true);
}

std::vector<KeyEvent> TerminalDecoder::decode_available(bool settle) {
    DecodePass pass(*this, settle);
    const std::size_t used = pass.run();
    pending_.erase(0, used);
    return pass.take_events();
}

void TerminalDecoder::track_kitty_state(KeyEvent& event, int reported_mods) {
    const bool reported = reported_mods != absent;
    const bool down = event.action != KeyAction::release;
    const PcKey k = event.key;
    if (is_modifier_key(k)) {
        // The event's own modifier field may describe the moment before it
        // (kitty 0.26) or after it (later kitty): believe the key itself.
        held_.set(k, down);
    } else if (reported) {
        // Any other key's field is the truth: it mends a press or release
        // that happened while the terminal did not have the focus.
        auto sync = [](bool wanted, bool& left, bool& right) {
            if (!wanted) left = right = false;
            else if (!left && !right) left = true;
        };
        sync(reported_mods & mod_bit::shift, held_.left_shift, held_.right_shift);
        sync(reported_mods & mod_bit::ctrl, held_.left_ctrl, held_.right_ctrl);
        sync(reported_mods & mod_bit::alt, held_.left_alt, held_.right_alt);
    }
    if (is_lock_key(k)) {
        // Kitty has no Scroll Lock bit, and the lock's own event has the
        // same before-or-after doubt: the lock keys toggle what is known.
        if (event.action == KeyAction::press) {
            if (k == keys::caps_lock) caps_ = !caps_;
            else if (k == keys::num_lock) num_ = !num_;
            else scroll_ = !scroll_;
        }
    } else if (reported) {
        caps_ = reported_mods & mod_bit::caps_lock;
        num_ = reported_mods & mod_bit::num_lock;
    }
    KeyMods& m = event.mods;
    m = KeyMods{};
    held_.put_into(m);
    m.locks_known = true;
    m.caps_lock = caps_, m.num_lock = num_, m.scroll_lock = scroll_;
}

}  // namespace pc
