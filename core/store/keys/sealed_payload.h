#pragma once

#include "core/foundation/bytes.h"
#include "core/foundation/export.h"
#include "core/foundation/json.h"

namespace pellary {

// One AES-256-GCM sealing.
struct SealedPayload {
  Bytes nonce;       // 12 bytes
  Bytes ciphertext;  // as long as the plaintext
  Bytes tag;         // 16 bytes

  bool operator==(const SealedPayload&) const = default;
};

template <>
struct PELLARY_CORE_EXPORT JsonCodec<SealedPayload> {
  static Json encode(const SealedPayload& value, const JsonCoding& coding);
  static SealedPayload decode(const Json& value, const JsonCoding& coding);
};

}  // namespace pellary
