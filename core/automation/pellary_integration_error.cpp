/*
 * Builds the what() text from a fixed prefix and the code's name.
 */
#include "core/automation/pellary_integration_error.h"

#include <string>

namespace pellary {

PellaryIntegrationError::PellaryIntegrationError(Code code)
    : std::runtime_error("PellaryIntegrationError." + rawString(code)), code_(code) {}

}  // namespace pellary
