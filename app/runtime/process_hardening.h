#pragma once

namespace pellary::app {

// Keeps the process's memory (copied text, keys) out of core dumps and away
// from other processes of the same user: marks the process not dumpable,
// which also refuses ptrace attaches and /proc/<pid>/mem reads by them, and
// sets the core file size limit to 0 for it and its children. Throws
// std::system_error when either cannot be set. Call it first thing.
void hardenProcessAgainstDumps();

}  // namespace pellary::app
