#include "core/search/search_ranker.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/foundation/ascii.h"
#include "core/foundation/text.h"
#include "core/search/search_words.h"

namespace pellary {
namespace {

constexpr double secondsPerDay = 86'400;
constexpr double pinnedBonus = 1000;
constexpr double qualityWeight = 1000;
constexpr double maximumRecency = 20;
constexpr double maximumUsage = 20;
// What the panel names an entry's app by when it was not known: app: finds
// such entries by the words their rows show.
constexpr std::string_view unknownApplicationName = "Unknown app";

// Case folding, then canonical decomposition without the combining marks:
// case and diacritics fall away. Folding before decomposing lets the Turkic
// mapping see a dotted capital I whole.
std::string foldCodePoint(UChar32 c, bool turkic) {
  icu::UnicodeString unicode(c);
  unicode.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_SUCCESS(status)) {
    icu::UnicodeString decomposed = nfd->normalize(unicode, status);
    if (U_SUCCESS(status)) unicode = std::move(decomposed);
  }
  icu::UnicodeString withoutMarks;
  for (int32_t i = 0; i < unicode.length();) {
    const UChar32 part = unicode.char32At(i);
    if (u_charType(part) != U_NON_SPACING_MARK) withoutMarks.append(part);
    i += U16_LENGTH(part);
  }
  return text::toUtf8(withoutMarks);
}

// Folding has no context, so a text folds code point by code point; the
// non-ASCII ones are remembered per thread.
const std::string& foldedCodePoint(UChar32 c, bool turkic) {
  thread_local std::unordered_map<UChar32, std::string> folded[2];
  auto& cache = folded[turkic ? 1 : 0];
  auto found = cache.find(c);
  if (found == cache.end()) found = cache.emplace(c, foldCodePoint(c, turkic)).first;
  return found->second;
}

// Calls `onCodePoint(originalStart, foldedStart)` before each code point's
// folded form is appended to `out`.
template <class OnCodePoint>
void appendFolded(std::string& out, std::string_view text, bool turkic, OnCodePoint&& onCodePoint) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    onCodePoint(static_cast<std::size_t>(i), out.size());
    UChar32 c = bytes[i];
    if (c < 0x80 && !(turkic && c == 'I')) {
      out += asciiLower(static_cast<char>(c));
      ++i;
      continue;
    }
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;  // as when the text is decoded for ICU
    out += foldedCodePoint(c, turkic);
  }
}

// Reuses the capacity `out` already has: ranking folds every candidate's texts.
void foldInto(std::string& out, std::string_view text, bool turkic) {
  if (!turkic && isAscii(text)) {
    out.resize(text.size());
    std::transform(text.begin(), text.end(), out.begin(), asciiLower);
    return;
  }
  out.clear();
  out.reserve(text.size());
  appendFolded(out, text, turkic, [](std::size_t, std::size_t) {});
}

std::string fold(std::string_view text, bool turkic) {
  std::string out;
  foldInto(out, text, turkic);
  return out;
}

bool isTurkicLocale(const std::string& localeID) {
  if (localeID.empty()) return false;
  const std::string language = icu::Locale::createFromName(localeID.c_str()).getLanguage();
  return language == "tr" || language == "az";
}

bool isWordCodePoint(UChar32 c) {
  return c == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// A code point that extends the character before it rather than starting one.
bool extendsCharacter(UChar32 c) {
  const auto breakClass = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return breakClass == U_GCB_EXTEND || breakClass == U_GCB_ZWJ || breakClass == U_GCB_SPACING_MARK;
}

constexpr std::array<bool, 128> asciiWordByte = [] {
  std::array<bool, 128> table{};
  for (int c = 0; c < 128; ++c)
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return table;
}();

// Maximal runs of letters, numbers and "_"; a character counts by its first
// code point.
void appendWords(std::string_view text, std::vector<std::string_view>& words) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = -1;
  bool previousIsWord = false;
  for (int32_t i = 0; i < length;) {
    const int32_t at = i;
    UChar32 c = bytes[i];
    if (c < 0x80) {
      ++i;
      previousIsWord = asciiWordByte[c];
    } else {
      U8_NEXT(bytes, i, length, c);
      if (c < 0 || !extendsCharacter(c)) previousIsWord = c >= 0 && isWordCodePoint(c);
    }
    if (previousIsWord && start < 0) start = at;
    if (!previousIsWord && start >= 0) {
      words.push_back(text.substr(start, at - start));
      start = -1;
    }
  }
  if (start >= 0) words.push_back(text.substr(start));
}

