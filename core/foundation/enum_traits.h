#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellary {

// String enumerations: specialise EnumTraits<E> with one table, in case order:
//
//   template <> struct EnumTraits<ClipKind> {
//     static constexpr std::array table{std::pair{ClipKind::text, std::string_view{"text"}}, ...};
//   };
//
// rawValue / fromRawValue / allCases then follow from that table.
template <class E>
struct EnumTraits;

template <class E>
constexpr std::string_view rawValue(E value) {
  for (const auto& [v, raw] : EnumTraits<E>::table) {
    if (v == value) return raw;
  }
  return {};
}

// Exact, case-sensitive match of a raw value.
template <class E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
  for (const auto& [v, raw] : EnumTraits<E>::table) {
    if (raw == text) return v;
  }
  return std::nullopt;
}

template <class E>
std::vector<E> allCases() {
  std::vector<E> out;
  out.reserve(EnumTraits<E>::table.size());
  for (const auto& entry : EnumTraits<E>::table) out.push_back(entry.first);
  return out;
}

template <class E>
std::string rawString(E value) {
  return std::string(rawValue(value));
}

template <class E>
concept StringEnum = requires {
  EnumTraits<E>::table;
};

}  // namespace pellary

// String enumerations hash their raw value text.
template <pellary::StringEnum E>
struct std::hash<E> {
  std::size_t operator()(E value) const noexcept { return std::hash<std::string_view>{}(pellary::rawValue(value)); }
};
