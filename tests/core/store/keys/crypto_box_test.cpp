/*
 * Checks authenticated encryption with AES-GCM, key derivation with HKDF, and the JSON and error
 * types that go with them. Sealed data appears in two forms, a SealedPayload with separate nonce,
 * ciphertext and tag, and one combined byte string, and the tests show that both share a layout.
 * Most failure cases start from a valid sealed value and change one part, so that the error seen
 * belongs to that part. Wrong sizes and failed authentication are expected to raise different
 * errors.
 */
#include "core/store/keys/crypto_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/store/keys/aes_gcm.h"
#include "core/store/keys/tabrel_key.h"
#include "core/store/keys/tabrel_key_store.h"
#include "tests/support/crypto_error.h"

namespace pellary {
namespace {

Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Both ends are included. The counter is wider than a byte because a std::uint8_t would wrap from
// 0xff to 0 and the loop in sequence(0xb0, 0xff) would never end.
Bytes sequence(std::uint8_t first, std::uint8_t last) {
  Bytes out;
  for (unsigned v = first; v <= last; ++v) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Shared by the tests below; the box is const, so they use only its const operations.
const Bytes key(32, 0x42);
const OpenSslCryptoBox box;

TEST(OpenSslCryptoBoxTest, RejectsKeysThatAreNot32BytesBeforeAnyWork) {
  // Sealed with a valid key, so the refusals below can only come from the length of the wrong one.
  const SealedPayload sealed = box.seal(bytesFromString("x"), key);
  for (std::size_t length : {0, 31, 33}) {
    const Bytes wrong(length, 1);
    const auto expected = PellaryCryptoError::invalidKeyLength(32, static_cast<std::int64_t>(length));
    EXPECT_EQ(cryptoError([&] { box.seal(bytesFromString("x"), wrong); }), expected);
    EXPECT_EQ(cryptoError([&] { box.open(sealed, wrong); }), expected);
    // 40 bytes is more than the 28 that nonce and tag take, so the input is not too short and the
    // key length is what gets reported.
    EXPECT_EQ(cryptoError([&] { aesgcm::openCombined(Bytes(40, 0), wrong); }), expected);
  }
}

TEST(OpenSslCryptoBoxTest, SealsWithFreshNoncesAndOpensToThePlaintext) {
  const Bytes plaintext = bytesFromString("the same plaintext");
  const SealedPayload first = box.seal(plaintext, key);
  const SealedPayload second = box.seal(plaintext, key);
  EXPECT_EQ(first.nonce.size(), 12u);
  EXPECT_EQ(first.tag.size(), 16u);
  // GCM adds no padding: the ciphertext is as long as the plaintext.
  EXPECT_EQ(first.ciphertext.size(), plaintext.size());
  // A nonce must not repeat under one key. With GCM a repeat would reveal the XOR of the two
  // plaintexts and undermine the tags.
  EXPECT_NE(first.nonce, second.nonce);
  EXPECT_NE(first.ciphertext, second.ciphertext);
  EXPECT_EQ(box.open(first, key), plaintext);
  EXPECT_EQ(box.open(second, key), plaintext);
}

TEST(OpenSslCryptoBoxTest, EmptyPlaintextAndAbsentOrEmptyAssociatedData) {
  const SealedPayload empty = box.seal({}, key);
  EXPECT_TRUE(empty.ciphertext.empty());
  // Even with nothing to encrypt there is a full tag, so an empty message is still authenticated.
  EXPECT_EQ(empty.tag.size(), 16u);
  EXPECT_TRUE(box.open(empty, key).empty());

  const Bytes plaintext = bytesFromString("aad");
  // Absent and empty associated data are interchangeable, because GCM computes the same tag for
  // both. Callers can't use the difference to carry meaning.
  EXPECT_EQ(box.open(box.seal(plaintext, key, std::nullopt), key, Bytes{}), plaintext);
  EXPECT_EQ(box.open(box.seal(plaintext, key, Bytes{}), key, std::nullopt), plaintext);
}

TEST(OpenSslCryptoBoxTest, TamperingFailsAuthenticationWithItsOwnErrorType) {
  const Bytes aad = bytesFromString("context");
  const SealedPayload sealed = box.seal(bytesFromString("secret text"), key, aad);

  // Each variant differs from the valid call in one input, mostly by a single bit, so every check
  // below tests one part of what the tag protects.
  SealedPayload flippedCiphertext = sealed;
  flippedCiphertext.ciphertext[0] ^= 0x01;
  SealedPayload flippedTag = sealed;
  flippedTag.tag[15] ^= 0x80;
  Bytes otherAad = aad;
  otherAad.back() ^= 0x01;
  // The right length, so it passes the length check and fails only at the tag.
  const Bytes otherKey(32, 0x43);

  EXPECT_THROW(box.open(flippedCiphertext, key, aad), CryptoAuthenticationFailure);
  EXPECT_THROW(box.open(flippedTag, key, aad), CryptoAuthenticationFailure);
  EXPECT_THROW(box.open(sealed, key, otherAad), CryptoAuthenticationFailure);
  // Data sealed with a context does not open when the context is left out.
  EXPECT_THROW(box.open(sealed, key, std::nullopt), CryptoAuthenticationFailure);
  EXPECT_THROW(box.open(sealed, otherKey, aad), CryptoAuthenticationFailure);
}

TEST(OpenSslCryptoBoxTest, MalformedNonceAndTag) {
  SealedPayload sealed = box.seal(bytesFromString("x"), key);
  SealedPayload noNonce = sealed;
  // An empty nonce has its own error and is not reported as failed authentication.
  noNonce.nonce.clear();
  EXPECT_EQ(cryptoError([&] { box.open(noNonce, key); }), PellaryCryptoError::invalidNonce());

  SealedPayload shortTag = sealed;
  // GCM as a standard also allows 12-byte tags, but here a shortened tag must be refused for its
  // size, never compared in part.
  shortTag.tag.resize(12);
  try {
    box.open(shortTag, key);
    FAIL() << "a 12-byte tag opened";
  } catch (const CryptoLibraryError& error) {
    EXPECT_EQ(error.code(), CryptoLibraryError::Code::invalidParameterSize);
  }
}

TEST(OpenSslCryptoBoxTest, CombinedFormIsNonceCiphertextTagBoundToItsAssociatedData) {
  const Bytes aad = bytesFromString("ab/abcdef");
  const Bytes plaintext = bytesFromString("blob bytes");
  const Bytes combined = aesgcm::sealCombined(plaintext, key, aad);
  // 12 bytes of nonce and 16 of tag come on top of the plaintext: 10 bytes become 38.
  ASSERT_EQ(combined.size(), plaintext.size() + 28);
  EXPECT_EQ(aesgcm::openCombined(combined, key, aad), plaintext);

  // The same bytes read as a SealedPayload open too: the layouts agree.
  const SealedPayload split{Bytes(combined.begin(), combined.begin() + 12),
                            Bytes(combined.begin() + 12, combined.end() - 16),
                            Bytes(combined.end() - 16, combined.end())};
  EXPECT_EQ(box.open(split, key, aad), plaintext);

  EXPECT_EQ(aesgcm::sealCombined({}, key).size(), 28u);
  EXPECT_THROW(aesgcm::openCombined(combined, key, bytesFromString("ab/other")), CryptoAuthenticationFailure);
  // One byte below the 28 that an empty plaintext needs, so it can't hold both nonce and tag and
  // is refused by size.
  const Bytes truncated(combined.begin(), combined.begin() + 27);
  try {
    aesgcm::openCombined(truncated, key, aad);
    FAIL() << "27 bytes opened";
  } catch (const CryptoLibraryError& error) {
    EXPECT_EQ(error.code(), CryptoLibraryError::Code::invalidParameterSize);
  }
}

// Sealed in pieces, the combined form is the same layout under the same
// checks, whatever the size is next to the piece size.
TEST(OpenSslCryptoBoxTest, TheCombinedFormSealedInPiecesOpensWhole) {
  const Bytes aad = bytesFromString("ab/abcdef");
  const std::size_t piece = aesgcm::sealedPieceBytes;
  // Covers no data, less than one piece, both sides of a piece boundary, and two full pieces
  // followed by a half one.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, piece - 1, piece, piece + 1, 2 * piece + piece / 2}) {
    Bytes plaintext(size);
    for (std::size_t i = 0; i < size; ++i) plaintext[i] = static_cast<std::uint8_t>(i * 31 + 7);
    Bytes combined;
    std::size_t largest = 0;
    // Appends in call order, so nonce, ciphertext and tag must arrive in the order they have in
    // the combined form. The bytes are copied during the call, and nothing here relies on the
    // pointer afterwards.
    aesgcm::sealCombinedInPieces(plaintext, key, aad, [&](const std::uint8_t* data, std::size_t length) {
      largest = std::max(largest, length);
      combined.insert(combined.end(), data, data + length);
    });
    // Stops the test here on a wrong size, before the bytes are opened.
    ASSERT_EQ(combined.size(), size + aesgcm::combinedOverhead) << size;
    // No single call may hand over more than a piece, whatever the total size.
    EXPECT_LE(largest, piece) << size;
    EXPECT_EQ(aesgcm::openCombined(combined, key, aad), plaintext) << size;
    EXPECT_THROW(aesgcm::openCombined(combined, key, bytesFromString("ab/other")), CryptoAuthenticationFailure) << size;
  }
}

// One HKDF case; output is the expected key in hex, so it has twice as many digits as length has
// bytes.
struct HkdfVector {
  const char* name;
  Bytes input;
  Bytes salt;
  Bytes info;
  std::size_t length;
  const char* output;
};

TEST(OpenSslCryptoBoxTest, DeriveKeyMatchesRfc5869Sha256Vectors) {
  // Both lengths exceed the 32 bytes of one SHA-256 output, so the expand step has to chain
  // blocks: 82 bytes take 32, 32 and 18.
  const HkdfVector vectors[] = {
      {"basic", Bytes(22, 0x0b), sequence(0x00, 0x0c), sequence(0xf0, 0xf9), 42,
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"long inputs", sequence(0x00, 0x4f), sequence(0x60, 0xaf), sequence(0xb0, 0xff), 82,
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f"
       "09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {"empty salt and info",
       Bytes(22, 0x0b),
       {},
       {},
       42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(box.deriveKey(v.input, v.salt, v.info, v.length), fromHex(v.output)) << v.name;
  }
}

TEST(OpenSslCryptoBoxTest, DeriveKeyIsDeterministicAndSeparatesPurposes) {
  const Bytes root(32, 7);
  // Root and salt are the same in all these calls; the info text alone separates the keys.
  // Changing such a text would yield another key, and data sealed under the old one would no
  // longer open.
  const Bytes db = box.deriveKey(root, {}, bytesFromString("db"), 32);
  EXPECT_EQ(db.size(), 32u);
  EXPECT_EQ(box.deriveKey(root, {}, bytesFromString("db"), 32), db);
  EXPECT_NE(box.deriveKey(root, {}, bytesFromString("blob"), 32), db);
  // Any input length is accepted here, the empty one included.
  EXPECT_EQ(box.deriveKey({}, {}, {}, 32).size(), 32u);
}

TEST(SealedPayloadTest, JsonFormHasThreeBase64KeysAndRoundTrips) {
  const SealedPayload sealed = box.seal(bytesFromString("payload"), key);
  const Json json = toJson(sealed);
  ASSERT_TRUE(json.is_object());
  // Exactly three members, so a field added to the JSON form fails here.
  EXPECT_EQ(json.size(), 3u);
  for (const char* name : {"nonce", "ciphertext", "tag"}) ASSERT_TRUE(json.at(name).is_string()) << name;
  EXPECT_EQ(fromJson<SealedPayload>(json), sealed);

  Json missingTag = json;
  missingTag.erase("tag");
  EXPECT_THROW(fromJson<SealedPayload>(missingTag), JsonDecodingError);
  Json badBase64 = json;
  // The space and the exclamation mark are outside the base64 alphabet, so decoding must fail and
  // not skip them.
  badBase64["nonce"] = "not base64!";
  EXPECT_THROW(fromJson<SealedPayload>(badBase64), JsonDecodingError);
}

TEST(KeyTypesTest, EnumerationsDecodeOnlyTheirRawValues) {
  // The strings are separate from the enumerator names: database is written as "db" and
  // syncedKeyring as "iCloudKeychain". Renaming an enumerator must leave its string unchanged, or
  // values already written would stop decoding.
  EXPECT_EQ(fromJson<DerivedKeyPurpose>(Json("blob")), DerivedKeyPurpose::blob);
  EXPECT_EQ(toJson(DerivedKeyPurpose::database), Json("db"));
  EXPECT_EQ(fromJson<TabrelKeyStatus>(Json("iCloudKeychain")), TabrelKeyStatus::syncedKeyring);
  EXPECT_EQ(toJson(TabrelKeyStatus::localOnly), Json("localOnly"));
  EXPECT_THROW(fromJson<DerivedKeyPurpose>(Json("database")), JsonDecodingError);
  // Matching is case-sensitive: "localOnly" is the accepted spelling.
  EXPECT_THROW(fromJson<TabrelKeyStatus>(Json("LocalOnly")), JsonDecodingError);
}

TEST(PellaryCryptoErrorTest, EqualityCoversCaseAndPayload) {
  EXPECT_EQ(PellaryCryptoError::invalidKeyLength(32, 31), PellaryCryptoError::invalidKeyLength(32, 31));
  EXPECT_FALSE(PellaryCryptoError::invalidKeyLength(32, 31) == PellaryCryptoError::invalidKeyLength(32, 33));
  // The message text does not take part in equality, so tests can compare keyring errors without
  // fixing their wording.
  EXPECT_EQ(PellaryCryptoError::keyringFailure(keyring_status::notAvailable, "one wording"),
            PellaryCryptoError::keyringFailure(keyring_status::notAvailable, "another"));
  // Both carry -1, so only the kind of error tells them apart.
  EXPECT_FALSE(PellaryCryptoError::keyringFailure(-1) == PellaryCryptoError::randomGenerationFailed(-1));
}

}  // namespace
}  // namespace pellary
