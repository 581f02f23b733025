#include "core/search/database_search_candidate_source.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "core/foundation/ascii.h"
#include "core/search/search_query_parser.h"
#include "core/search/search_ranker.h"
#include "core/search/search_words.h"

namespace pellary {

namespace {

// The oldest end of a full-text window: its smallest row number and creation date.
struct WindowEnd {
  std::int64_t rowID;
  Date createdAt;
};

// Adds the clips not yet seen; returns where all of `more` ends.
std::optional<WindowEnd> appendUnseen(std::vector<Clip>& clips, std::unordered_set<std::int64_t>& seen,
                                      std::vector<Clip>&& more) {
  std::optional<WindowEnd> end;
  clips.reserve(clips.size() + more.size());
  for (auto& clip : more) {
    const std::int64_t id = clip.id.value_or(0);
    if (!end) end = WindowEnd{id, clip.createdAt};
    end->rowID = std::min(end->rowID, id);
    end->createdAt = std::min(end->createdAt, clip.createdAt);
    if (seen.insert(id).second) clips.push_back(std::move(clip));
  }
  return end;
}

// Whether the full-text index and the word list see every match the ranker
// finds in a text that is all ASCII: the terms are ASCII letters and digits,
// which the index and the ranker fold alike, no word a term could be a typo
// of is left out of the list (too long, or digits only), and there are no
// phrases, which the ranker finds inside words too.
bool indexSeesEveryAsciiMatch(const ParsedSearchQuery& query, const PreparedSearchQuery& prepared) {
  if (!prepared.asciiNeedles() || !query.phrases.empty()) return false;
  return std::all_of(query.terms.begin(), query.terms.end(), [](const std::string& term) {
    if (term.empty() || !std::all_of(term.begin(), term.end(), [](char c) {
          return isAsciiLetter(static_cast<unsigned char>(c)) || isAsciiDigit(static_cast<unsigned char>(c));
        })) {
      return false;
    }
    const auto allowed = static_cast<std::size_t>(fuzzyTolerance(term.size()));
    const auto digits = static_cast<std::size_t>(
        std::count_if(term.begin(), term.end(), [](char c) { return isAsciiDigit(static_cast<unsigned char>(c)); }));
    return term.size() + allowed <= longestListedWord && term.size() - digits > allowed;
  });
}

void appendQuoted(std::string& expression, std::string_view text) {
  expression += '"';
  for (char c : text) {
    if (c == '"') {
      expression += "\"\"";
    } else {
      expression += c == '\0' ? ' ' : c;
    }
  }
  expression += '"';
}

}  // namespace

DatabaseSearchCandidateSource::DatabaseSearchCandidateSource(std::shared_ptr<DatabaseClipStore> store)
    : store_(std::move(store)) {
  if (!store_) throw std::invalid_argument("The search candidate source needs a clip store.");
}

std::vector<Clip> DatabaseSearchCandidateSource::prefixMatches(const std::string& expression, std::int64_t limit) {
  return store_->searchFTS(expression, limit);
}

std::vector<Clip> DatabaseSearchCandidateSource::recentCandidates(std::int64_t limit) {
  return store_->recent(limit);
}

ClipCandidateFilter DatabaseSearchCandidateSource::filterFor(const ParsedSearchQuery& query,
                                                             const SearchCalendar& calendar) {
  ClipCandidateFilter filter;
  filter.kinds = query.kinds;
  filter.pinned = query.pinned;
  filter.masked = query.masked;
  filter.expiring = query.expiring;
  filter.categories = query.categories;
  filter.createdFrom = query.after;
  filter.createdBefore = query.before;
  if (query.createdInterval) {
    const auto& interval = *query.createdInterval;
    filter.createdFrom = filter.createdFrom ? std::max(*filter.createdFrom, interval.start) : interval.start;
    filter.createdBefore = filter.createdBefore ? std::min(*filter.createdBefore, interval.end) : interval.end;
  }
  if (!query.applications.empty()) {
    // The ranker decides which stored sources the application words name,
    // so the statement keeps exactly the clips it would keep.
    ParsedSearchQuery applicationsOnly;
    applicationsOnly.applications = query.applications;
    const SearchRanker ranker{Date{}, calendar};
    const PreparedSearchQuery prepared = ranker.prepare(applicationsOnly);
    filter.sources.emplace();
    for (auto& pair : store_->sourceApplicationPairs()) {
      Clip probe;
      probe.sourceBundleID = pair.bundleID;
      probe.sourceAppName = pair.name;
      if (ranker.score(probe, prepared)) filter.sources->push_back(std::move(pair));
    }
  }
  return filter;
}

SearchCandidates DatabaseSearchCandidateSource::candidates(const ParsedSearchQuery& query,
                                                           const SearchCandidateLimits& limits,
                                                           const CancellationToken& token) {
  const ClipCandidateFilter filter = filterFor(query, limits.calendar);
  const std::int64_t wanted = limits.results > limits.fullText / candidatesPerResult
                                  ? limits.fullText
                                  : std::max(limits.results * candidatesPerResult, minimumCandidates);
  const std::int64_t window = std::max<std::int64_t>(std::min(wanted, limits.fullText), 1);
  std::vector<Clip> clips;
  std::unordered_set<std::int64_t> seen;
  if (!query.hasText()) {
    appendUnseen(clips, seen, store_->filteredCandidates(filter, window));
    return {std::move(clips), false};
  }

  const std::string prefix = query.ftsQuery();
  const std::string exact = query.exactTokenFtsQuery();
  // The newest exact-token matches first: when they fill the window, no
  // prefix-only match can rank among them.
  auto exactMatches = store_->fullTextCandidates(exact, filter, window);
  bool filled = static_cast<std::int64_t>(exactMatches.size()) == window;
  auto oldestFetched = appendUnseen(clips, seen, std::move(exactMatches));
  // With several terms every prefix query is costly, and it finds nothing
  // more when no term begins a longer word of the history.
  const bool prefixesReach =
      query.terms.size() < 2 || std::any_of(query.terms.begin(), query.terms.end(),
                                            [&](const auto& t) { return store_->fullTextExtendsWord(t); });
  if (!filled && prefix != exact && prefixesReach) {
    auto prefixMatches = store_->fullTextCandidates(prefix, filter, window);
    filled = static_cast<std::int64_t>(prefixMatches.size()) == window;
    if (filled)
      oldestFetched = appendUnseen(clips, seen, std::move(prefixMatches));
    else
      appendUnseen(clips, seen, std::move(prefixMatches));
  }
  // A full window may leave out older rows whose creation date a later copy
  // renewed: they rank as new.
  if (filled && oldestFetched) {
    appendUnseen(clips, seen,
                 store_->renewedFullTextCandidates(prefix, filter, oldestFetched->rowID, oldestFetched->createdAt,
                                                   renewedWindow));
  }
  token.throwIfCancelled();
  if (clips.size() <= fallbackThreshold) {
    // Misspelt terms: the clips holding a listed word near each, from the
    // whole history, newest first as above.
    const std::string near = nearWordsFtsQuery(query);
    if (!near.empty()) {
      auto nearMatches = store_->fullTextCandidates(near, filter, window);
      const bool full = static_cast<std::int64_t>(nearMatches.size()) == window;
      const auto end = appendUnseen(clips, seen, std::move(nearMatches));
      if (full && end) {
        appendUnseen(clips, seen,
                     store_->renewedFullTextCandidates(near, filter, end->rowID, end->createdAt, renewedWindow));
      }
      token.throwIfCancelled();
    }
  }
  if (clips.size() <= fallbackThreshold) {
    // Only rows whose text the ranker would take become candidates: the
    // window is mostly rows no term comes near.
    const SearchRanker ranker{Date{}, limits.calendar};
    const PreparedSearchQuery prepared = ranker.prepare(query);
    // The fetches above found every clip of all-ASCII text that such a
    // query matches: only the others need the ranker here.
    const bool asciiSeen = indexSeesEveryAsciiMatch(query, prepared);
    auto test = [&](std::optional<std::string_view> previewText, std::optional<std::string_view> sourceAppName) {
      if (asciiSeen && isAscii(previewText.value_or("")) && isAscii(sourceAppName.value_or(""))) return false;
      return ranker.textMatches(previewText, sourceAppName, prepared);
    };
    // Symbols alone are invisible to the full-text index: the whole
    // fallback reach is tested for them, a window for the rest.
    const bool unseenByIndex =
        std::any_of(query.terms.begin(), query.terms.end(), [](const auto& t) { return !holdsSearchWord(t); }) ||
        std::any_of(query.phrases.begin(), query.phrases.end(), [](const auto& p) { return !holdsSearchWord(p); });
    const std::int64_t reach = unseenByIndex ? limits.fallback : std::min(limits.fallback, fuzzyWindow);
    appendUnseen(clips, seen, store_->filteredCandidates(filter, reach, test));
  }
  return {std::move(clips), false};
}

std::vector<std::string> DatabaseSearchCandidateSource::listedWordsNear(const std::string& term) {
  const std::string folded = foldedSearchText(term);
  const std::size_t length = searchTextLength(folded);
  const std::int64_t allowed = fuzzyTolerance(length);
  if (allowed == 0 || length > longestListedWord + static_cast<std::size_t>(allowed)) return {};
  const auto trigrams = searchWordTrigrams(folded);
  // Each edit changes at most three trigrams and a swap of two neighbours
  // four, so a word within `allowed` edits keeps the rest; the distance
  // itself is the ranker's.
  const auto shared = static_cast<std::int64_t>(trigrams.size()) - 4 * allowed;
  std::vector<std::string> near;
  for (auto& word : store_->searchWordsSharingTrigrams(trigrams, std::max<std::int64_t>(shared, 1))) {
    const auto difference = static_cast<std::int64_t>(searchTextLength(word)) - static_cast<std::int64_t>(length);
    if (difference > allowed || difference < -allowed) continue;
    if (SearchRanker::levenshteinDistance(folded, word, allowed) <= allowed) near.push_back(std::move(word));
  }
  return near;
}

std::string DatabaseSearchCandidateSource::nearWordsFtsQuery(const ParsedSearchQuery& query) {
  std::string expression;
  bool widened = false;
  auto append = [&](const std::string& group) {
    if (!expression.empty()) expression += " AND ";
    expression += group;
  };
  for (const auto& phrase : query.phrases) {
    std::string group;
    appendQuoted(group, phrase);
    append(group);
  }
  for (const auto& term : query.terms) {
    std::string group = "(";
    appendQuoted(group, term);
    group += '*';
    for (const auto& word : listedWordsNear(term)) {
      group += " OR ";
      appendQuoted(group, word);
      widened = true;
    }
    append(group + ")");
  }
  // Without a word near any term, the expression finds what the prefix query did.
  return widened ? expression : std::string();
}

std::vector<Clip> DatabaseSearchCandidateSource::resultClips(const std::vector<Clip>& candidates) {
  std::vector<std::int64_t> rowIDs;
  rowIDs.reserve(candidates.size());
  for (const auto& clip : candidates) {
    if (clip.id) rowIDs.push_back(*clip.id);
  }
  return store_->clipsWithRowIDs(rowIDs);
}

}  // namespace pellary
