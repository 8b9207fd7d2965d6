// offer_rename.cpp - offer_rename: the question whether the new file takes
// the old one's place, and the checked renames, with a message for every
// step that fails saying why and where the old data and the new file are.
#include <cstring>
#include <string>

#include "console/keys.h"
#include "console/screen_frame.h"
#include "kfcopy/replace_file.h"
#include "pc/machine.h"
#include "rekey.h"

namespace rekey {

namespace {

// Each failing step picks its own headline, then all of them share the tail below the switch: the
// system's reason, the name that holds the new data, and a wait for a key.
void tell_why_not_renamed(const kfcopy::ReplaceResult& result) {
    auto& w = pc::machine().window();
    const char* old_name = console::file_name;
    const char* backup = result.backup.c_str();
    switch (result.failed) {
        // Success must leave before the shared tail, which would otherwise name temp_name as the
        // holder of data that has just been moved to the old name.
        case kfcopy::ReplaceStep::none:
            return;
        case kfcopy::ReplaceStep::backup_is_the_file:
            w.print("\n\n\rCAN'T KEEP THE OLD FILE AS %s, ITS OWN NAME\n", backup);
            break;
        case kfcopy::ReplaceStep::backup_exists:  // rekey replaces an old backup
        case kfcopy::ReplaceStep::remove_old_backup:
            w.print("\n\n\rCAN'T DELETE THE OLD BACKUP %s\n", backup);
            break;
        case kfcopy::ReplaceStep::old_to_backup:
            w.print("\n\n\rCAN'T RENAME %s TO %s\n", old_name, backup);
            break;
        case kfcopy::ReplaceStep::new_to_old:
            w.print("\n\n\rCAN'T RENAME %s TO %s\n", temp_name, old_name);
            // By this step the old file already bears the backup name. Only when it could not be
            // moved back does the user need to be told to look for it there.
            if (!result.old_file_restored) w.print("\rTHE OLD FILE IS NOW %s\n", backup);
            break;
    }
    w.write("\r");
    w.write_wrapped(std::strerror(result.error));
    w.write("\n");
    w.print("\rThe reorganised data is held in the file %s.", temp_name);
    console::get_key();
}

}  // namespace

// The result becomes rekey's exit status through rebuild, which calls this only after finish() has
// succeeded and while the old file is still held.
std::int16_t offer_rename(const std::vector<std::string>& passed_over) {
    auto& m = pc::machine();
    auto& w = m.window();
    w.clear();
    for (const std::string& name : passed_over) {
        w.write("\n\r");
        w.write_wrapped(name + " was in the way, and is left as it is: the unfinished copy of a run that was "
                               "stopped, or of one still at work.");
    }
    w.print("\n\n\rShall I rename the new file %s [Y/N]?\n\rand give the extension .BAK to the old file. ",
            console::file_name);
    m.console().flush();
    if (console::yes_no()) {
        const kfcopy::ReplaceResult result = kfcopy::replace_with_backup(console::file_name, temp_name, *rename_calls);
        tell_why_not_renamed(result);
        return result.ok() ? 0 : 1;
    }
    // N and Esc both arrive here and count as the user's choice, hence status 0. The key wait
    // keeps the file's name readable until run_rekey closes the screen.
    w.print("\n\n\rThe reorganised data is held in the file %s.", temp_name);
    console::get_key();
    return 0;
}

}  // namespace rekey
