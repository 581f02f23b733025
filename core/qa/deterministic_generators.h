// core/qa: seeded generators and corpora that the tests and fuzz runs share,
// part of the library so that every test program draws the same inputs.
// Nothing in production code uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/foundation/bytes.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"
#include "core/foundation/uuid.h"
#include "core/store/keys/secure_random.h"

namespace pellary {

// A reproducible stream of 64-bit numbers (SplitMix64) for tests and corpora.
// A copy continues the stream independently. Usable as a standard uniform
// random bit generator.
struct PELLARY_CORE_EXPORT QADeterministicFuzzGenerator {
  std::uint64_t state = 0;

  using result_type = std::uint64_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

  explicit QADeterministicFuzzGenerator(std::uint64_t seed) : state(seed) {}

  std::uint64_t next();
  result_type operator()() { return next(); }

  // One step; the value modulo the bound. The bound must be at least 1.
  std::int64_t integer(std::int64_t upperBound);
  // `count` steps, the low byte of each.
  Bytes data(std::size_t count);
  // One step; true when even.
  bool boolean();
  // Sixteen steps, taken as they are (no version or variant bits).
  Uuid uuid();
};

// A seeded stand-in for the system random source. Concurrent callers get
// disjoint consecutive pieces of one stream.
class PELLARY_CORE_EXPORT QASeededSecureRandomGenerator final : public SecureRandomGenerating {
 public:
  explicit QASeededSecureRandomGenerator(std::uint64_t seed) : generator_(seed) {}
  Bytes bytes(std::size_t count) override;

 private:
  Mutex lock_;
  QADeterministicFuzzGenerator generator_ PELLARY_GUARDED_BY(lock_);
};

}  // namespace pellary
