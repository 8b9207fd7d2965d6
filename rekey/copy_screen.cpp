// copy_screen.cpp - rekey's copy_records: kfcopy's copy with the progress
// line "Converted n% of file" in the work window and every refused record
// shown, the user choosing between going on without it and quitting.
//
// A record is refused only for a duplicate key ("DUPLICATE KEY"); an add
// that fails for any other reason (a full disk, a failed write or sync)
// ends the copy as an unexpected error, with its reason, so that a copy
// that lost records is never offered in the old file's place.
#include <algorithm>

#include "console/keys.h"
#include "kfcopy/copy_records.h"
#include "kfcopy/rebuild.h"
#include "kf.h"
#include "pc/machine.h"
#include "rekey.h"

namespace rekey {

kfcopy::CopyEnd copy_end = kfcopy::CopyEnd::whole_file;

namespace {

constexpr std::size_t most_bytes_shown = 400;

class CopyOnScreen : public kfcopy::CopyObserver {
public:
    void block_read(std::int32_t next_position, std::int32_t file_length) override {
        auto& w = pc::machine().window();
        w.move_to(13, 2);
        w.print("Converted %d%% of file", kfcopy::percent_of(next_position, file_length));
    }

    bool record_refused(const kfcopy::RefusedRecord& record) override {
        auto& w = pc::machine().window();
        w.write("\n\n\rDUPLICATE KEY - press any key to continue (<Esc> to quit)\n\n\r");
        // The refused add left its code in kf_error, which tells which key to show.
        show_offending_record(static_cast<std::int16_t>(std::min(record.data.size(), most_bytes_shown)));
        console::get_key();
        if (console::last_scan == console::scan_esc) return false;
        w.clear();
        return true;
    }
};

}  // namespace

std::int16_t copy_records() {
    pc::machine().window().clear();
    CopyOnScreen screen;
    const kfcopy::CopyResult result = kfcopy::copy_records(old_handle, new_handle, record_buffer, screen);
    copy_end = result.end;
    if (result.end == kfcopy::CopyEnd::failed) {
        const kfcopy::Reason why{result.error, result.system_error};
        pc::TextWindow& w = pc::machine().window();
        w.print("\n\n\rUnexpected error %d\n\r", result.error);
        w.write_wrapped(kfcopy::reason_text(why));  // a reason can be longer than a row
        w.write("\n");
        console::get_key();
    }
    return result.whole() ? 1 : 0;
}

}  // namespace rekey
