#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/foundation/bytes.h"
#include "core/foundation/export.h"

namespace pellary {

// The BIP39 English word list and the codec between entropy bytes and words
// (entropy, then a SHA-256 checksum, read 11 bits per word). Every failure is
// PellaryCryptoError::invalidRecoveryPhrase, whatever check failed.
class PELLARY_CORE_EXPORT BIP39English {
 public:
  BIP39English() = delete;

  static constexpr std::array<std::size_t, 5> allowedPhraseLengths{12, 15, 18, 21, 24};
  static constexpr std::array<std::size_t, 5> allowedEntropyLengths{16, 20, 24, 28, 32};

  // The 2048 words in list order: a word's position is its 11-bit value.
  static const std::vector<std::string>& orderedWords();
  static const std::unordered_set<std::string>& words();

  // 16, 20, 24, 28 or 32 bytes → 12 to 24 words.
  static std::vector<std::string> mnemonicWords(const Bytes& entropy);
  // Words already split; each is NFKD-normalised and lower-cased, nothing
  // else (no trimming). 12 to 24 words with a valid checksum → 16 to 32 bytes.
  static Bytes entropy(const std::vector<std::string>& mnemonic);
};

}  // namespace pellary
