#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "core/foundation/bytes.h"
#include "core/foundation/enum_traits.h"

namespace pellary {

// The 256-bit root key of the tabrel. Any length is accepted here; every place
// that reads a key from storage checks for 32 bytes. Deliberately without
// operator==: keys are compared in constant time by the key manager.
// The bytes are wiped whenever the key lets go of them: on destruction and
// before an assignment replaces them.
struct TabrelKey {
  Bytes bytes;

  explicit TabrelKey(Bytes keyBytes) : bytes(std::move(keyBytes)) {}
  TabrelKey(const TabrelKey&) = default;
  TabrelKey(TabrelKey&&) = default;
  TabrelKey& operator=(const TabrelKey& other) {
    if (this != &other) {
      secureZero(bytes);
      bytes = other.bytes;
    }
    return *this;
  }
  TabrelKey& operator=(TabrelKey&& other) noexcept {
    if (this != &other) {
      secureZero(bytes);
      bytes = std::move(other.bytes);
    }
    return *this;
  }
  ~TabrelKey() { secureZero(bytes); }
};

// What a key derived from the tabrel key is for.
enum class DerivedKeyPurpose { database, blob, cloud };

template <>
struct EnumTraits<DerivedKeyPurpose> {
  static constexpr std::array table{
      std::pair{DerivedKeyPurpose::database, std::string_view{"db"}},
      std::pair{DerivedKeyPurpose::blob, std::string_view{"blob"}},
      std::pair{DerivedKeyPurpose::cloud, std::string_view{"cloud"}},
  };
};

// Where the tabrel key currently lives.
enum class TabrelKeyStatus { unavailable, localOnly, syncedKeyring, recoveryPhrase };

template <>
struct EnumTraits<TabrelKeyStatus> {
  static constexpr std::array table{
      std::pair{TabrelKeyStatus::unavailable, std::string_view{"unavailable"}},
      std::pair{TabrelKeyStatus::localOnly, std::string_view{"localOnly"}},
      std::pair{TabrelKeyStatus::syncedKeyring, std::string_view{"iCloudKeychain"}},
      std::pair{TabrelKeyStatus::recoveryPhrase, std::string_view{"recoveryPhrase"}},
  };
};

}  // namespace pellary
