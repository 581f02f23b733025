// The words of a text as the ranker compares them with a query's terms,
// kept in the store's word list so that a misspelt term can be matched
// against every word of the history instead of the newest clips only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/export.h"

namespace pellary {

// Words shorter than this cannot be within the ranker's tolerance of a term
// it matches fuzzily; longer ones are never typed.
inline constexpr std::size_t shortestListedWord = 3;
inline constexpr std::size_t longestListedWord = 48;

// The distinct folded words of the texts (case and diacritics removed, as
// the ranker folds without a locale) that a misspelt term could stand for:
// of listed length and holding a letter, since numbers are too many to list.
PELLARY_CORE_EXPORT std::vector<std::string> listedSearchWords(std::string_view first, std::string_view second = {});

// The distinct character trigrams of a folded word padded with two blanks in
// front and one behind. A word within k edits of another shares at least
// (its own trigram count - 4k) of them (a swap of neighbours changes four).
PELLARY_CORE_EXPORT std::vector<std::string> searchWordTrigrams(std::string_view word);

// Whether a text holds a word at all: the full-text index sees nothing else.
PELLARY_CORE_EXPORT bool holdsSearchWord(std::string_view text);

// A text folded as the listed words are, and its length in characters.
PELLARY_CORE_EXPORT std::string foldedSearchText(std::string_view text);
PELLARY_CORE_EXPORT std::size_t searchTextLength(std::string_view folded);
// The most edits by which a folded term of this many characters still
// matches a word; none for terms too short to match fuzzily.
PELLARY_CORE_EXPORT std::int64_t fuzzyTolerance(std::size_t termLength);

// The same text as a JSON array of strings, as SQL reads lists.
PELLARY_CORE_EXPORT std::string jsonStringArray(const std::vector<std::string>& values);

}  // namespace pellary
