/*
 * Encrypts and decrypts byte strings with OpenSSL's AES-256-GCM, either as separate nonce,
 * ciphertext and tag or as one joined string. The sealing functions check the key, draw a nonce
 * and get a ready context from encryptionContext; both opening functions end in openWithKey, which
 * returns plaintext only once the tag has verified. Every call builds its own context, so none
 * carries cipher state into the next. Within a context the order is fixed: cipher, nonce length,
 * key with nonce, associated data, payload, tag.
 */
#include "core/store/keys/aes_gcm.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

namespace pellary::aesgcm {

namespace {

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Empties OpenSSL's per-thread error queue before throwing, so that a later reader of the queue,
// such as SystemSecureRandomGenerator::bytes, does not report this failure as its own.
[[noreturn]] void throwLibraryFailure(const char* what) {
  ERR_clear_error();
  throw CryptoLibraryError(CryptoLibraryError::Code::libraryFailure, std::string("AES-GCM: ") + what + " failed");
}

// OpenSSL receives the key as a bare pointer and reads 32 bytes from it, so a shorter key would be
// read past its end. encryptionContext does not repeat this check; its callers must have made it.
void checkKey(const Bytes& key) {
  if (key.size() != keyByteCount) {
    throw PellaryCryptoError::invalidKeyLength(static_cast<std::int64_t>(keyByteCount),
                                               static_cast<std::int64_t>(key.size()));
  }
}

// OpenSSL's update calls take an int, and a larger size would narrow to a wrong or negative
// length. sealCombinedInPieces passes one piece at a time, so there the limit does not bind the
// whole plaintext.
int checkedLength(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) {
    throw CryptoLibraryError(CryptoLibraryError::Code::invalidParameterSize, "AES-GCM: input too large");
  }
  return static_cast<int>(size);
}

// Serves both directions, since EVP_CipherUpdate follows the one the context was initialised with.
// Must run after key and nonce are set and before any payload; the null output pointer marks the
// input as authenticated but not encrypted.
void addAssociatedData(EVP_CIPHER_CTX* context, const std::optional<Bytes>& associatedData) {
  if (!associatedData || associatedData->empty()) return;
  int ignored = 0;
  if (EVP_CipherUpdate(context, nullptr, &ignored, associatedData->data(), checkedLength(associatedData->size())) !=
      1) {
    throwLibraryFailure("associated data");
  }
}

Bytes openWithKey(const Bytes& nonce, const std::uint8_t* ciphertext, std::size_t ciphertextSize, const Bytes& tag,
                  const Bytes& key, const std::optional<Bytes>& associatedData) {
  checkKey(key);
  // Only the nonce length this system produces is accepted.
  if (nonce.size() != nonceByteCount) throw PellaryCryptoError::invalidNonce();
  if (tag.size() != tagByteCount) {
    throw CryptoLibraryError(CryptoLibraryError::Code::invalidParameterSize, "AES-GCM: the tag is not 16 bytes");
  }

  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) throwLibraryFailure("context");
  // The cipher is chosen first, without key or nonce, because the nonce length can only be set on
  // a known cipher and must be set before the nonce is read.
  if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
    throwLibraryFailure("setup");
  }
  addAssociatedData(context.get(), associatedData);

  Bytes plaintext(ciphertextSize);
  int written = 0;
  if (ciphertextSize > 0 &&
      EVP_DecryptUpdate(context.get(), plaintext.data(), &written, ciphertext, checkedLength(ciphertextSize)) != 1) {
    throwLibraryFailure("decryption");
  }
  // The control call takes a non-const pointer, hence the copy. The expected tag must be in place
  // before the final call, which compares it.
  Bytes tagCopy = tag;
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagCopy.size()), tagCopy.data()) != 1) {
    throwLibraryFailure("tag");
  }
  int finalWritten = 0;
  // The update above has already produced plaintext that nothing has vouched for; only this call
  // verifies the tag. On a mismatch those bytes are wiped and never reach the caller.
  if (EVP_DecryptFinal_ex(context.get(), plaintext.data() + written, &finalWritten) != 1) {
    ERR_clear_error();
    secureZero(plaintext);
    throw CryptoAuthenticationFailure();
  }
  return plaintext;
}

CipherContext encryptionContext(const Bytes& key, const Bytes& nonce, const std::optional<Bytes>& associatedData) {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) throwLibraryFailure("context");
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceByteCount), nullptr) != 1 ||
      EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
    throwLibraryFailure("setup");
  }
  addAssociatedData(context.get(), associatedData);
  return context;
}

// Encrypts into `ciphertext` (room for the plaintext's size) and writes the
// tag to `tag` (16 bytes).
void sealInto(const Bytes& plaintext, const Bytes& key, const Bytes& nonce, const std::optional<Bytes>& associatedData,
              std::uint8_t* ciphertext, std::uint8_t* tag) {
  CipherContext context = encryptionContext(key, nonce, associatedData);
  int written = 0;
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(context.get(), ciphertext, &written, plaintext.data(), checkedLength(plaintext.size())) != 1) {
    throwLibraryFailure("encryption");
  }
  // GCM has no padding, so this adds no ciphertext; it completes the tag, which can only be read
  // afterwards.
  int finalWritten = 0;
  if (EVP_EncryptFinal_ex(context.get(), ciphertext + written, &finalWritten) != 1) {
    throwLibraryFailure("encryption");
  }
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagByteCount), tag) != 1) {
    throwLibraryFailure("tag");
  }
}

