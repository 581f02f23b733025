#include "core/foundation/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace pellary {

namespace {

Bytes digestSha256(const void* data, std::size_t size) {
  Bytes out(32);
  unsigned int length = 0;
  if (EVP_Digest(data, size, out.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32) {
    throw std::runtime_error("SHA-256 failed in OpenSSL.");
  }
  return out;
}

}  // namespace

Bytes sha256(const Bytes& data) { return digestSha256(data.data(), data.size()); }

Bytes sha256(std::string_view data) { return digestSha256(data.data(), data.size()); }

std::string hexDigest(const Bytes& digest) { return hexEncode(digest); }

std::string sha256Hex(const Bytes& data) { return hexDigest(sha256(data)); }

std::string sha256Hex(std::string_view data) { return hexDigest(sha256(data)); }

}  // namespace pellary
