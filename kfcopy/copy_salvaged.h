// copy_salvaged.h - copying the records a salvage scan found in a damaged
// keyed file into a new keyed file, each chain behind its head.
//
// The counterpart of copy_records for a file the engine cannot walk: the
// records come from kfcheck's salvage_scan over the old file's bytes, in
// file order, each head followed by the continuations its chain could be
// followed to. They are added to the new file exactly as copy_records adds
// them (keyed ones under the new file's keys, unkeyed ones unkeyed, a chain
// appended behind its head, lock marks carried over when asked), and
// reported to the same observer. Engine only for the new file; nothing here
// prints or asks.
#pragma once

#include <cstdint>

#include "copy_records.h"
#include "salvage_scan.h"

namespace kfcopy {

// Copies the records of `salvage` (scanned from `bytes`, which must still
// hold them) into new_handle, opened for writing.
CopyResult copy_salvaged(const kfcheck::Salvage& salvage, kfcheck::Bytes bytes, std::int16_t new_handle,
                         CopyObserver& observer, CopyOptions options = {});

}  // namespace kfcopy
