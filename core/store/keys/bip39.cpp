/*
 * Converts entropy to recovery words and back, by way of a bit string made of the entropy followed
 * by the first bits of its SHA-256 digest. Both directions check the input's size first and number
 * bits alike through bitAt, so they agree on the order; decoding recomputes the digest and rejects
 * words whose checksum bits differ.
 */
#include "core/store/keys/bip39.h"

#include <algorithm>

#include "core/foundation/bip39_words.h"
#include "core/foundation/digest.h"
#include "core/foundation/text.h"
#include "core/store/keys/pellary_crypto_error.h"

namespace pellary {

namespace {

// Counts from the most significant bit: index 10 is byte 1, shifted right by 5.
bool bitAt(const Bytes& bytes, std::size_t index) {
  return (bytes[index / 8] >> (7 - index % 8)) & 1U;
}

template <std::size_t N>
bool allowed(const std::array<std::size_t, N>& lengths, std::size_t value) {
  return std::find(lengths.begin(), lengths.end(), value) != lengths.end();
}

}  // namespace

const std::vector<std::string>& BIP39English::orderedWords() {
  return bip39::englishWords();
}

const std::unordered_set<std::string>& BIP39English::words() {
  return bip39::englishWordSet();
}

std::vector<std::string> BIP39English::mnemonicWords(const Bytes& entropy) {
  if (!allowed(allowedEntropyLengths, entropy.size())) throw PellaryCryptoError::invalidRecoveryPhrase();

  const Bytes digest = sha256(entropy);
  const std::size_t entropyBits = entropy.size() * 8;
  // One checksum bit per 32 bits of entropy: 16 bytes give 128 + 4 = 132 bits, exactly 12 groups
  // of 11. The size check above guarantees that no bits are left over.
  const std::size_t totalBits = entropyBits + entropyBits / 32;
  auto bit = [&](std::size_t index) {
    return index < entropyBits ? bitAt(entropy, index) : bitAt(digest, index - entropyBits);
  };

  const auto& list = orderedWords();
  std::vector<std::string> out;
  out.reserve(totalBits / 11);
  for (std::size_t group = 0; group < totalBits / 11; ++group) {
    std::size_t position = 0;
    for (std::size_t i = 0; i < 11; ++i) position = (position << 1) | (bit(group * 11 + i) ? 1U : 0U);
    out.push_back(list[position]);
  }
  return out;
}

Bytes BIP39English::entropy(const std::vector<std::string>& mnemonic) {
  if (!allowed(allowedPhraseLengths, mnemonic.size())) throw PellaryCryptoError::invalidRecoveryPhrase();

  const auto& list = orderedWords();
  // One byte a bit, so the key's bits can be wiped; reserved whole, so no
  // reallocation leaves a copy behind.
  Bytes bits;
  bits.reserve(mnemonic.size() * 11);
  const WipeOnExit wipeBits(bits);
  for (const std::string& word : mnemonic) {
    const std::string normalised = text::lowercased(text::nfkd(word));
    // The list is sorted, so a binary search finds a word's position.
    auto found = std::lower_bound(list.begin(), list.end(), normalised);
    if (found == list.end() || *found != normalised) throw PellaryCryptoError::invalidRecoveryPhrase();
    const auto position = static_cast<std::size_t>(found - list.begin());
    // Highest bit first, mirroring how mnemonicWords builds a position.
    for (int i = 10; i >= 0; --i) bits.push_back(static_cast<std::uint8_t>((position >> i) & 1U));
  }

  // Undoes the 32 to 1 split: 12 words give 132 bits, of which 128 are entropy and 4 checksum.
  const std::size_t entropyBits = bits.size() * 32 / 33;
  Bytes out(entropyBits / 8, 0);
  for (std::size_t i = 0; i < entropyBits; ++i) {
    if (bits[i] != 0) out[i / 8] |= static_cast<std::uint8_t>(1U << (7 - i % 8));
  }
  const Bytes digest = sha256(out);
  // The entropy is complete but unconfirmed here, so it is wiped if a checksum bit differs.
  for (std::size_t i = entropyBits; i < bits.size(); ++i) {
    if ((bits[i] != 0) != bitAt(digest, i - entropyBits)) {
      secureZero(out);
      throw PellaryCryptoError::invalidRecoveryPhrase();
    }
  }
  return out;
}

}  // namespace pellary
