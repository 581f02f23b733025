#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/foundation/enum_traits.h"
#include "core/foundation/export.h"

namespace pellary {

// The one error of the automation services. It carries no message for a
// person: each front end words its own (what() names the case only).
class PELLARY_CORE_EXPORT PellaryIntegrationError : public std::runtime_error {
 public:
  enum class Code {
    // Raised by front ends that have no integration service yet.
    dependencyUnavailable,
    invalidURL,
    unsupportedURLAction,
    invalidEntryIndex,
    noSafeRepresentation,
    protectedClipboardContent,
    maskedContentRequiresReveal,
    unsupportedPreviewContent,
    // A search text longer than the front doors take.
    queryTooLong,
    // The entry's stored content no longer opens (a damaged or missing file).
    damagedEntryContent,
  };

  explicit PellaryIntegrationError(Code code);

  Code code() const { return code_; }

  friend bool operator==(const PellaryIntegrationError& a, const PellaryIntegrationError& b) {
    return a.code_ == b.code_;
  }

 private:
  Code code_;
};

template <>
struct EnumTraits<PellaryIntegrationError::Code> {
  using Code = PellaryIntegrationError::Code;
  static constexpr std::array table{
      std::pair{Code::dependencyUnavailable, std::string_view{"dependencyUnavailable"}},
      std::pair{Code::invalidURL, std::string_view{"invalidURL"}},
      std::pair{Code::unsupportedURLAction, std::string_view{"unsupportedURLAction"}},
      std::pair{Code::invalidEntryIndex, std::string_view{"invalidEntryIndex"}},
      std::pair{Code::noSafeRepresentation, std::string_view{"noSafeRepresentation"}},
      std::pair{Code::protectedClipboardContent, std::string_view{"protectedClipboardContent"}},
      std::pair{Code::maskedContentRequiresReveal, std::string_view{"maskedContentRequiresReveal"}},
      std::pair{Code::unsupportedPreviewContent, std::string_view{"unsupportedQuickLookContent"}},
      std::pair{Code::queryTooLong, std::string_view{"queryTooLong"}},
      std::pair{Code::damagedEntryContent, std::string_view{"damagedEntryContent"}},
  };
};

}  // namespace pellary
