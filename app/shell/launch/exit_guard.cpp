#include "app/shell/launch/exit_guard.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace pellary::app {
namespace {

std::atomic<bool> armed{false};
std::atomic<int> exitStatus{1};

void endNow() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(exitStatus.load());
}

// The calling thread's thread-local objects are destroyed first of all
// that exit() tears down: this one's destructor is where quitting can still
// use everything the program holds.
struct MainThreadGuard {
  std::function<void()> quit;
  ~MainThreadGuard() {
    if (!armed.exchange(false)) return;
    if (quit) quit();
    endNow();
  }
};

MainThreadGuard& mainThreadGuard() {
  thread_local MainThreadGuard guard;
  return guard;
}

// Reached when exit() came from another thread, after what was made
// since arming was destroyed: nothing more is risked.
void endOnOtherThreadsExit() {
  if (armed.exchange(false)) endNow();
}

}  // namespace

void armExitGuard(std::function<void()> quit, int status) {
  static const bool registered = std::atexit(&endOnOtherThreadsExit) == 0;
  static_cast<void>(registered);
  mainThreadGuard().quit = std::move(quit);
  exitStatus = status;
  armed = true;
}

void disarmExitGuard() {
  armed = false;
  mainThreadGuard().quit = nullptr;
}

}  // namespace pellary::app
