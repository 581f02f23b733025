/*
 * Gives each application error code its user-facing sentence, which becomes the exception's what()
 * text.
 */
#include "app/shell/foundation/pellary_application_error.h"

namespace pellary::app {

PellaryApplicationError::PellaryApplicationError(PellaryApplicationErrorCode code)
    : std::runtime_error(description(code)), code_(code) {}

const char* PellaryApplicationError::description(PellaryApplicationErrorCode code) {
  switch (code) {
    case PellaryApplicationErrorCode::runtimeUnavailable:
      return "Pellary is still starting. Try again in a moment.";
    case PellaryApplicationErrorCode::syncUnavailable:
      return "Turn on synchronization before rebuilding it.";
    case PellaryApplicationErrorCode::cloudTabrelUnavailable:
      return "The existing sync server tabrel could not be read. Try again when the sync server is available.";
  }
  // Reached only by a value outside the listed cases; with no default label, compilers can warn
  // when a new code lacks its sentence.
  return "Pellary could not do this.";
}

}  // namespace pellary::app
