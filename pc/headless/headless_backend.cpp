// headless_backend.cpp - input from the key script; output kept in the
// model only. The rules by which a run walks through its script are those
// of headless.h.
#include "pc/headless/headless.h"

namespace pc {

bool HeadlessBackend::pump(Wait wait, InputSink& sink) {
    // Check points run where they stand; then one key or one pause.
    while (!script_.used_up()) {
        KeyScript::Step step = script_.take();
        switch (step.kind) {
            case KeyScript::Step::Kind::check:
                step.check();
                continue;
            case KeyScript::Step::Kind::event:
                sink.key_event(step.event);
                break;
            case KeyScript::Step::Kind::bios:
                sink.bios_key(step.scan, step.ch);
                break;
            case KeyScript::Step::Kind::pause:
                elapsed_ += step.duration;
                break;
        }
        empty_polls_ = 0;
        return true;
    }
    if (wait == Wait::for_key) throw ScriptExhausted();
    if (wait == Wait::idle && ++empty_polls_ > options_.polls_after_end) throw ScriptExhausted();
    return false;
}

DosClock::TimeSource HeadlessBackend::time_source() {
    return [this] { return now(); };
}

}  // namespace pc
