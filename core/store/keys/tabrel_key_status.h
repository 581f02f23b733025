/*
 * Lists the places a key can be reported in and ties each value to its text in a compile-time
 * table.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "core/foundation/enum_traits.h"

namespace pellary {

// Where the tabrel key currently lives.
enum class TabrelKeyStatus { unavailable, localOnly, iCloudKeychain, recoveryPhrase };

template <>
struct EnumTraits<TabrelKeyStatus> {
  // The array takes its size from the pairs listed, so a forgotten enumerator causes no error
  // here.
  static constexpr std::array table{
      std::pair{TabrelKeyStatus::unavailable, std::string_view{"unavailable"}},
      std::pair{TabrelKeyStatus::localOnly, std::string_view{"localOnly"}},
      std::pair{TabrelKeyStatus::iCloudKeychain, std::string_view{"iCloudKeychain"}},
      std::pair{TabrelKeyStatus::recoveryPhrase, std::string_view{"recoveryPhrase"}},
  };
};

}  // namespace pellary
