#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/foundation/bytes.h"
#include "core/foundation/export.h"
#include "core/store/keys/crypto_authentication_failure.h"
#include "core/store/keys/crypto_library_error.h"
#include "core/store/keys/pellary_crypto_error.h"
#include "core/store/keys/sealed_payload.h"

namespace pellary::aesgcm {

// AES-256-GCM with a fresh random 96-bit nonce and a 128-bit tag: the one
// cipher of the system. Keys that are not 32 bytes fail with
// PellaryCryptoError::invalidKeyLength before any work; absent and empty
// associated data are the same.

constexpr std::size_t keyByteCount = 32;
constexpr std::size_t nonceByteCount = 12;
constexpr std::size_t tagByteCount = 16;
constexpr std::size_t combinedOverhead = nonceByteCount + tagByteCount;

SealedPayload seal(const Bytes& plaintext, const Bytes& key, const std::optional<Bytes>& associatedData);
// Throws CryptoAuthenticationFailure when the payload does not authenticate,
// PellaryCryptoError::invalidNonce for a nonce that is not 12 bytes and
// CryptoLibraryError::invalidParameterSize for a tag that is not 16 bytes.
Bytes open(const SealedPayload& sealed, const Bytes& key, const std::optional<Bytes>& associatedData);

// The combined form: nonce | ciphertext | tag, n + 28 bytes for n bytes of
// plaintext. Same key check and errors as above.
PELLARY_CORE_EXPORT Bytes sealCombined(const Bytes& plaintext, const Bytes& key,
                                       const std::optional<Bytes>& associatedData = std::nullopt);
// The combined form handed to `write` in order, in pieces of at most
// sealedPieceBytes: a blob of megabytes is never held sealed whole.
constexpr std::size_t sealedPieceBytes = 1024 * 1024;
using SealedPieceSink = std::function<void(const std::uint8_t* data, std::size_t size)>;
PELLARY_CORE_EXPORT void sealCombinedInPieces(const Bytes& plaintext, const Bytes& key,
                                              const std::optional<Bytes>& associatedData, const SealedPieceSink& write);
// Data shorter than 28 bytes fails with CryptoLibraryError::invalidParameterSize.
PELLARY_CORE_EXPORT Bytes openCombined(const Bytes& combined, const Bytes& key,
                                       const std::optional<Bytes>& associatedData = std::nullopt);

}  // namespace pellary::aesgcm
