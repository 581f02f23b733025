#pragma once

#include <functional>

namespace pellary::app {

// A library may end the process with exit() while Pellary runs: Qt does
// when the X connection breaks. exit() then destroys static objects (the
// privacy detectors' patterns, Qt's and OpenSSL's globals) while worker
// threads still use them. While armed, an exit() on the main thread runs
// `quit` there first, before anything static is torn down, and then ends the
// process with `status` without that teardown; an exit() on another thread
// ends it at once. Standard output and error are flushed either way.
//
// Both are for the main thread only.
void armExitGuard(std::function<void()> quit, int status);
// The program ends by its own path: exit() tears down as usual.
void disarmExitGuard();

}  // namespace pellary::app
