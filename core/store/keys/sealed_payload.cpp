/*
 * Converts a sealed payload to and from a JSON object with three encoded byte fields; both
 * directions must use the same field names.
 */
#include "core/store/keys/sealed_payload.h"

namespace pellary {

Json JsonCodec<SealedPayload>::encode(const SealedPayload& value, const JsonCoding&) {
  Json object = Json::object();
  object["nonce"] = json::encodeBytes(value.nonce);
  object["ciphertext"] = json::encodeBytes(value.ciphertext);
  object["tag"] = json::encodeBytes(value.tag);
  return object;
}

// Lengths are not checked here; aesgcm::open rejects a wrong nonce or tag size.
SealedPayload JsonCodec<SealedPayload>::decode(const Json& value, const JsonCoding&) {
  const Json& object = json::object(value, "SealedPayload");
  return SealedPayload{
      json::get(object, "nonce", json::decodeBytes),
      json::get(object, "ciphertext", json::decodeBytes),
      json::get(object, "tag", json::decodeBytes),
  };
}

}  // namespace pellary
