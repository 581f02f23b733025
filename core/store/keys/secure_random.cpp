/*
 * Fills a byte string from OpenSSL's random generator, all or nothing.
 */
#include "core/store/keys/secure_random.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "core/store/keys/pellary_crypto_error.h"

namespace pellary {

Bytes SystemSecureRandomGenerator::bytes(std::size_t count) {
  Bytes out(count);
  std::size_t filled = 0;
  while (filled < count) {
    // RAND_bytes takes an int, so larger requests are filled in several rounds.
    const int chunk = static_cast<int>(std::min<std::size_t>(count - filled, INT_MAX));
    if (RAND_bytes(out.data() + filled, chunk) != 1) {
      // OpenSSL's packed error code, kept to 31 bits so it stays a positive status.
      const auto status = static_cast<std::int32_t>(ERR_get_error() & 0x7fffffffUL);
      ERR_clear_error();
      secureZero(out);
      // An empty error queue yields 0, reported as -1 so that a failure never carries a zero
      // status.
      throw PellaryCryptoError::randomGenerationFailed(status == 0 ? -1 : status);
    }
    filled += static_cast<std::size_t>(chunk);
  }
  return out;
}

}  // namespace pellary
