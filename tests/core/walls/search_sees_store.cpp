// Compiled as part of the search module: a lower module's header is in reach.
#include "core/store/database/database_clip_store.h"
