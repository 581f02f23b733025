#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/foundation/export.h"

namespace pellary {

// An RFC 4122 identity. Written as canonical upper-case text; either case parses.
class PELLARY_CORE_EXPORT Uuid {
 public:
  Uuid() = default;  // the nil UUID
  explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // A random (version 4) UUID from the system's secure random source.
  static Uuid random();
  static std::optional<Uuid> parse(std::string_view text);

  std::string text() const;        // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
  std::string lowercased() const;  // the same, lower-case
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  bool isNil() const;

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
  friend bool operator==(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace pellary

template <>
struct PELLARY_CORE_EXPORT std::hash<pellary::Uuid> {
  std::size_t operator()(const pellary::Uuid& u) const noexcept;
};
