#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "core/store/keys/pellary_crypto_error.h"

namespace pellary {

// The PellaryCryptoError a call throws; a test failure when it throws none.
template <class F>
std::optional<PellaryCryptoError> cryptoError(F&& call) {
  try {
    call();
  } catch (const PellaryCryptoError& error) {
    return error;
  }
  ADD_FAILURE() << "no PellaryCryptoError";
  return std::nullopt;
}

}  // namespace pellary
