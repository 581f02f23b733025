#pragma once

#include <string>
#include <string_view>

#include "core/foundation/bytes.h"
#include "core/foundation/digest.h"
#include "core/store/keys/crypto_box.h"

namespace pellary::testing {

// HMAC-SHA256 written out from its definition (RFC 2104), so that blob names
// are checked against something other than the code that makes them.
inline Bytes hmacSha256(const Bytes& key, const Bytes& message) {
  Bytes block = key.size() > 64 ? sha256(key) : key;
  block.resize(64, 0);
  Bytes inner(64), outer(64);
  for (std::size_t i = 0; i < 64; ++i) {
    inner[i] = block[i] ^ 0x36;
    outer[i] = block[i] ^ 0x5c;
  }
  inner.insert(inner.end(), message.begin(), message.end());
  Bytes innerDigest = sha256(inner);
  outer.insert(outer.end(), innerDigest.begin(), innerDigest.end());
  return sha256(outer);
}

// Where the blob store keeps the content: `xx/<HMAC-SHA256 of the content's
// SHA-256 under the name key>.blob`, the name key derived from the blob key.
inline std::string keyedBlobPath(const Bytes& blobKey, const Bytes& data) {
  constexpr std::string_view info = "pellary.blob-names.v1";
  Bytes nameKey = OpenSslCryptoBox().deriveKey(blobKey, {}, Bytes(info.begin(), info.end()), 32);
  std::string name = hexEncode(hmacSha256(nameKey, sha256(data)));
  return name.substr(0, 2) + "/" + name + ".blob";
}

// Where the earlier naming kept it: the content's SHA-256 itself.
inline std::string digestBlobPath(const Bytes& data) {
  std::string digest = sha256Hex(data);
  return digest.substr(0, 2) + "/" + digest;
}

}  // namespace pellary::testing