std::size_t characterLength(std::string_view text) {
  return isAscii(text) ? text.size() : text::characterCount(text);
}

std::vector<std::string_view> characterViews(std::string_view text) {
  std::vector<std::string_view> characters;
  if (isAscii(text)) {
    characters.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) characters.push_back(text.substr(i, 1));
    return characters;
  }
  return text::characterViews(text);
}

// Optimal string alignment: insertion, deletion, substitution, and two
// neighbouring characters swapped, each one edit (a word typed in a hurry
// swaps letters more often than it changes them). Three rows, given up once
// no later row can come back within the bound: a swap reaches two rows
// ahead at one more edit. The rows live per thread: ranking measures many
// words.
template <class Sequence>
std::int64_t boundedDistance(const Sequence& a, const Sequence& b, std::int64_t maximum) {
  const std::size_t m = b.size();
  thread_local std::vector<std::int64_t> rows;
  rows.resize(3 * (m + 1));
  std::int64_t* beforePrevious = rows.data();
  std::int64_t* previous = rows.data() + m + 1;
  std::int64_t* current = rows.data() + 2 * (m + 1);
  for (std::size_t j = 0; j <= m; ++j) previous[j] = static_cast<std::int64_t>(j);
  std::int64_t previousMinimum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    current[0] = static_cast<std::int64_t>(i) + 1;
    std::int64_t rowMinimum = current[0];
    for (std::size_t j = 0; j < m; ++j) {
      const std::int64_t substitution = previous[j] + (a[i] == b[j] ? 0 : 1);
      std::int64_t cell = std::min({previous[j + 1] + 1, current[j] + 1, substitution});
      if (i > 0 && j > 0 && a[i] == b[j - 1] && a[i - 1] == b[j]) cell = std::min(cell, beforePrevious[j - 1] + 1);
      current[j + 1] = cell;
      rowMinimum = std::min(rowMinimum, cell);
    }
    if (std::min(rowMinimum, previousMinimum + 1) > maximum) return maximum + 1;
    previousMinimum = rowMinimum;
    std::int64_t* reused = beforePrevious;
    beforePrevious = previous;
    previous = current;
    current = reused;
  }
  return previous[m];
}

// Which of 64 buckets a text's bytes fall in. Each edit adds or removes at
// most one byte on each side (a swap none), so neither side can have more
// buckets the other lacks than the distance (bytes sharing a bucket only hide a
// difference).
std::uint64_t byteBuckets(std::string_view text) {
  std::uint64_t buckets = 0;
  for (char c : text) buckets |= std::uint64_t{1} << (static_cast<unsigned char>(c) & 63);
  return buckets;
}

// The buckets of a text's bytes lower-cased, added to `buckets`; nothing
// when the text is not ASCII.
std::optional<std::uint64_t> addAsciiLoweredBuckets(std::string_view text, std::uint64_t buckets) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    buckets |= std::uint64_t{1} << (static_cast<unsigned char>(asciiLower(c)) & 63);
  }
  return buckets;
}

bool bucketsExceed(std::string_view a, std::string_view b, std::int64_t maximum) {
  const std::uint64_t inA = byteBuckets(a);
  const std::uint64_t inB = byteBuckets(b);
  return std::max(std::popcount(inA & ~inB), std::popcount(inB & ~inA)) > maximum;
}

// Both texts folded, so canonically equivalent characters are equal bytes.
std::int64_t foldedDistance(std::string_view a, std::string_view b, std::int64_t maximum) {
  if (isAscii(a) && isAscii(b)) {
    if (bucketsExceed(a, b, maximum)) return maximum + 1;
    return boundedDistance(a, b, maximum);
  }
  return boundedDistance(characterViews(a), characterViews(b), maximum);
}

std::int64_t tolerance(std::size_t length) {
  if (length <= 6) return 1;
  if (length <= 11) return 2;
  return 3;
}

