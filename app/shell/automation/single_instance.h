#pragma once

#include <string>

namespace pellary::app {

// The session-bus name the running Pellary holds.
inline constexpr const char* singleInstanceBusName = "com.norvik.pellary";

enum class SingleInstanceClaim { claimed, alreadyRunning, failed };

// Claims the name on the session bus for this process (no queueing, no
// replacement); `failure` tells why when the bus could not be asked. Needs a
// QCoreApplication.
SingleInstanceClaim claimSingleInstance(std::string& failure);

}  // namespace pellary::app
