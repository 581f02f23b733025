// Compiled as part of the search module: a higher module's header must not be
// in reach, so this file must fail to compile.
#include "core/sync/tabrel_sync_coordinator.h"