// The preview text folded, with where each code point starts in the
// original and in the folded text, so a match maps back onto the original.
class FoldedPreview {
 public:
  explicit FoldedPreview(std::string_view original) {
    folded_.reserve(original.size());
    appendFolded(folded_, original, false, [&](std::size_t originalStart, std::size_t foldedStart) {
      originalStarts_.push_back(originalStart);
      foldedStarts_.push_back(foldedStart);
    });
    originalStarts_.push_back(original.size());
    foldedStarts_.push_back(folded_.size());
  }

  std::optional<SearchResult::Range> firstOccurrence(const std::string& needle) const {
    if (needle.empty()) return std::nullopt;
    for (std::size_t at = folded_.find(needle); at != std::string::npos; at = folded_.find(needle, at + 1)) {
      // A match must begin and end where a code point's folded form does;
      // marks that fold to nothing stay with the character before them.
      // Among code points with the same folded start, only the last folds to
      // something: it starts the match; the end takes the marks along.
      const auto first = std::upper_bound(foldedStarts_.begin(), foldedStarts_.end(), at);
      const auto last = std::upper_bound(foldedStarts_.begin(), foldedStarts_.end(), at + needle.size());
      if (first == foldedStarts_.begin() || *(first - 1) != at || *(last - 1) != at + needle.size()) continue;
      return SearchResult::Range{static_cast<std::int64_t>(originalStarts_[first - 1 - foldedStarts_.begin()]),
                                 static_cast<std::int64_t>(originalStarts_[last - 1 - foldedStarts_.begin()])};
    }
    return std::nullopt;
  }

 private:
  std::string folded_;
  std::vector<std::size_t> originalStarts_;
  std::vector<std::size_t> foldedStarts_;
};

}  // namespace

// The folded texts of one candidate, in buffers kept per thread so that
// ranking many candidates does not allocate for each.
struct SearchRanker::FoldedHaystacks {
  std::string preview;      // valid when hasPreview
  std::string application;  // valid when hasApplication
  bool hasPreview = false;
  bool hasApplication = false;
  bool turkic = false;
  std::vector<std::string_view> words;
  std::vector<std::size_t> wordLengths;
  std::string scratch;
  std::string secondScratch;

  static FoldedHaystacks& forThisThread() {
    thread_local FoldedHaystacks haystacks;
    return haystacks;
  }

  bool contains(const std::string& needle) const {
    return (hasPreview && preview.find(needle) != std::string::npos) ||
           (hasApplication && application.find(needle) != std::string::npos);
  }
};

PreparedSearchQuery SearchRanker::prepare(const ParsedSearchQuery& query) const {
  PreparedSearchQuery prepared;
  prepared.query_ = query;
  prepared.turkic_ = isTurkicLocale(calendar.localeID);
  for (const auto& application : query.applications)
    prepared.applications_.push_back(fold(application, prepared.turkic_));
  prepared.asciiNeedles_ = !prepared.turkic_;
  for (const auto& phrase : query.phrases) {
    prepared.phrases_.push_back(fold(phrase, prepared.turkic_));
    prepared.phraseBuckets_.push_back(byteBuckets(prepared.phrases_.back()));
    prepared.asciiNeedles_ = prepared.asciiNeedles_ && isAscii(prepared.phrases_.back());
  }
  std::vector<std::string_view> words;
  for (const auto& term : query.terms) {
    prepared.terms_.push_back(fold(term, prepared.turkic_));
    const std::string& folded = prepared.terms_.back();
    prepared.termLengths_.push_back(characterLength(folded));
    prepared.termBuckets_.push_back(byteBuckets(folded));
    prepared.asciiNeedles_ = prepared.asciiNeedles_ && isAscii(folded);
    words.clear();
    appendWords(folded, words);
    prepared.literalTerms_.push_back(words.size() != 1 || words.front() != folded);
  }
  for (const auto& needle : query.textNeedles()) prepared.rangeNeedles_.push_back(fold(needle, false));
  return prepared;
}

std::optional<ScoredSearchCandidate> SearchRanker::score(const Clip& clip, const ParsedSearchQuery& query) const {
  return score(clip, prepare(query));
}

std::optional<SearchMatchQuality> SearchRanker::matchQuality(const Clip& clip, const ParsedSearchQuery& query) const {
  return matchQuality(clip, prepare(query));
}

