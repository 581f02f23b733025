/*
 * Turns a capture event into a stored clip, unless the privacy classification or the admission
 * hook turns it away. ingest() classifies the representations, fixes the moment the clip's
 * lifetime starts, describes the content (text, kind, preview, character count), sets the expiry
 * and hands the payload to the store. The helpers before it work from the representations and
 * their text alone. The mutex guards the settings and the clock state, and it is released for
 * classification, hooks and saving. After a successful save the start time raises a floor, so a
 * clock that has fallen back cannot start a later clip before it.
 */
#include "core/clip/clipboard_ingestion.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <map>
#include <utility>

#include "core/clip/type_identifiers.h"
#include "core/foundation/json.h"
#include "core/foundation/regex.h"
#include "core/foundation/text.h"
#include "core/foundation/url.h"

namespace pellary {

namespace {

namespace uti = type_identifier;

// The order is the order of preference in extractedText(): plain text first, markup after it, a
// file URL last.
const std::vector<std::string> textSourceTypes{uti::utf8PlainText, uti::utf8PlainString, uti::html, uti::rtf,
                                               uti::fileURL};
const std::vector<std::string> imageKindTypes{uti::png, uti::tiff, uti::image};
const std::vector<std::string> richKindTypes{uti::rtf, uti::html};
const std::vector<std::string> imagePreviewTypes{uti::png, uti::tiff};

bool hasAnyType(const std::vector<ClipRepresentation>& representations, const std::vector<std::string>& types) {
  return std::any_of(representations.begin(), representations.end(), [&](const ClipRepresentation& r) {
    return std::find(types.begin(), types.end(), r.uti) != types.end();
  });
}

// Hands `visit` the lines split at line-feed characters, empty ones
// included, until it returns false. A line feed is a character of its own
// unless a carriage return precedes it: "\r\n" is one character and so no
// line break here. Byte-level and with no list of lines, so a 50 MiB text
// costs no allocation at all.
template <class Visit>
void visitLinesAtLineFeeds(std::string_view text, Visit visit) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The text "a\n\nb" gives "a", "" and "b", while "a\r\nb" stays one line.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      if (!visit(text.substr(start, i - start))) return;
      start = i + 1;
    }
  }
  visit(text.substr(start));
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t j = 0; same && j < needle.size(); ++j) same = asciiLower(text[i + j]) == needle[j];
    if (same) return i;
  }
  return std::string_view::npos;
}

