#pragma once

#include <string>
#include <unordered_set>
#include <vector>

namespace pellary::bip39 {

// The BIP39 English word list: the recovery-phrase codec reads words by their
// position, the privacy detectors look words up to recognise a phrase.

// The 2048 words in list order: a word's position is its 11-bit value.
const std::vector<std::string>& englishWords();
// The same words, for lookups.
const std::unordered_set<std::string>& englishWordSet();

}  // namespace pellary::bip39
