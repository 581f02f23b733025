/*
 * Turns one 64-bit state into numbers, bytes, booleans and identifiers. The other draws all rest
 * on next(), so the same seed and the same sequence of calls give the same values.
 */
#include "core/qa/deterministic_generators.h"

#include <array>
#include <stdexcept>

namespace pellary {

std::uint64_t QADeterministicFuzzGenerator::next() {
  // Unsigned arithmetic wraps by definition, here and in the multiplications. The mixing below
  // works on a copy and never feeds back into the state.
  state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::int64_t QADeterministicFuzzGenerator::integer(std::int64_t upperBound) {
  if (upperBound < 1) throw std::invalid_argument("QADeterministicFuzzGenerator::integer needs a bound of 1 or more");
  return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(upperBound));
}

Bytes QADeterministicFuzzGenerator::data(std::size_t count) {
  Bytes out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(next() & 0xFF));
  return out;
}

bool QADeterministicFuzzGenerator::boolean() {
  return next() % 2 == 0;
}

Uuid QADeterministicFuzzGenerator::uuid() {
  const Bytes raw = data(16);
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = raw[i];
  return Uuid(bytes);
}

Bytes QASeededSecureRandomGenerator::bytes(std::size_t count) {
  // Held for the whole draw, so that two callers' steps cannot interleave.
  MutexLock guard(lock_);
  return generator_.data(count);
}

}  // namespace pellary
