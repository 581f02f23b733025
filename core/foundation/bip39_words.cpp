/*
 * Splits the word text compiled into the program into a vector in list order, and builds a lookup
 * set from that vector. Each is made on first use and shared by reference from then on.
 */
#include "core/foundation/bip39_words.h"

#include <string_view>

namespace pellary::bip39 {

namespace {

constexpr std::string_view englishWordText =
#include "core/foundation/data/bip39_english.inc"
    ;

}  // namespace

const std::vector<std::string>& englishWords() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    out.reserve(2048);
    std::size_t start = 0;
    // Works with or without a final newline: a last word without one ends at the text's size, and
    // empty lines add no word, which keeps positions right.
    while (start <= englishWordText.size()) {
      std::size_t end = englishWordText.find('\n', start);
      if (end == std::string_view::npos) end = englishWordText.size();
      if (end > start) out.emplace_back(englishWordText.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }();
  return list;
}

const std::unordered_set<std::string>& englishWordSet() {
  // Never destroyed: a worker may still be classifying while the process ends.
  static const auto& set = *new std::unordered_set<std::string>(englishWords().begin(), englishWords().end());
  return set;
}

}  // namespace pellary::bip39
