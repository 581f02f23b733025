/*
 * Implements the box by passing sealing and opening straight to the aesgcm functions and deriving
 * keys with OpenSSL's HKDF. The box holds no state: each derivation fetches its own algorithm and
 * context, which are released on return or throw.
 */
#include "core/store/keys/crypto_box.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>
#include <string>

#include "core/store/keys/aes_gcm.h"

namespace pellary {

namespace {

[[noreturn]] void throwLibraryFailure(const char* what) {
  ERR_clear_error();
  throw CryptoLibraryError(CryptoLibraryError::Code::libraryFailure, std::string("AES-GCM: ") + what + " failed");
}

// OpenSSL wants a non-null pointer even for empty input.
const unsigned char* dataOrEmpty(const Bytes& bytes) {
  static const unsigned char empty = 0;
  return bytes.empty() ? &empty : bytes.data();
}

}  // namespace

SealedPayload OpenSslCryptoBox::seal(const Bytes& plaintext, const Bytes& key,
                                     const std::optional<Bytes>& associatedData) const {
  return aesgcm::seal(plaintext, key, associatedData);
}

Bytes OpenSslCryptoBox::open(const SealedPayload& sealed, const Bytes& key,
                             const std::optional<Bytes>& associatedData) const {
  return aesgcm::open(sealed, key, associatedData);
}

Bytes OpenSslCryptoBox::deriveKey(const Bytes& input, const Bytes& salt, const Bytes& info,
                                  std::size_t outputByteCount) const {
  // RFC 5869 allows at most 255 blocks of output.
  constexpr std::size_t maximumOutput = 255 * 32;
  // Returns before OpenSSL is involved, so a request for no bytes succeeds with an empty result.
  if (outputByteCount == 0) return {};
  // The limit is 255 blocks of 32 bytes, the SHA-256 digest size, or 8160 bytes.
  if (outputByteCount > maximumOutput) {
    throw CryptoLibraryError(CryptoLibraryError::Code::invalidParameterSize, "HKDF: output length out of range");
  }

  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), &EVP_KDF_free);
  if (!kdf) throwLibraryFailure("HKDF fetch");
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()), &EVP_KDF_CTX_free);
  if (!context) throwLibraryFailure("HKDF context");

  char digest[] = "SHA256";
  // The parameter constructor takes a non-const pointer even for input, hence the cast. It stores
  // the pointer without copying, so the byte strings must outlive the derive call.
  auto octets = [](const char* name, const Bytes& bytes) {
    return OSSL_PARAM_construct_octet_string(name, const_cast<unsigned char*>(dataOrEmpty(bytes)), bytes.size());
  };
  // Room for the fullest case: digest, key, salt, info and the end marker, which must close the
  // list because OpenSSL gets no count.
  OSSL_PARAM params[5];
  std::size_t count = 0;
  // Length 0 makes OpenSSL measure the string itself.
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

}  // namespace pellary