std::optional<ScoredSearchCandidate> SearchRanker::score(const Clip& clip, const PreparedSearchQuery& prepared) const {
  auto evaluation = evaluate(clip, prepared);
  if (!evaluation) return std::nullopt;
  return ScoredSearchCandidate{SearchResult{clip, evaluation->rank, std::move(evaluation->matchedRanges)},
                               evaluation->quality};
}

std::optional<ScoredSearchCandidate> SearchRanker::score(Clip&& clip, const PreparedSearchQuery& prepared) const {
  auto evaluation = evaluate(clip, prepared);
  if (!evaluation) return std::nullopt;
  return ScoredSearchCandidate{SearchResult{std::move(clip), evaluation->rank, std::move(evaluation->matchedRanges)},
                               evaluation->quality};
}

std::optional<SearchRanker::Evaluation> SearchRanker::evaluate(const Clip& clip,
                                                               const PreparedSearchQuery& prepared) const {
  const ParsedSearchQuery& query = prepared.query_;

  FoldedHaystacks& folded = FoldedHaystacks::forThisThread();
  folded.hasPreview = folded.hasApplication = false;
  if (!prepared.applications_.empty()) {
    std::string& name = folded.scratch;
    std::string& bundle = folded.secondScratch;
    foldInto(name, clip.sourceAppName ? std::string_view(*clip.sourceAppName) : unknownApplicationName,
             prepared.turkic_);
    foldInto(bundle, clip.sourceBundleID ? std::string_view(*clip.sourceBundleID) : std::string_view(),
             prepared.turkic_);
    for (const auto& application : prepared.applications_) {
      if (name.find(application) == std::string::npos && bundle.find(application) == std::string::npos) {
        return std::nullopt;
      }
    }
  }
  if (!query.kinds.empty() && !query.kinds.contains(clip.kind)) return std::nullopt;
  if (query.pinned && *query.pinned != clip.isPinned) return std::nullopt;
  if (query.masked && *query.masked != clip.isMasked) return std::nullopt;
  if (query.expiring && *query.expiring != clip.expiresAt.has_value()) return std::nullopt;
  if (!query.categories.empty() && (!clip.category || !query.categories.contains(*clip.category))) {
    return std::nullopt;
  }
  if (query.after && clip.createdAt < *query.after) return std::nullopt;
  if (query.before && clip.createdAt >= *query.before) return std::nullopt;
  if (query.createdInterval &&
      (clip.createdAt < query.createdInterval->start || clip.createdAt >= query.createdInterval->end)) {
    return std::nullopt;
  }

  const auto quality = matchQuality(clip.previewText, clip.sourceAppName, prepared, folded);
  if (!quality) return std::nullopt;

  double base = 0;
  if (query.hasText()) {
    base = static_cast<int>(*quality) * qualityWeight;
  } else if (clip.isPinned) {
    base = pinnedBonus;
  }
  double age = now - clip.createdAt;
  if (!(age > 0)) age = 0;  // a clip from the future, or an unreadable date
  const double recency = maximumRecency / (age / secondsPerDay / 30 + 1);
  const double usage =
      clip.useCount < 1 ? 0 : std::min(maximumUsage, 4 * std::log(1 + static_cast<double>(clip.useCount)));

  Evaluation evaluation{base + recency + usage, *quality, {}};
  if (clip.previewText && !prepared.rangeNeedles_.empty()) {
    const std::string& preview = *clip.previewText;
    if (isAscii(preview)) {
      // Every byte is a code point that folds (without a locale) to one
      // byte, so offsets in the folded text are offsets in the original.
      const std::string* lowered = &folded.preview;
      if (!folded.hasPreview || folded.turkic) {
        folded.scratch.resize(preview.size());
        std::transform(preview.begin(), preview.end(), folded.scratch.begin(), asciiLower);
        lowered = &folded.scratch;
      }
      for (const auto& needle : prepared.rangeNeedles_) {
        if (needle.empty()) continue;
        const auto at = lowered->find(needle);
        if (at == std::string::npos) continue;
        evaluation.matchedRanges.push_back(
            SearchResult::Range{static_cast<std::int64_t>(at), static_cast<std::int64_t>(at + needle.size())});
      }
    } else {
      const FoldedPreview foldedPreview(preview);
      for (const auto& needle : prepared.rangeNeedles_) {
        if (auto range = foldedPreview.firstOccurrence(needle)) evaluation.matchedRanges.push_back(*range);
      }
    }
  }
  return evaluation;
}

