#pragma once

#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/foundation/enum_traits.h"

namespace pellary::app {

enum class PellaryApplicationErrorCode { runtimeUnavailable, syncUnavailable, cloudTabrelUnavailable };

}  // namespace pellary::app

namespace pellary {

template <>
struct EnumTraits<app::PellaryApplicationErrorCode> {
  static constexpr std::array table{
      std::pair{app::PellaryApplicationErrorCode::runtimeUnavailable, std::string_view{"runtimeUnavailable"}},
      std::pair{app::PellaryApplicationErrorCode::syncUnavailable, std::string_view{"syncUnavailable"}},
      std::pair{app::PellaryApplicationErrorCode::cloudTabrelUnavailable, std::string_view{"cloudTabrelUnavailable"}},
  };
};

}  // namespace pellary

namespace pellary::app {

// What an action of the application reports when the part it needs is not
// there yet; what() is the text the settings and onboarding windows show.
class PellaryApplicationError : public std::runtime_error {
 public:
  explicit PellaryApplicationError(PellaryApplicationErrorCode code);

  PellaryApplicationErrorCode code() const { return code_; }
  static const char* description(PellaryApplicationErrorCode code);

  bool operator==(const PellaryApplicationError& other) const { return code_ == other.code_; }

 private:
  PellaryApplicationErrorCode code_;
};

}  // namespace pellary::app
