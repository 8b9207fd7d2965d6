// failing_renames.h - file calls for the renames of a replacement that fail
// on chosen calls, for the tests of what a failed step leaves behind.
#pragma once

#include "kfcopy/replace_file.h"

// Renames (of either kind) that fail with EIO on the calls named in `calls`, a bit mask (bit
// 1: the first call, bit 2: the second ...), and succeed otherwise; the
// count starts afresh with each call of this function. unlink as usual.
const kfcopy::FileCalls& renames_failing_on(unsigned calls);