// Drawn anew for each sealing: repeating a nonce under the same key would break both the secrecy
// and the authentication of GCM.
Bytes freshNonce() {
  Bytes nonce(nonceByteCount);
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) throwLibraryFailure("nonce");
  return nonce;
}

}  // namespace

SealedPayload seal(const Bytes& plaintext, const Bytes& key, const std::optional<Bytes>& associatedData) {
  checkKey(key);
  SealedPayload sealed;
  sealed.nonce = freshNonce();
  // Sized beforehand because sealInto writes through raw pointers and cannot grow its targets.
  sealed.ciphertext.resize(plaintext.size());
  sealed.tag.resize(tagByteCount);
  sealInto(plaintext, key, sealed.nonce, associatedData, sealed.ciphertext.data(), sealed.tag.data());
  return sealed;
}

Bytes open(const SealedPayload& sealed, const Bytes& key, const std::optional<Bytes>& associatedData) {
  return openWithKey(sealed.nonce, sealed.ciphertext.data(), sealed.ciphertext.size(), sealed.tag, key, associatedData);
}

Bytes sealCombined(const Bytes& plaintext, const Bytes& key, const std::optional<Bytes>& associatedData) {
  checkKey(key);
  // Sealed where it ends up: a blob can be tens of megabytes, and a separate
  // ciphertext would cost its size once more.
  const Bytes nonce = freshNonce();
  Bytes combined(plaintext.size() + combinedOverhead);
  std::copy(nonce.begin(), nonce.end(), combined.begin());
  // For 100 bytes of plaintext the result has 128: nonce at 0, ciphertext at 12, tag at 112.
  sealInto(plaintext, key, nonce, associatedData, combined.data() + nonceByteCount,
           combined.data() + nonceByteCount + plaintext.size());
  return combined;
}

// The sink must use or copy each piece before it returns, as the next one overwrites the same
// buffer. If a later step throws, the sink has already received the nonce and perhaps some pieces,
// which without the tag cannot be opened.
void sealCombinedInPieces(const Bytes& plaintext, const Bytes& key, const std::optional<Bytes>& associatedData,
                          const SealedPieceSink& write) {
  checkKey(key);
  const Bytes nonce = freshNonce();
  CipherContext context = encryptionContext(key, nonce, associatedData);
  write(nonce.data(), nonce.size());
  // GCM is a stream mode: each piece's ciphertext is its plaintext's length.
  Bytes piece(std::min(plaintext.size(), sealedPieceBytes));
  // A plaintext of 2.5 MiB goes out as pieces of 1, 1 and 0.5 MiB. An empty one skips the loop,
  // leaving only nonce and tag, 28 bytes.
  for (std::size_t start = 0; start < plaintext.size(); start += sealedPieceBytes) {
    const std::size_t size = std::min(sealedPieceBytes, plaintext.size() - start);
    int written = 0;
    if (EVP_EncryptUpdate(context.get(), piece.data(), &written, plaintext.data() + start, checkedLength(size)) != 1 ||
        static_cast<std::size_t>(written) != size) {
      throwLibraryFailure("encryption");
    }
    write(piece.data(), size);
  }
  std::uint8_t tail[EVP_MAX_BLOCK_LENGTH];
  int finalWritten = 0;
  if (EVP_EncryptFinal_ex(context.get(), tail, &finalWritten) != 1 || finalWritten != 0) {
    throwLibraryFailure("encryption");
  }
  std::uint8_t tag[tagByteCount];
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagByteCount), tag) != 1) {
    throwLibraryFailure("tag");
  }
  write(tag, tagByteCount);
}

Bytes openCombined(const Bytes& combined, const Bytes& key, const std::optional<Bytes>& associatedData) {
  // Checked ahead of the length, so a bad key is reported as such even when the data is too short
  // as well.
  checkKey(key);
  if (combined.size() < combinedOverhead) {
    throw CryptoLibraryError(CryptoLibraryError::Code::invalidParameterSize,
                             "AES-GCM: sealed data shorter than nonce and tag");
  }
  // With 100 bytes, the nonce is 0 to 11, the ciphertext 12 to 83 and the tag 84 to 99. Exactly 28
  // bytes means an empty ciphertext, whose tag is still verified.
  Bytes nonce(combined.begin(), combined.begin() + nonceByteCount);
  Bytes tag(combined.end() - tagByteCount, combined.end());
  return openWithKey(nonce, combined.data() + nonceByteCount, combined.size() - combinedOverhead, tag, key,
                     associatedData);
}

}  // namespace pellary::aesgcm
