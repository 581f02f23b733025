/*
 * Computes message digests through OpenSSL's EVP interface. The one-shot functions all go through
 * digestOf, which picks the algorithm and throws std::runtime_error when OpenSSL fails; the
 * hexadecimal forms encode its result. The function for pieces feeds one running SHA-256 context
 * instead, and no state outlives a call.
 */
#include "core/foundation/digest.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace pellary {

namespace {

const EVP_MD* algorithmOf(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::md5:
      return EVP_md5();
    case DigestAlgorithm::sha1:
      return EVP_sha1();
    case DigestAlgorithm::sha256:
      return EVP_sha256();
  }
  // Reached only for a value outside the enumerators, such as a cast integer; digestOf turns the
  // null into an exception.
  return nullptr;
}

Bytes digestOf(DigestAlgorithm algorithm, const void* data, std::size_t size) {
  const EVP_MD* md = algorithmOf(algorithm);
  // Sized for the largest digest, then cut to the length OpenSSL reports: 16 bytes for MD5, 32 for
  // SHA-256.
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (md == nullptr || EVP_Digest(data, size, out.data(), &length, md, nullptr) != 1) {
    throw std::runtime_error("OpenSSL could not compute a digest.");
  }
  out.resize(length);
  return out;
}

}  // namespace

Bytes digest(DigestAlgorithm algorithm, std::string_view data) {
  return digestOf(algorithm, data.data(), data.size());
}

Bytes sha256(const Bytes& data) {
  return digestOf(DigestAlgorithm::sha256, data.data(), data.size());
}

Bytes sha256(std::string_view data) {
  return digestOf(DigestAlgorithm::sha256, data.data(), data.size());
}

std::string hexDigest(const Bytes& digest) {
  return hexEncode(digest);
}

std::string sha256Hex(const Bytes& data) {
  return hexDigest(sha256(data));
}

std::string sha256Hex(std::string_view data) {
  return hexDigest(sha256(data));
}

std::string sha256HexOfPieces(std::initializer_list<std::string_view> pieces) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
  // Boundaries leave no trace in the hash: "ab", "c" gives the same result as "a", "bc".
  for (std::string_view piece : pieces) {
    if (EVP_DigestUpdate(context.get(), piece.data(), piece.size()) != 1) {
      throw std::runtime_error("SHA-256 digest failed");
    }
  }
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) throw std::runtime_error("SHA-256 digest failed");
  digest.resize(length);
  return hexDigest(digest);
}

}  // namespace pellary
