#include "core/store/keys/crypto_box.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace pellary {

namespace {

std::string keychainText(std::int32_t status, std::string_view detail) {
  std::string text = "keychain failure (status " + std::to_string(status);
  if (!detail.empty()) text += ": " + std::string(detail);
  return text + ")";
}

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

[[noreturn]] void throwLibraryFailure(const char* what) {
  ERR_clear_error();
  throw CryptoLibraryError(CryptoLibraryError::Code::libraryFailure, std::string("AES-GCM: ") + what + " failed");
}

void checkKey(const Bytes& key) {
  if (key.size() != aesgcm::keyByteCount) {
    throw PellaryCryptoError::invalidKeyLength(static_cast<std::int64_t>(aesgcm::keyByteCount),
                                               static_cast<std::int64_t>(key.size()));
  }
}

int checkedLength(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) {
    throw CryptoLibraryError(CryptoLibraryError::Code::invalidParameterSize, "AES-GCM: input too large");
  }
  return static_cast<int>(size);
}

// OpenSSL wants a non-null pointer even for empty input.
const unsigned char* dataOrEmpty(const Bytes& bytes) {
  static const unsigned char empty = 0;
  return bytes.empty() ? &empty : bytes.data();
}

void addAssociatedData(EVP_CIPHER_CTX* context, const std::optional<Bytes>& associatedData) {
  if (!associatedData || associatedData->empty()) return;
  int ignored = 0;
  if (EVP_CipherUpdate(context, nullptr, &ignored, associatedData->data(), checkedLength(associatedData->size())) !=
      1) {
    throwLibraryFailure("associated data");
  }
}

SealedPayload sealWithKey(const Bytes& plaintext, const Bytes& key, const std::optional<Bytes>& associatedData) {
  checkKey(key);
  SealedPayload sealed;
  sealed.nonce.resize(aesgcm::nonceByteCount);
  if (RAND_bytes(sealed.nonce.data(), static_cast<int>(sealed.nonce.size())) != 1) throwLibraryFailure("nonce");

  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) throwLibraryFailure("context");
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(aesgcm::nonceByteCount), nullptr) !=
          1 ||
      EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), sealed.nonce.data()) != 1) {
    throwLibraryFailure("setup");
  }
  addAssociatedData(context.get(), associatedData);

  sealed.ciphertext.resize(plaintext.size());
  int written = 0;
  if (!plaintext.empty() && EVP_EncryptUpdate(context.get(), sealed.ciphertext.data(), &written, plaintext.data(),
                                              checkedLength(plaintext.size())) != 1) {
    throwLibraryFailure("encryption");
  }
  int finalWritten = 0;
  if (EVP_EncryptFinal_ex(context.get(), sealed.ciphertext.data() + written, &finalWritten) != 1) {
    throwLibraryFailure("encryption");
  }
  sealed.tag.resize(aesgcm::tagByteCount);
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(aesgcm::tagByteCount),
                          sealed.tag.data()) != 1) {
    throwLibraryFailure("tag");
  }
  return sealed;
}

Bytes openWithKey(const Bytes& nonce, const std::uint8_t* ciphertext, std::size_t ciphertextSize, const Bytes& tag,
                  const Bytes& key, const std::optional<Bytes>& associatedData) {
  checkKey(key);
  // Only the nonce length this system produces is accepted.
  if (nonce.size() != aesgcm::nonceByteCount) throw PellaryCryptoError::invalidNonce();
  if (tag.size() != aesgcm::tagByteCount) {
    throw CryptoLibraryError(CryptoLibraryError::Code::invalidParameterSize, "AES-GCM: the tag is not 16 bytes");
  }

  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) throwLibraryFailure("context");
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
  Bytes tagCopy = tag;
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagCopy.size()), tagCopy.data()) != 1) {
    throwLibraryFailure("tag");
  }
  int finalWritten = 0;
  if (EVP_DecryptFinal_ex(context.get(), plaintext.data() + written, &finalWritten) != 1) {
    ERR_clear_error();
    secureZero(plaintext);
    throw CryptoAuthenticationFailure();
  }
  return plaintext;
}

}  // namespace

Json JsonCodec<SealedPayload>::encode(const SealedPayload& value, const JsonCoding&) {
  Json object = Json::object();
  object["nonce"] = json::encodeBytes(value.nonce);
  object["ciphertext"] = json::encodeBytes(value.ciphertext);
  object["tag"] = json::encodeBytes(value.tag);
  return object;
}

SealedPayload JsonCodec<SealedPayload>::decode(const Json& value, const JsonCoding&) {
  const Json& object = json::object(value, "SealedPayload");
  return SealedPayload{
      json::get(object, "nonce", json::decodeBytes),
      json::get(object, "ciphertext", json::decodeBytes),
      json::get(object, "tag", json::decodeBytes),
  };
}

PellaryCryptoError::PellaryCryptoError(Code code, const std::string& message, std::int64_t expected,
                                       std::int64_t actual, std::int32_t status)
    : std::runtime_error(message), code_(code), expected_(expected), actual_(actual), status_(status) {}

