#pragma once

#include <cstddef>
#include <optional>

#include "core/foundation/bytes.h"
#include "core/foundation/export.h"
#include "core/store/keys/crypto_authentication_failure.h"
#include "core/store/keys/crypto_library_error.h"
#include "core/store/keys/pellary_crypto_error.h"
#include "core/store/keys/sealed_payload.h"

namespace pellary {

// The symmetric primitive of the system.
class CryptoBox {
 public:
  virtual ~CryptoBox() = default;

  // AES-256-GCM with a fresh random 96-bit nonce and a 128-bit tag. Absent and
  // empty associated data are the same.
  virtual SealedPayload seal(const Bytes& plaintext, const Bytes& key,
                             const std::optional<Bytes>& associatedData = std::nullopt) const = 0;
  // Throws CryptoAuthenticationFailure when the payload does not authenticate.
  virtual Bytes open(const SealedPayload& sealed, const Bytes& key,
                     const std::optional<Bytes>& associatedData = std::nullopt) const = 0;
  // HKDF-SHA256 (extract then expand); an empty salt is HKDF's default salt.
  virtual Bytes deriveKey(const Bytes& input, const Bytes& salt, const Bytes& info,
                          std::size_t outputByteCount) const = 0;
};

// The box over OpenSSL: AES-GCM as in core/store/keys/aes_gcm.h.
class PELLARY_CORE_EXPORT OpenSslCryptoBox final : public CryptoBox {
 public:
  OpenSslCryptoBox() = default;

  SealedPayload seal(const Bytes& plaintext, const Bytes& key,
                     const std::optional<Bytes>& associatedData = std::nullopt) const override;
  Bytes open(const SealedPayload& sealed, const Bytes& key,
             const std::optional<Bytes>& associatedData = std::nullopt) const override;
  Bytes deriveKey(const Bytes& input, const Bytes& salt, const Bytes& info, std::size_t outputByteCount) const override;
};

}  // namespace pellary
