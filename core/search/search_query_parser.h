#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/clip/clip_enums.h"
#include "core/clip/privacy_model.h"
#include "core/foundation/date.h"
#include "core/foundation/export.h"
#include "core/foundation/hash.h"
#include "core/search/search_calendar.h"
#include "core/search/search_model.h"

namespace pellary {

struct PELLARY_CORE_EXPORT ParsedSearchQuery {
  struct DateInterval {
    Date start;
    Date end;  // exclusive
    bool operator==(const DateInterval&) const = default;
  };

  SearchPresentationMode mode = SearchPresentationMode::tabrel;
  std::vector<std::string> terms;
  std::vector<std::string> phrases;
  std::vector<std::string> applications;
  std::set<ClipKind> kinds;
  std::optional<bool> pinned;
  std::optional<bool> masked;
  std::optional<bool> expiring;
  std::set<PrivacyCategory> categories;
  std::optional<Date> after;   // inclusive
  std::optional<Date> before;  // exclusive
  std::optional<DateInterval> createdInterval;

  bool hasText() const { return !terms.empty() || !phrases.empty(); }
  // Phrases, then terms.
  std::vector<std::string> textNeedles() const;
  // The full-text match expression: every phrase and term quoted (terms as
  // prefix queries), joined by blanks. Whatever the user typed, FTS5 reads it
  // as strings only, never as operators or column filters.
  std::string ftsQuery() const;
  // The same with every term as a whole token: the matches that rank as
  // exact ones, which a prefix-heavy history could crowd out of a bounded
  // fetch of ftsQuery().
  std::string exactTokenFtsQuery() const;

  bool operator==(const ParsedSearchQuery&) const = default;
};

// The search panel's query language. Parsing never fails: what is not a
// well-formed filter is a plain term.
struct PELLARY_CORE_EXPORT SearchQueryParser {
  SearchCalendar calendar;
  Clock now;

  ParsedSearchQuery parse(std::string_view query) const;
};

}  // namespace pellary

template <>
struct std::hash<pellary::ParsedSearchQuery::DateInterval> {
  std::size_t operator()(const pellary::ParsedSearchQuery::DateInterval& i) const noexcept {
    return pellary::hashFields(i.start, i.end);
  }
};

template <>
struct std::hash<pellary::ParsedSearchQuery> {
  std::size_t operator()(const pellary::ParsedSearchQuery& q) const noexcept {
    return pellary::hashFields(static_cast<int>(q.mode), q.terms, q.phrases, q.applications, q.kinds, q.pinned,
                               q.masked, q.expiring, q.categories, q.after, q.before, q.createdInterval);
  }
};