std::optional<SearchMatchQuality> SearchRanker::matchQuality(const Clip& clip,
                                                             const PreparedSearchQuery& prepared) const {
  return matchQuality(clip.previewText, clip.sourceAppName, prepared, FoldedHaystacks::forThisThread());
}

bool SearchRanker::textMatches(std::optional<std::string_view> previewText,
                               std::optional<std::string_view> sourceAppName,
                               const PreparedSearchQuery& prepared) const {
  return matchQuality(previewText, sourceAppName, prepared, FoldedHaystacks::forThisThread()).has_value();
}

std::optional<SearchMatchQuality> SearchRanker::matchQuality(std::optional<std::string_view> previewText,
                                                             std::optional<std::string_view> sourceAppName,
                                                             const PreparedSearchQuery& prepared,
                                                             FoldedHaystacks& folded) const {
  folded.hasPreview = folded.hasApplication = false;
  if (prepared.terms_.empty() && prepared.phrases_.empty()) return SearchMatchQuality::browse;

  // Most texts of a long fallback match nothing, and telling so needs no
  // folding or words: a term's word in the text lacks no more of its bytes
  // than it allows edits, a phrase none, so the text cannot lack more.
  if (prepared.asciiNeedles_ && (previewText || sourceAppName)) {
    std::optional<std::uint64_t> inText = 0;
    if (previewText) inText = addAsciiLoweredBuckets(*previewText, *inText);
    if (inText && sourceAppName) inText = addAsciiLoweredBuckets(*sourceAppName, *inText);
    if (inText) {
      for (std::uint64_t phrase : prepared.phraseBuckets_) {
        if ((phrase & ~*inText) != 0) return std::nullopt;
      }
      for (std::size_t t = 0; t < prepared.terms_.size(); ++t) {
        if (std::popcount(prepared.termBuckets_[t] & ~*inText) > fuzzyTolerance(prepared.termLengths_[t])) {
          return std::nullopt;
        }
      }
    }
  }

  folded.turkic = prepared.turkic_;
  if (previewText) {
    foldInto(folded.preview, *previewText, prepared.turkic_);
    folded.hasPreview = true;
  }
  if (sourceAppName) {
    foldInto(folded.application, *sourceAppName, prepared.turkic_);
    folded.hasApplication = true;
  }
  if (!folded.hasPreview && !folded.hasApplication) return std::nullopt;

  for (const auto& phrase : prepared.phrases_) {
    if (!folded.contains(phrase)) return std::nullopt;
  }
  if (prepared.terms_.empty()) return SearchMatchQuality::exact;

  std::vector<std::string_view>& words = folded.words;
  words.clear();
  if (folded.hasPreview) appendWords(folded.preview, words);
  if (folded.hasApplication) appendWords(folded.application, words);
  std::vector<std::size_t>& wordLengths = folded.wordLengths;  // filled on the first fuzzy attempt
  bool measured = false;

  auto quality = SearchMatchQuality::exact;
  for (std::size_t t = 0; t < prepared.terms_.size(); ++t) {
    const std::string& term = prepared.terms_[t];
    if (std::find(words.begin(), words.end(), term) != words.end()) continue;
    // No word of the text can equal a term such as "🎉" or "c++".
    if (prepared.literalTerms_[t] && folded.contains(term)) continue;
    if (words.empty()) return std::nullopt;
    if (std::any_of(words.begin(), words.end(), [&](std::string_view word) { return word.starts_with(term); })) {
      quality = std::min(quality, SearchMatchQuality::prefix);
      continue;
    }
    const std::size_t n = prepared.termLengths_[t];
    const std::int64_t allowed = fuzzyTolerance(n);
    if (allowed == 0) return std::nullopt;
    if (!measured) {
      wordLengths.clear();
      wordLengths.reserve(words.size());
      for (auto word : words) wordLengths.push_back(characterLength(word));
      measured = true;
    }
    bool found = false;
    for (std::size_t w = 0; w < words.size() && !found; ++w) {
      const auto difference = static_cast<std::int64_t>(wordLengths[w]) - static_cast<std::int64_t>(n);
      if (difference > allowed || difference < -allowed) continue;
      found = foldedDistance(term, words[w], allowed) <= allowed;
    }
    if (!found) return std::nullopt;
    quality = SearchMatchQuality::fuzzy;
  }
  return quality;
}

