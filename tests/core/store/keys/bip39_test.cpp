/*
 * Checks the conversion between entropy bytes and recovery words in both directions. The word list
 * is pinned first, since the words are indexes into it; known pairs and round trips then cover
 * valid input, and the remaining tests cover input that must be refused. Refusals in either
 * direction are expected to carry the same invalidRecoveryPhrase error.
 */
#include "core/store/keys/bip39.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "core/foundation/digest.h"
#include "core/store/keys/pellary_crypto_error.h"

namespace pellary {
namespace {

std::vector<std::string> split(const std::string& sentence) {
  std::istringstream in(sentence);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// The result has count + 1 words: repeated("abandon", 11, "about") is a 12-word phrase.
std::vector<std::string> repeated(const std::string& word, std::size_t count, const std::string& last) {
  std::vector<std::string> out(count, word);
  out.push_back(last);
  return out;
}

// Takes two digits per byte, so "7f80" gives 0x7f and 0x80; an odd last digit would be dropped.
Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Fails the test both when the words decode and when the error is a different PellaryCryptoError;
// any other exception type escapes to the test framework.
void expectInvalidPhrase(const std::vector<std::string>& words) {
  try {
    BIP39English::entropy(words);
    ADD_FAILURE() << "decoded " << words.size() << " words";
  } catch (const PellaryCryptoError& error) {
    EXPECT_EQ(error, PellaryCryptoError::invalidRecoveryPhrase());
  }
}

TEST(BIP39EnglishTest, WordListIsTheStandardList) {
  const auto& words = BIP39English::orderedWords();
  ASSERT_EQ(words.size(), 2048u);
  std::string file;
  // The last word gets a newline too, because the digest covers the exact bytes of the file.
  for (const auto& word : words) file += word + "\n";
  // The published list file, one word per line.
  EXPECT_EQ(sha256Hex(file), "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
  EXPECT_EQ(BIP39English::words().size(), 2048u);
  // The phrases below end in these words. For 16 zero bytes the last word holds 7 zero entropy
  // bits and the 4 checksum bits 0011, which is index 3, "about".
  EXPECT_EQ(words[3], "about");
  EXPECT_EQ(words[102], "art");
  EXPECT_EQ(words[1967], "vote");
  EXPECT_EQ(words[2047], "zoo");
}

struct Vector {
  std::string entropyHex;
  std::vector<std::string> words;
};

TEST(BIP39EnglishTest, PublishedVectorsEncodeAndDecode) {
  // Two hex digits make a byte, so 32, 48 and 64 digits stand for 16, 24 and 32 bytes, or 12, 18
  // and 24 words.
  const Vector vectors[] = {
      {std::string(32, '0'), repeated("abandon", 11, "about")},
      {std::string(64, '0'), repeated("abandon", 23, "art")},
      {std::string(64, 'f'), repeated("zoo", 23, "vote")},
      {std::string(32, 'f'), repeated("zoo", 11, "wrong")},
      {std::string(48, '0'), repeated("abandon", 17, "agent")},
      {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
       split("legal winner thank year wave sausage worth useful legal winner thank yellow")},
      {"80808080808080808080808080808080",
       split("letter advice cage absurd amount doctor acoustic avoid letter advice cage above")},
      {"9e885d952ad362caeb4efe34a8e91bd2",
       split("ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic")},
  };
  for (const auto& v : vectors) {
    const Bytes entropy = fromHex(v.entropyHex);
    // Each direction is compared with the fixed pair, since a round trip alone would pass if both
    // directions shared a mistake.
    EXPECT_EQ(BIP39English::mnemonicWords(entropy), v.words) << v.entropyHex;
    EXPECT_EQ(BIP39English::entropy(v.words), entropy) << v.entropyHex;
  }
}

TEST(BIP39EnglishTest, EveryAllowedLengthRoundTrips) {
  for (std::size_t length : BIP39English::allowedEntropyLengths) {
    Bytes entropy(length);
    // The multiplier is odd, so no byte value repeats within these lengths: 11, 48, 85 and so on,
    // wrapping at 256.
    for (std::size_t i = 0; i < length; ++i) entropy[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const auto words = BIP39English::mnemonicWords(entropy);
    // Every 4 bytes add one checksum bit, and 33 bits fill three 11-bit words: 16 bytes give 12
    // words, 32 give 24.
    EXPECT_EQ(words.size(), length * 3 / 4);
    EXPECT_EQ(BIP39English::entropy(words), entropy);
  }
}

TEST(BIP39EnglishTest, RejectsEntropyOfOtherLengths) {
  for (std::size_t length : {0, 15, 31, 33}) {
    try {
      BIP39English::mnemonicWords(Bytes(length, 0));
      ADD_FAILURE() << length << " bytes encoded";
    } catch (const PellaryCryptoError& error) {
      EXPECT_EQ(error, PellaryCryptoError::invalidRecoveryPhrase());
    }
  }
}

TEST(BIP39EnglishTest, NormalisesCaseButNothingElse) {
  auto upper = repeated("ZOO", 23, "Vote");
  EXPECT_EQ(BIP39English::entropy(upper), Bytes(32, 0xff));
  // Compatibility decomposition: a full-width word reads as its ASCII form.
  auto fullWidth = repeated("abandon", 11, "\xEF\xBD\x81\xEF\xBD\x82\xEF\xBD\x8F\xEF\xBD\x95\xEF\xBD\x94");
  EXPECT_EQ(BIP39English::entropy(fullWidth), Bytes(16, 0));

  // Whitespace inside a word is not trimmed, so callers must split a sentence before decoding it.
  expectInvalidPhrase(repeated("abandon", 11, " about"));
  expectInvalidPhrase(repeated("abandon", 11, "about\n"));
}

TEST(BIP39EnglishTest, RejectsWrongCountsUnknownWordsAndBadChecksums) {
  expectInvalidPhrase(std::vector<std::string>(11, "abandon"));
  expectInvalidPhrase(std::vector<std::string>(25, "abandon"));
  expectInvalidPhrase({});
  auto unknown = repeated("abandon", 11, "about");
  // Count and remaining words stay those of a valid phrase, so only the lookup of this word can
  // fail.
  unknown[4] = "abandonx";
  expectInvalidPhrase(unknown);
  // Known words in a valid count, so this reaches the checksum: the last word would have to be
  // index 3, but "abandon" is index 0.
  expectInvalidPhrase(std::vector<std::string>(12, "abandon"));
  // Same for all one bits: the valid last word is "vote", index 1967, while "zoo" is 2047.
  expectInvalidPhrase(repeated("zoo", 23, "zoo"));
}

}  // namespace
}  // namespace pellary