PellaryCryptoError PellaryCryptoError::invalidKeyLength(std::int64_t expected, std::int64_t actual) {
  return PellaryCryptoError(
      Code::invalidKeyLength,
      "invalid key length (expected " + std::to_string(expected) + ", actual " + std::to_string(actual) + ")", expected,
      actual);
}

PellaryCryptoError PellaryCryptoError::keychainFailure(std::int32_t status, std::string_view detail) {
  return PellaryCryptoError(Code::keychainFailure, keychainText(status, detail), 0, 0, status);
}

PellaryCryptoError PellaryCryptoError::randomGenerationFailed(std::int32_t status) {
  return PellaryCryptoError(Code::randomGenerationFailed,
                            "secure random generation failed (status " + std::to_string(status) + ")", 0, 0, status);
}

PellaryCryptoError PellaryCryptoError::invalidNonce() {
  return PellaryCryptoError(Code::invalidNonce, "invalid AES-GCM nonce");
}

PellaryCryptoError PellaryCryptoError::invalidRecoveryPhrase() {
  return PellaryCryptoError(Code::invalidRecoveryPhrase, "invalid recovery phrase");
}

PellaryCryptoError PellaryCryptoError::invalidRecoveryVerificationIndices() {
  return PellaryCryptoError(Code::invalidRecoveryVerificationIndices, "invalid recovery verification indices");
}

PellaryCryptoError PellaryCryptoError::rotationRequiresCoordinator() {
  return PellaryCryptoError(Code::rotationRequiresCoordinator, "key rotation requires a rotation coordinator");
}

CryptoAuthenticationFailure::CryptoAuthenticationFailure()
    : std::runtime_error("AES-GCM authentication failed: wrong key, associated data or tampered data") {}

CryptoLibraryError::CryptoLibraryError(Code code, const std::string& message)
    : std::runtime_error(message), code_(code) {}

SealedPayload CryptoKitBox::seal(const Bytes& plaintext, const Bytes& key,
                                 const std::optional<Bytes>& associatedData) const {
  return sealWithKey(plaintext, key, associatedData);
}

Bytes CryptoKitBox::open(const SealedPayload& sealed, const Bytes& key,
                         const std::optional<Bytes>& associatedData) const {
  return openWithKey(sealed.nonce, sealed.ciphertext.data(), sealed.ciphertext.size(), sealed.tag, key, associatedData);
}

Bytes CryptoKitBox::deriveKey(const Bytes& input, const Bytes& salt, const Bytes& info,
                              std::size_t outputByteCount) const {
  // RFC 5869 allows at most 255 blocks of output.
  constexpr std::size_t maximumOutput = 255 * 32;
  if (outputByteCount == 0) return {};
  if (outputByteCount > maximumOutput) {
    throw CryptoLibraryError(CryptoLibraryError::Code::invalidParameterSize, "HKDF: output length out of range");
  }

  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), &EVP_KDF_free);
  if (!kdf) throwLibraryFailure("HKDF fetch");
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()), &EVP_KDF_CTX_free);
  if (!context) throwLibraryFailure("HKDF context");

  char digest[] = "SHA256";
  auto octets = [](const char* name, const Bytes& bytes) {
    return OSSL_PARAM_construct_octet_string(name, const_cast<unsigned char*>(dataOrEmpty(bytes)), bytes.size());
  };
  OSSL_PARAM params[5];
  std::size_t count = 0;
  params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[count++] = octets(OSSL_KDF_PARAM_KEY, input);
  // No salt parameter is HKDF's default salt, the same as an empty one.
  if (!salt.empty()) params[count++] = octets(OSSL_KDF_PARAM_SALT, salt);
  if (!info.empty()) params[count++] = octets(OSSL_KDF_PARAM_INFO, info);
  params[count] = OSSL_PARAM_construct_end();

  Bytes output(outputByteCount);
  if (EVP_KDF_derive(context.get(), output.data(), output.size(), params) != 1) throwLibraryFailure("HKDF");
  return output;
}

namespace aesgcm {

Bytes sealCombined(const Bytes& plaintext, const Bytes& key, const std::optional<Bytes>& associatedData) {
  SealedPayload sealed = sealWithKey(plaintext, key, associatedData);
  Bytes combined;
  combined.reserve(sealed.nonce.size() + sealed.ciphertext.size() + sealed.tag.size());
  combined.insert(combined.end(), sealed.nonce.begin(), sealed.nonce.end());
  combined.insert(combined.end(), sealed.ciphertext.begin(), sealed.ciphertext.end());
  combined.insert(combined.end(), sealed.tag.begin(), sealed.tag.end());
  return combined;
}

Bytes openCombined(const Bytes& combined, const Bytes& key, const std::optional<Bytes>& associatedData) {
  checkKey(key);
  if (combined.size() < combinedOverhead) {
    throw CryptoLibraryError(CryptoLibraryError::Code::invalidParameterSize,
                             "AES-GCM: sealed data shorter than nonce and tag");
  }
  Bytes nonce(combined.begin(), combined.begin() + nonceByteCount);
  Bytes tag(combined.end() - tagByteCount, combined.end());
  return openWithKey(nonce, combined.data() + nonceByteCount, combined.size() - combinedOverhead, tag, key,
                     associatedData);
}

}  // namespace aesgcm

}  // namespace pellary
