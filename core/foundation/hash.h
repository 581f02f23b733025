#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace pellary {

inline void hashCombine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Declared together first so that each overload sees the others.
template <class T>
void hashField(std::size_t& seed, const T& value);
template <class T>
void hashField(std::size_t& seed, const std::optional<T>& value);
template <class T>
void hashField(std::size_t& seed, const std::vector<T>& values);
template <class T>
void hashField(std::size_t& seed, const std::set<T>& values);

template <class T>
void hashField(std::size_t& seed, const T& value) {
  hashCombine(seed, std::hash<T>{}(value));
}

// An optional contributes a presence flag before its value.
template <class T>
void hashField(std::size_t& seed, const std::optional<T>& value) {
  hashCombine(seed, value.has_value() ? 1 : 0);
  if (value) hashField(seed, *value);
}

template <class T>
void hashField(std::size_t& seed, const std::vector<T>& values) {
  hashCombine(seed, values.size());
  for (const auto& v : values) hashField(seed, v);
}

template <class T>
void hashField(std::size_t& seed, const std::set<T>& values) {
  hashCombine(seed, values.size());
  for (const auto& v : values) hashField(seed, v);
}

// Hashes std::string keys through std::string_view, so that an unordered
// container keyed by std::string is searched with a view, without a copy
// (use it with std::equal_to<>).
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// Doubles hash so that positive and negative zero (which compare equal) agree.
inline std::size_t hashDouble(double d) {
  return std::hash<double>{}(d == 0 ? 0.0 : d);
}

template <class... Fields>
std::size_t hashFields(const Fields&... fields) {
  std::size_t seed = 0;
  (hashField(seed, fields), ...);
  return seed;
}

}  // namespace pellary
