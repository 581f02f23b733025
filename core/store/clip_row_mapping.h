#pragma once

#include "core/clip/clip.h"
#include "core/store/database.h"

namespace pellary {

// The clip store's mapping of a clips row, shared by its source files.
// Throws DatabaseClipStoreError::corruptClipRecord for an unreadable identity
// or kind, and DatabaseError (SQLITE_MISMATCH) for a value of the wrong type.
Clip decodeClipRow(const Row& row);

}  // namespace pellary