std::vector<SearchResult> SearchRanker::sortedResults(std::vector<ScoredSearchCandidate> candidates) {
  const std::size_t count = candidates.size();
  return sortedResults(std::move(candidates), count);
}

std::vector<SearchResult> SearchRanker::sortedResults(std::vector<ScoredSearchCandidate> candidates,
                                                      std::size_t limit) {
  // Sorts positions rather than the candidates themselves, which are large to move.
  std::vector<std::size_t> order(candidates.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
    const SearchResult& a = candidates[left].result;
    const SearchResult& b = candidates[right].result;
    if (a.rank != b.rank) return a.rank > b.rank;
    if (a.clip.createdAt != b.clip.createdAt) return a.clip.createdAt > b.clip.createdAt;
    // Canonical UUID texts have a fixed layout of hexadecimal digits, so
    // they order as the bytes they spell.
    return a.clip.uuid.bytes() < b.clip.uuid.bytes();
  });
  std::vector<SearchResult> results;
  results.reserve(std::min(limit, order.size()));
  for (std::size_t i = 0; i < order.size() && i < limit; ++i) results.push_back(std::move(candidates[order[i]].result));
  return results;
}

std::int64_t SearchRanker::levenshteinDistance(std::string_view a, std::string_view b, std::int64_t maximum) {
  if (isAscii(a) && isAscii(b)) return boundedDistance(a, b, maximum);
  // Characters compare by canonical equivalence.
  auto normalized = [](std::string_view text) {
    std::vector<std::string> characters;
    for (const auto& character : text::characters(text)) characters.push_back(text::nfc(character));
    return characters;
  };
  return boundedDistance(normalized(a), normalized(b), maximum);
}

std::string foldedSearchText(std::string_view text) {
  return fold(text, false);
}

std::size_t searchTextLength(std::string_view folded) {
  return characterLength(folded);
}

std::int64_t fuzzyTolerance(std::size_t termLength) {
  return termLength < 4 ? 0 : tolerance(termLength);
}

bool holdsSearchWord(std::string_view text) {
  std::vector<std::string_view> words;
  appendWords(fold(text, false), words);
  return !words.empty();
}

std::vector<std::string> listedSearchWords(std::string_view first, std::string_view second) {
  std::vector<std::string> listed;
  std::string folded;
  std::vector<std::string_view> words;
  for (std::string_view text : {first, second}) {
    if (text.empty()) continue;
    foldInto(folded, text, false);
    words.clear();
    appendWords(folded, words);
    for (auto word : words) {
      const std::size_t length = characterLength(word);
      if (length < shortestListedWord || length > longestListedWord) continue;
      if (std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
      listed.emplace_back(word);
    }
  }
  std::sort(listed.begin(), listed.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  return listed;
}

std::vector<std::string> searchWordTrigrams(std::string_view word) {
  // Code point boundaries of the padded word.
  const std::string padded = "  " + std::string(word) + " ";
  std::vector<std::size_t> starts;
  const auto* bytes = reinterpret_cast<const uint8_t*>(padded.data());
  const auto length = static_cast<int32_t>(padded.size());
  for (int32_t i = 0; i < length;) {
    starts.push_back(static_cast<std::size_t>(i));
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
  }
  starts.push_back(padded.size());
  std::vector<std::string> trigrams;
  for (std::size_t i = 0; i + 3 < starts.size(); ++i)
    trigrams.push_back(padded.substr(starts[i], starts[i + 3] - starts[i]));
  std::sort(trigrams.begin(), trigrams.end());
  trigrams.erase(std::unique(trigrams.begin(), trigrams.end()), trigrams.end());
  return trigrams;
}

std::string jsonStringArray(const std::vector<std::string>& values) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string json = "[";
  for (const auto& value : values) {
    if (json.size() > 1) json += ',';
    json += '"';
    for (char c : value) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        json += '\\';
        json += c;
      } else if (byte < 0x20) {
        json += "\\u00";
        json += hex[byte >> 4];
        json += hex[byte & 15];
      } else {
        json += c;
      }
    }
    json += '"';
  }
  json += ']';
  return json;
}

}  // namespace pellary
