/*
 * Seals clips, settings, tombstones and erasure proofs as encrypted JSON, and opens them again.
 * Sealing and opening both go through sealJson and openJson, which tie a ciphertext to its
 * identifier and to a part name by way of the associated data, so both sides must build the same
 * two strings. A clip is split: large representations become assets sealed on their own, and the
 * clip's envelope lists their names so that openClip can put them back. The key is obtained anew
 * for each public seal or open call and held in a local buffer under a WipeOnExit guard.
 */
#include "core/sync/cloud_payload_cipher.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "core/foundation/enum_traits.h"
#include "core/store/keys/crypto_authentication_failure.h"
#include "core/store/keys/crypto_library_error.h"
#include "core/store/keys/pellary_crypto_error.h"

namespace pellary {

namespace {

// Length asked for when the cipher derives from a key it was given; the key manager's own
// derivation is not told a length.
constexpr std::size_t cloudKeyByteCount = 32;
// Part names enter the associated data, so changing one makes everything sealed under it
// impossible to open.
constexpr std::string_view clipPart = "Clip";
constexpr std::string_view assetNamePrefix = "payload-";
constexpr std::string_view erasurePart = "Erasure";

// Dates as milliseconds since 1970, bytes as standard Base64.
const JsonCoding sealedCoding{DateStrategy::millisecondsSince1970};

// Writes whole numbers without a fraction part ("1700000000000", not
// "1700000000000.0"), so a date has a fraction only where the time has a
// fraction of a millisecond.
void writeWholeNumbersAsIntegers(Json& value) {
  // Other floats stay as they are: 1.5 is kept, while 2.0 becomes 2.
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // The upper bound is exclusive because 2^63 does not fit a signed 64-bit integer, while -2^63
    // does; casting a double outside that range is undefined.
    if (std::isfinite(number) && std::trunc(number) == number && number >= -9.2233720368547758e18 &&
        number < 9.2233720368547758e18) {
      value = static_cast<std::int64_t>(number);
    }
    return;
  }
  if (value.is_structured()) {
    for (auto& element : value) writeWholeNumbersAsIntegers(element);
  }
}

// Taken by value, because the numbers are rewritten in place and the caller's JSON must stay
// unchanged.
Bytes encodePlaintext(Json plaintext) {
  writeWholeNumbersAsIntegers(plaintext);
  std::string text;
  try {
    text = plaintext.dump();  // keys come out sorted: the object is an ordered map
  } catch (const Json::type_error&) {
    // nlohmann's message would quote the offending byte.
    throw std::invalid_argument("A sync payload holds text that is not valid UTF-8.");
  }
  return bytesFromString(text);
}

// The result refers into the object passed in, which must outlive its use.
const Json& arrayAt(const Json& object, std::string_view key) {
  const Json& value = json::required(object, key);
  if (!value.is_array()) throw JsonDecodingError("\"" + std::string(key) + "\" is not an array.");
  return value;
}

// The plaintext of a clip record's main payload. Representations too large to go inline are
// represented here by their asset names, in the order they were sealed.
struct ClipEnvelope {
  Clip clip;
  std::vector<ClipRepresentation> inlineRepresentations;
  std::vector<std::string> assetNames;
};

Json encodeEnvelope(const ClipEnvelope& envelope) {
  Json representations = Json::array();
  for (const auto& representation : envelope.inlineRepresentations) {
    representations.push_back(toJson(representation, sealedCoding));
  }
  Json names = Json::array();
  for (const auto& name : envelope.assetNames) names.push_back(name);
  return Json{{"clip", toJson(envelope.clip, sealedCoding)},
              {"inlineRepresentations", std::move(representations)},
              {"assetNames", std::move(names)}};
}

ClipEnvelope decodeEnvelope(const Json& j) {
  json::object(j, "A clip envelope");
  ClipEnvelope envelope;
  envelope.clip = fromJson<Clip>(json::required(j, "clip"), sealedCoding);
  for (const auto& representation : arrayAt(j, "inlineRepresentations")) {
    envelope.inlineRepresentations.push_back(fromJson<ClipRepresentation>(representation, sealedCoding));
  }
  for (const auto& name : arrayAt(j, "assetNames")) envelope.assetNames.push_back(json::asString(name, "assetNames"));
  return envelope;
}

ClipRepresentation decodeAssetEnvelope(const Json& j) {
  json::object(j, "An asset envelope");
  return fromJson<ClipRepresentation>(json::required(j, "representation"), sealedCoding);
}

// The kind stands outside the seal, so this check just picks the right decoder early. A record
// relabelled as another kind would still fail to open, since each kind is sealed under a different
// part name.
void requireKind(const EncryptedCloudRecord& record, CloudRecordKind kind) {
  if (record.kind != kind) throw CloudPayloadCipherError::unsupportedRecordKind();
}

}  // namespace

CloudPayloadCipherError CloudPayloadCipherError::invalidIdentifier() {
  return CloudPayloadCipherError(Code::invalidIdentifier,
                                 "The cloud record does not carry the assets its clip names exactly once.");
}

