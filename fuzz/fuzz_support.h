#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/foundation/regex.h"
#include "core/snippets/clip_transform.h"

namespace pellary::fuzz {

inline std::string input(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Runs one transform; a typed refusal is a correct answer, anything else
// (another exception, a crash, a sanitizer report) is a finding.
template <class Body>
void expectOnlyTypedFailures(Body body) {
  try {
    body();
  } catch (const ClipTransformError&) {
  } catch (const RegexEngineError&) {
  }
}

inline void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace pellary::fuzz
