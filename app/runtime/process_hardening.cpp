/*
 * Makes two kernel calls in turn; when the second fails, the first stays in force.
 */
#include "app/runtime/process_hardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <system_error>

namespace pellary::app {

void hardenProcessAgainstDumps() {
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot mark the process not dumpable");
  }
  // The hard limit is 0 too, so an unprivileged process cannot raise it again.
  const rlimit noCore{.rlim_cur = 0, .rlim_max = 0};
  if (::setrlimit(RLIMIT_CORE, &noCore) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot turn core dumps off");
  }
}

}  // namespace pellary::app