CloudPayloadCipherError CloudPayloadCipherError::unsupportedRecordKind() {
  return CloudPayloadCipherError(Code::unsupportedRecordKind, "The cloud record is not of the kind asked for.");
}

// Holds the key manager rather than a key: the derivation runs again at each cloudKey call, and a
// failure in it surfaces from the seal or open that asked.
CloudPayloadCipher::CloudPayloadCipher(std::shared_ptr<KeyManaging> keyManager,
                                       std::shared_ptr<const CryptoBox> cryptoBox, std::int64_t assetThreshold)
    : cloudKeyProvider_([keyManager = std::move(keyManager)] {
        return keyManager->deriveKey(DerivedKeyPurpose::cloud, std::nullopt);
      }),
      cryptoBox_(std::move(cryptoBox)),
      assetThreshold_(assetThreshold) {}

CloudPayloadCipher::CloudPayloadCipher(const TabrelKey& tabrelKey, std::shared_ptr<const CryptoBox> cryptoBox,
                                       std::int64_t assetThreshold)
    : cryptoBox_(std::move(cryptoBox)), assetThreshold_(assetThreshold) {
  // The key is wiped when the last copy of the cipher goes.
  auto key = std::make_shared<const TabrelKey>(tabrelKey);
  // Captures the key and the box by shared pointer, not the cipher itself, so copies of the cipher
  // keep working after this one is gone.
  cloudKeyProvider_ = [key, box = cryptoBox_] {
    return box->deriveKey(key->bytes, Bytes{}, bytesFromString(rawValue(DerivedKeyPurpose::cloud)), cloudKeyByteCount);
  };
}

// Gives the date as it would read after being sealed and opened, by running it through the same
// encoding and number rewriting, so it can be compared with an opened one.
Date CloudPayloadCipher::sealedTime(Date date) {
  Json encoded = json::encodeDate(date, sealedCoding);
  writeWholeNumbersAsIntegers(encoded);
  return json::decodeDate(encoded, sealedCoding, "date");
}

// Joins label, identifier and part with bars: identifier "ab" and part "payload-2" give the label
// followed by "|ab|payload-2".
Bytes CloudPayloadCipher::associatedData(std::string_view identifier, std::string_view part) {
  std::string text(associatedDataLabel);
  text += '|';
  text += identifier;
  text += '|';
  text += part;
  return bytesFromString(text);
}

Bytes CloudPayloadCipher::cloudKey() const {
  return cloudKeyProvider_();
}

SealedPayload CloudPayloadCipher::sealJson(const Json& plaintext, const Bytes& key, std::string_view identifier,
                                           std::string_view part) const {
  Bytes bytes = encodePlaintext(plaintext);
  // Declared after the buffer, so it is destroyed first, while the bytes still exist, also when
  // seal throws.
  WipeOnExit wipe(bytes);
  return cryptoBox_->seal(bytes, key, associatedData(identifier, part));
}