std::string decodeMarkupEntities(std::string_view text) {
  static const std::pair<std::string_view, char> entities[] = {{"&amp;", '&'},  {"&lt;", '<'},   {"&gt;", '>'},
                                                               {"&quot;", '"'}, {"&#39;", '\''}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool replaced = false;
    for (const auto& [entity, character] : entities) {
      // The output is not scanned again, so an escaped ampersand followed by "lt;" ends up as the
      // text of an entity and not as a less-than sign. Entities outside the table stay as written.
      if (text.substr(i, entity.size()) == entity) {
        out += character;
        i += entity.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i];
  }
  return out;
}

// The alt text of the first image of a browser's markup; nothing without one.
std::optional<std::string> imageAltText(std::string_view markup) {
  const std::size_t image = findIgnoringCase(markup, "<img", 0);
  if (image == std::string_view::npos) return std::nullopt;
  // A tag that is never closed runs to the end of the markup; min() turns npos into its size.
  const std::size_t tagEnd = std::min(markup.find('>', image), markup.size());
  const std::string_view tag = markup.substr(image, tagEnd - image);
  // Starts past the four characters of the tag's opening, which also keeps tag[at - 1] in range.
  std::size_t at = 4;
  while ((at = findIgnoringCase(tag, "alt", at)) != std::string_view::npos) {
    const bool startsName = tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n' || tag[at - 1] == '\r';
    std::size_t next = at + 3;
    while (next < tag.size() && tag[next] == ' ') ++next;
    // A hit counts only as a whole attribute name: white space before it and an equals sign after
    // it. In data-alt= a hyphen precedes it, in alternate= an e follows, and both are passed over.
    if (!startsName || next >= tag.size() || tag[next] != '=') {
      at += 3;
      continue;
    }
    ++next;
    while (next < tag.size() && tag[next] == ' ') ++next;
    if (next >= tag.size()) return std::nullopt;
    std::string_view value;
    if (tag[next] == '"' || tag[next] == '\'') {
      const std::size_t close = tag.find(tag[next], next + 1);
      if (close == std::string_view::npos) return std::nullopt;
      value = tag.substr(next + 1, close - next - 1);
    } else {
      // An unquoted value ends at white space or a slash, so alt=cat/ gives cat.
      const std::size_t end = tag.find_first_of(" \t\n\r/", next);
      value = tag.substr(next, end == std::string_view::npos ? std::string_view::npos : end - next);
    }
    std::string text = text::trim(decodeMarkupEntities(value));
    if (text.empty() || !text::decodeUtf8(text)) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

// From this size on, the passes that read a whole capture run side by side.
constexpr std::int64_t sideBySideFrom = 1024 * 1024;

// What a clip says of its content, read from its representations alone.
struct ContentDescription {
  std::optional<std::string> fullText;
  ClipKind kind = ClipKind::text;
  std::optional<std::string> previewText;
  std::optional<std::int64_t> characterCount;
};

}  // namespace

namespace ClipKindDetector {

bool looksLikeColor(std::string_view candidate) {
  // Built once, on the first call. "#fff" fits and "#ff" is a digit short; number ranges are not
  // checked, so "rgb(999,0,0)" counts as a colour.
  static const Regex patterns[] = {
      Regex("^#[0-9A-Fa-f]{3,8}$"),
      Regex("(?i)^rgba?\\(\\s*[\\d.]+\\s*,\\s*[\\d.]+\\s*,\\s*[\\d.]+(?:\\s*,\\s*[\\d.]+)?\\s*\\)$"),
      Regex("(?i)^hsla?\\(\\s*[\\d.]+(?:deg)?\\s*,\\s*[\\d.]+%\\s*,\\s*[\\d.]+%(?:\\s*,\\s*[\\d.]+)?\\s*\\)$"),
  };
  // Views, not copies, and no pattern run over a text that cannot start one
  // (each is anchored, and no other letter folds to these): a capture can be
  // tens of megabytes, and a pattern search works on a wide copy of it.
  const std::string_view trimmed = text::trimmedView(candidate);
  if (trimmed.empty() || std::string_view("#rRhH").find(trimmed.front()) == std::string_view::npos) return false;
  for (const auto& pattern : patterns) {
    if (pattern.search(trimmed)) return true;
  }
  return false;
}

bool looksLikeURL(std::string_view candidate) {
  const auto components = url::parse(text::trimmedView(candidate));
  if (!components || !components->scheme) return false;
  const std::string scheme = text::lowercased(*components->scheme);
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "ssh";
}

bool looksLikeStructuredData(std::string_view candidate) {
  const std::string_view trimmed = text::trimmedView(candidate);
  // The first character is checked before the parser reads the whole text. Text that fails to
  // parse can still pass on its colons below.
  if (!trimmed.empty() && (trimmed.front() == '{' || trimmed.front() == '[') && Json::accept(candidate)) return true;
  if (!trimmed.empty() && trimmed.front() == '<' && trimmed.back() == '>') return true;
  int linesWithColon = 0;
  visitLinesAtLineFeeds(candidate, [&](std::string_view line) {
    if (!line.empty() && line.find(':') != std::string_view::npos) ++linesWithColon;
    // Two lines with a colon settle it, so reading stops there: "a: 1" followed by "b: 2" is
    // enough.
    return linesWithColon < 2;
  });
  return linesWithColon > 1;
}

// Takes at least three lines and two signals out of indentation, punctuation and keywords;
// structured data can stand in for one that is missing.
bool looksLikeCode(std::string_view candidate) {
  static const Regex keywords(
      "(?i)\\b(?:func|class|struct|enum|let|var|return|import|if|else|for|while|SELECT|FROM|const|function)\\b");
  std::size_t lines = 0;
  bool indented = false;
  visitLinesAtLineFeeds(candidate, [&](std::string_view line) {
    ++lines;
    indented = indented || (!line.empty() && (line.front() == ' ' || line.front() == '\t'));
    // Stops as soon as both facts are settled, so the line count may fall short of the true one;
    // it is compared with 3 and nothing else.
    return !(indented && lines >= 3);
  });
  if (lines < 3) return false;

  int signals = 0;
  if (indented) ++signals;
  const auto punctuation = static_cast<std::size_t>(
      std::count_if(candidate.begin(), candidate.end(), [](char c) { return c == '{' || c == '}' || c == ';'; }));
  const std::size_t characters = text::characterCount(candidate);
  // The demand grows with length, one mark per 80 characters and at least two: 800 characters need
  // 10, and at 160 the two formulas meet at 2.
  const std::size_t needed = characters < 160 ? 2 : characters / 80;
  if (punctuation >= needed) ++signals;
  try {
    if (keywords.search(candidate)) ++signals;
  } catch (const RegexEngineError&) {
    // A kind hint only: an engine failure counts as no keyword.
  }
  // This test runs only while two signals are lacking, and it adds just one: from one signal it
  // tips the result, from none it cannot.
  if (signals < 2 && looksLikeStructuredData(candidate)) ++signals;
  return signals >= 2;
}

// The first match wins, and representations for files and images outrank the text: a file URL
// beside a PNG makes a file. Rich text is decided after colour, URL and code, so source copied
// with HTML formatting is still code.
ClipKind detect(const std::vector<ClipRepresentation>& representations, const std::optional<std::string>& text) {
  if (hasAnyType(representations, {uti::fileURL})) return ClipKind::file;
  if (hasAnyType(representations, imageKindTypes)) return ClipKind::image;
  if (text) {
    if (looksLikeColor(*text)) return ClipKind::color;
    if (looksLikeURL(*text)) return ClipKind::url;
    if (looksLikeCode(*text)) return ClipKind::code;
  }
  if (hasAnyType(representations, richKindTypes)) return ClipKind::richText;
  return ClipKind::text;
}

}  // namespace ClipKindDetector

ClipboardIngestionService::ClipboardIngestionService(std::shared_ptr<ClipStore> store,
                                                     std::shared_ptr<PrivacyClassifier> classifier,
                                                     std::vector<PrivacyRule> privacyRules,
                                                     std::optional<double> defaultTTL, Admission admission,
                                                     Lifetime lifetime)
    : store_(std::move(store)),
      classifier_(std::move(classifier)),
      admission_(std::move(admission)),
      lifetime_(std::move(lifetime)),
      privacyRules_(std::move(privacyRules)),
      defaultTTL_(defaultTTL) {}

void ClipboardIngestionService::raiseLifetimeFloor(Date seen) {
  MutexLock lock(mutex_);
  // The floor only rises, so saves that finish out of order cannot lower it.
  if (!lifetimeFloor_ || *lifetimeFloor_ < seen) lifetimeFloor_ = seen;
}

void ClipboardIngestionService::setClockShift(double seconds) {
  MutexLock lock(mutex_);
  // NaN and negative shifts become 0; a NaN would spread into the start time and make the floor
  // comparison false.
  clockShift_ = std::isnan(seconds) || seconds < 0 ? 0 : seconds;
}

void ClipboardIngestionService::onClockBehind(ClockBehind handler) {
  MutexLock lock(mutex_);
  clockBehind_ = std::move(handler);
}

void ClipboardIngestionService::updatePrivacyRules(std::vector<PrivacyRule> rules) {
  MutexLock lock(mutex_);
  privacyRules_ = std::move(rules);
}

void ClipboardIngestionService::updateDefaultTTL(std::optional<double> ttl) {
  MutexLock lock(mutex_);
  defaultTTL_ = ttl;
}

// Finds the category whose rule weighs most among the matches: the more restrictive action first,
// then the shorter lifetime. At equal action, 60 seconds beats 3600.
std::optional<PrivacyCategory> ClipboardIngestionService::dominantCategory(const std::vector<PrivacyMatch>& matches,
                                                                           const std::vector<PrivacyRule>& rules) {
  if (matches.empty()) return std::nullopt;
  // A category a non-empty list lacks takes its balanced rule, as the
  // classifier does, so the category that decided the outcome is the one kept.
  std::map<PrivacyCategory, PrivacyRule> byCategory = privacyRulesByCategory(DefaultPrivacyClassifier::balancedRules());
  // The caller's rules are laid over the balanced ones; at() below throws for a category that
  // neither holds.
  for (auto& [category, rule] : privacyRulesByCategory(rules)) byCategory.insert_or_assign(category, std::move(rule));

  std::vector<PrivacyMatch> sorted = matches;
  std::stable_sort(sorted.begin(), sorted.end(), [&](const PrivacyMatch& a, const PrivacyMatch& b) {
    const PrivacyRule& ra = byCategory.at(a.category);
    const PrivacyRule& rb = byCategory.at(b.category);
    if (restrictiveness(ra.action) != restrictiveness(rb.action)) {
      return restrictiveness(ra.action) > restrictiveness(rb.action);
    }
    // No lifetime on a rule is the least strict case, so it sorts as infinity.
    const double ta = ra.ttl.value_or(std::numeric_limits<double>::infinity());
    const double tb = rb.ttl.value_or(std::numeric_limits<double>::infinity());
    return ta < tb;
  });
  return sorted.front().category;
}

std::optional<std::string> ClipboardIngestionService::extractedText(
    const std::vector<ClipRepresentation>& representations) {
  const Bytes* invalidText = nullptr;
  for (const auto& type : textSourceTypes) {
    const auto it = std::find_if(representations.begin(), representations.end(),
                                 [&](const ClipRepresentation& r) { return r.uti == type; });
    if (it == representations.end()) continue;
    // An image copied from a browser comes with the markup that showed it:
    // the image is named by its alt text, never by its markup.
    if (type == uti::html && hasAnyType(representations, imageKindTypes)) {
      // Ends the search either way: an image without usable alt text gets no text from its markup,
      // nor from the RTF or file URL later in the list.
      if (!it->data) return std::nullopt;
      return imageAltText(std::string_view(reinterpret_cast<const char*>(it->data->data()), it->data->size()));
    }
    if (it->data) {
      if (auto decoded =
              text::decodeUtf8(std::string_view(reinterpret_cast<const char*>(it->data->data()), it->data->size()))) {
        return decoded;
      }
      // Only the first invalid bytes are remembered, and the search goes on: valid RTF after
      // broken plain text is preferred to a repaired version of the latter.
      if (!invalidText) invalidText = &*it->data;
    }
    // Reached when there are no bytes or they are not valid UTF-8; the path then serves as the
    // text.
    if (it->path) return it->path;
  }
  // With no valid text, invalid bytes show as U+FFFD, so the entry is seen
  // and found; the representation itself keeps them.
  if (invalidText) {
    return text::decodeUtf8Replacing(
        std::string_view(reinterpret_cast<const char*>(invalidText->data()), invalidText->size()));
  }
  return std::nullopt;
}

std::optional<std::string> ClipboardIngestionService::previewText(
    const std::optional<std::string>& text, const std::vector<ClipRepresentation>& representations) {
  if (text) {
    // Line breaks are replaced in a prefix, not in a copy of a text that may
    // be tens of megabytes. A replaced break joins at most three characters
    // into one (a prepended mark, the space, combining marks), so four times
    // the shown length is always enough.
    constexpr std::size_t shownCharacters = 1024;
    std::string joined = text::prefixCharacters(*text, 4 * shownCharacters);
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    return text::prefixCharacters(joined, shownCharacters);
  }
  if (hasAnyType(representations, imagePreviewTypes)) return std::string(imagePreviewText);
  for (const auto& r : representations) {
    if (r.path) return r.path;
  }
  return std::nullopt;
}

namespace {

ContentDescription describe(const std::vector<ClipRepresentation>& representations) {
  ContentDescription description;
  description.fullText = ClipboardIngestionService::extractedText(representations);
  const std::optional<std::string>& text = description.fullText;
  // Declared after the description, so it is destroyed first. A future from std::async waits in
  // its destructor, so if detect() throws, the counting task ends before the text it refers to is
  // gone.
  std::future<std::size_t> counted;
  if (text && std::ssize(*text) >= sideBySideFrom) {
    counted = std::async(std::launch::async, [&text] { return text::characterCount(*text); });
  }
  description.kind = ClipKindDetector::detect(representations, text);
  description.previewText = ClipboardIngestionService::previewText(text, representations);
  if (counted.valid()) {
    description.characterCount = static_cast<std::int64_t>(counted.get());
  } else if (text) {
    description.characterCount = static_cast<std::int64_t>(text::characterCount(*text));
  }
  return description;
}

}  // namespace

ClipboardIngestionOutcome ClipboardIngestionService::ingest(const ClipboardCaptureEvent& event) {
  ClipboardCaptureEvent copy = event;
  return ingest(std::move(copy));
}

ClipboardIngestionOutcome ClipboardIngestionService::ingest(ClipboardCaptureEvent&& event) {
  ClipboardSnapshot& snapshot = event.snapshot;
  std::vector<PrivacyRule> rules;
  {
    MutexLock lock(mutex_);
    // Copied so that classify() runs without the lock and a rule update need not wait for it.
    rules = privacyRules_;
  }
  // A big capture is described while it is classified: both read all of it.
  std::future<ContentDescription> described;
  if (event.byteSize >= sideBySideFrom) {
    // The task refers to the snapshot's representations, so they must stay unchanged until get()
    // returns. On an early return or an exception the future's destructor waits for the task
    // first.
    described = std::async(std::launch::async,
                           [&representations = snapshot.representations] { return describe(representations); });
  }
  const PrivacyClassification classification = classifier_->classify(snapshot.representations, snapshot.source, rules);

  std::optional<double> defaultTTL;
  Date start = snapshot.capturedAt;
  ClockBehind tellClockBehind;
  double behind = 0;
  {
    // Rules and default expiry as they are once classification returned.
    MutexLock lock(mutex_);
    rules = privacyRules_;
    defaultTTL = defaultTTL_;
    start = snapshot.capturedAt + clockShift_;
    if (lifetimeFloor_ && start < *lifetimeFloor_) {
      // Measured from the capture time, so the new shift replaces the old one and does not add to
      // it. With the floor at 1000, a capture at 900 and no shift, this gives 100 and the clip
      // starts at 1000; the next capture at 905 then starts at 1005 and raises no notice.
      behind = *lifetimeFloor_ - snapshot.capturedAt;
      clockShift_ = behind;
      start = *lifetimeFloor_;
      tellClockBehind = clockBehind_;
    }
  }
  // Called with the lock released, so the handler can use the service's setters without blocking
  // on this call.
  if (tellClockBehind) tellClockBehind(snapshot.capturedAt, behind);
  const auto category = dominantCategory(classification.matches, rules);
  if (classification.effectiveAction == RetentionAction::never)
    return ClipboardIngestionOutcome::ignoredByPrivacy(category);

  ContentDescription description = described.valid() ? described.get() : describe(snapshot.representations);
  Clip clip;
  clip.uuid = Uuid::random();
  clip.createdAt = start;
  clip.modifiedAt = start;
  clip.sourceBundleID = snapshot.source.bundleID;
  clip.sourceAppName = snapshot.source.appName;
  clip.kind = description.kind;
  clip.category = category;
  clip.previewText = std::move(description.previewText);
  clip.characterCount = description.characterCount;
  clip.fullText = std::move(description.fullText);
  clip.byteSize = event.byteSize;
  clip.contentHash = event.contentHash;
  clip.isMasked = classification.effectiveAction == RetentionAction::storeMasked;
  clip.syncExcluded = !classification.syncAllowed;

  // The text is taken out while the lifetime and admission hooks look at the clip, and put back
  // before the save, so neither gets it through fullText.
  std::optional<std::string> text = std::exchange(clip.fullText, std::nullopt);
  // A lifetime from the classification outranks the lifetime hook; the default one applies only
  // when neither is there.
  if (classification.ttl || !lifetime_) {
    const std::optional<double> ttl = classification.ttl ? classification.ttl : defaultTTL;
    if (ttl) {
      // A NaN or negative lifetime becomes 0, which makes the clip expire at its start.
      const double seconds = std::isnan(*ttl) || *ttl < 0 ? 0 : *ttl;
      clip.expiresAt = start + seconds;
      clip.ttlSource = classification.matches.empty() ? TTLSource::global : TTLSource::category;
    }
  } else {
    const RetentionDecision decision = lifetime_(clip, start);
    clip.expiresAt = decision.expiresAt;
    clip.ttlSource = decision.source;
  }
  // Runs after expiry and masking are set, so the hook sees them. It can refuse the clip or add
  // masking, but a mask set by the classification stays whatever it answers.
  if (admission_) {
    const RetentionAction admitted = admission_(clip);
    if (admitted == RetentionAction::never) return ClipboardIngestionOutcome::declinedByAdmission();
    if (admitted == RetentionAction::storeMasked) clip.isMasked = true;
  }
  clip.fullText = std::move(text);
  // The bytes are lent to the save, not copied: a capture can be tens of
  // megabytes.
  ClipPayload payload{std::move(clip), std::move(snapshot.representations)};
  try {
    ClipboardIngestionOutcome outcome = ClipboardIngestionOutcome::stored(store_->saveReleasingBytes(payload));
    // Raised only after the save succeeded, so an ignored, declined or failed capture does not
    // move the floor.
    raiseLifetimeFloor(start);
    return outcome;
  } catch (...) {
    // Hands the representations back to the caller's event before the payload is destroyed.
    snapshot.representations = std::move(payload.representations);
    throw;
  }
}

}  // namespace pellary