Json CloudPayloadCipher::openJson(const SealedPayload& sealed, const Bytes& key, std::string_view identifier,
                                  std::string_view part) const {
  // Decryption comes first, so the parser sees no bytes from a payload that failed to open.
  Bytes bytes = cryptoBox_->open(sealed, key, associatedData(identifier, part));
  WipeOnExit wipe(bytes);
  return parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

EncryptedCloudRecord CloudPayloadCipher::seal(const ClipPayload& payload) const {
  const std::string identifier = payload.clip.uuid.lowercased();
  Bytes key = cloudKey();
  WipeOnExit wipeKey(key);

  // The modification time and use count are copied outside the seal, where they can be read
  // without the key; the clip inside the envelope carries its own.
  EncryptedCloudRecord record{identifier, CloudRecordKind::clip, payload.clip.modifiedAt, payload.clip.useCount, {},
                              {}};
  ClipEnvelope envelope{payload.clip, {}, {}};
  // Clears the path in the envelope's copy, so it does not travel with the record; the caller's
  // payload keeps it.
  envelope.clip.storagePath.reset();
  for (std::size_t index = 0; index < payload.representations.size(); ++index) {
    const ClipRepresentation& representation = payload.representations[index];
    // Compares the raw size, before Base64. Data of exactly the threshold stays inline, as does a
    // representation without data.
    if (representation.data && static_cast<std::int64_t>(representation.data->size()) > assetThreshold_) {
      // Numbered by position among all representations, not among assets: if the second and fourth
      // are large, the names are payload-1 and payload-3.
      std::string name = std::string(assetNamePrefix) + std::to_string(index);
      SealedPayload sealed =
          sealJson(Json{{"representation", toJson(representation, sealedCoding)}}, key, identifier, name);
      envelope.assetNames.push_back(name);
      record.assets.push_back({std::move(name), std::move(sealed)});
    } else {
      envelope.inlineRepresentations.push_back(representation);
    }
  }
  // Sealed last, because the list of asset names is complete only after the loop.
  record.sealedPayload = sealJson(encodeEnvelope(envelope), key, identifier, clipPart);
  return record;
}

// Shared by the kinds that have no assets and no use count, hence the 0 and the empty list. The
// kind's raw value serves as the part name, which the matching open method must repeat.
EncryptedCloudRecord CloudPayloadCipher::sealBody(std::string identifier, CloudRecordKind kind, Date modifiedAt,
                                                  const Json& body) const {
  Bytes key = cloudKey();
  WipeOnExit wipeKey(key);
  SealedPayload sealed = sealJson(body, key, identifier, rawValue(kind));
  return EncryptedCloudRecord{std::move(identifier), kind, modifiedAt, 0, std::move(sealed), {}};
}

EncryptedCloudRecord CloudPayloadCipher::seal(const SyncSettingsPayload& settings) const {
  // A fixed identifier, so every settings payload is sealed under the same one.
  return sealBody("settings", CloudRecordKind::settings, settings.modifiedAt, toJson(settings, sealedCoding));
}

EncryptedCloudRecord CloudPayloadCipher::seal(const SyncTombstonePayload& tombstone) const {
  return sealBody(tombstone.uuid.lowercased(), CloudRecordKind::tombstone, tombstone.deletedAt,
                  toJson(tombstone, sealedCoding));
}

ClipPayload CloudPayloadCipher::openClip(const EncryptedCloudRecord& record) const {
  requireKind(record, CloudRecordKind::clip);
  Bytes key = cloudKey();
  WipeOnExit wipeKey(key);

  ClipEnvelope envelope = decodeEnvelope(openJson(record.sealedPayload, key, record.identifier, clipPart));

  // The keys are views of the names inside the record, which outlives the map.
  std::map<std::string_view, const EncryptedCloudAsset*> assetsByName;
  for (const auto& asset : record.assets) {
    // Sealing never names two assets alike; which one would be meant is unknowable.
    if (!assetsByName.emplace(asset.name, &asset).second) throw CloudPayloadCipherError::invalidIdentifier();
  }

  ClipPayload payload{std::move(envelope.clip), std::move(envelope.inlineRepresentations)};
  // Assets are appended after the inline representations, so the order can differ from before
  // sealing: small, large, small comes back as small, small, large.
  for (const auto& name : envelope.assetNames) {
    auto found = assetsByName.find(name);
    if (found == assetsByName.end()) throw CloudPayloadCipherError::invalidIdentifier();
    // The name is part of the associated data, so an asset's ciphertext moved under another name
    // fails to open.
    payload.representations.push_back(
        decodeAssetEnvelope(openJson(found->second->sealedPayload, key, record.identifier, name)));
  }
  // The count outside the seal is the server's to change: it only orders
  // versions that were not opened, never what a computer keeps.
  return payload;
}

SyncSettingsPayload CloudPayloadCipher::openSettings(const EncryptedCloudRecord& record) const {
  requireKind(record, CloudRecordKind::settings);
  Bytes key = cloudKey();
  WipeOnExit wipeKey(key);
  return fromJson<SyncSettingsPayload>(
      openJson(record.sealedPayload, key, record.identifier, rawValue(CloudRecordKind::settings)), sealedCoding);
}

SyncTombstonePayload CloudPayloadCipher::openTombstone(const EncryptedCloudRecord& record) const {
  requireKind(record, CloudRecordKind::tombstone);
  Bytes key = cloudKey();
  WipeOnExit wipeKey(key);
  return fromJson<SyncTombstonePayload>(
      openJson(record.sealedPayload, key, record.identifier, rawValue(CloudRecordKind::tombstone)), sealedCoding);
}

// The incarnation takes the identifier's place, so a proof made for one incarnation does not open
// for another.
SealedPayload CloudPayloadCipher::sealErasure(std::string_view incarnation, Date erasedAt) const {
  Bytes key = cloudKey();
  WipeOnExit wipeKey(key);
  return sealJson(Json{{"erasedAt", json::encodeDate(erasedAt, sealedCoding)}}, key, incarnation, erasurePart);
}

bool CloudPayloadCipher::opensErasure(const SealedPayload& proof, std::string_view incarnation) const {
  // Outside the try block, so a failure to get the key reaches the caller instead of reading as a
  // proof that does not open.
  Bytes key = cloudKey();
  WipeOnExit wipeKey(key);
  try {
    (void)openJson(proof, key, incarnation, erasurePart);
    return true;
  } catch (const CryptoAuthenticationFailure&) {
  } catch (const JsonDecodingError&) {
  } catch (const PellaryCryptoError& error) {
    // A nonce or parameter size the cipher refuses means a malformed proof and gives false. Other
    // codes are rethrown, since they say nothing about the proof.
    if (error.code() != PellaryCryptoError::Code::invalidNonce) throw;
  } catch (const CryptoLibraryError& error) {
    if (error.code() != CryptoLibraryError::Code::invalidParameterSize) throw;
  }
  return false;
}

// Opens the record in full and discards the result, so it throws whatever the matching open method
// throws; for a clip that includes opening each asset the envelope names.
void CloudPayloadCipher::validate(const EncryptedCloudRecord& record) const {
  switch (record.kind) {
    case CloudRecordKind::clip:
      openClip(record);
      return;
    case CloudRecordKind::settings:
      openSettings(record);
      return;
    case CloudRecordKind::tombstone:
      openTombstone(record);
      return;
  }
}

}  // namespace pellary
