/*
 * Decides which privacy categories a clipboard read falls into and folds their rules into one
 * action, lifetime and sync flag. The overload for representations looks for marker types, picks
 * one text and hands it to the text overload, which consults the safe hashes, the source
 * application and then the detectors. Both end in evaluate, which works only on its arguments and
 * the balanced rules. The safe hashes are the one member that changes after construction, so they
 * alone need the mutex.
 */
#include "core/clip/privacy_classifier.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/clip/privacy_detectors.h"
#include "core/clip/protected_markers.h"
#include "core/clip/type_identifiers.h"
#include "core/foundation/digest.h"
#include "core/foundation/text.h"

namespace pellary {
namespace {

const PrivacyMatch passwordManagerMatch{PrivacyCategory::passwordManager, std::nullopt, 1.0};

}  // namespace

DefaultPrivacyClassifier::DefaultPrivacyClassifier(std::set<std::string> passwordManagerBundleIDs,
                                                   std::set<std::string> safeContentHashes)
    : passwordManagerBundleIDs_(std::move(passwordManagerBundleIDs)),
      safeContentHashes_(std::move(safeContentHashes)) {}

PrivacyClassification DefaultPrivacyClassifier::classify(std::string_view text, const ClipboardSource& source,
                                                         const std::vector<PrivacyRule>& rules) {
  bool anySafe = false;
  {
    // The lock is released before hashing, so a large text does not hold up markSafe on another
    // thread.
    MutexLock lock(mutex_);
    anySafe = !safeContentHashes_.empty();
  }
  // Hashed only when a text was marked safe: a capture can be tens of
  // megabytes, and nearly always none was.
  if (anySafe) {
    const std::string hash = contentHash(text);
    bool safe = false;
    {
      MutexLock lock(mutex_);
      safe = safeContentHashes_.contains(hash);
    }
    // A safe text skips the source application as well as the detectors. It cannot lift a marker
    // type, which the other overload settles before it looks at text.
    if (safe) return evaluate({}, rules);
  }

  std::vector<PrivacyMatch> matches;
  if (source.bundleID && passwordManagerBundleIDs_.contains(*source.bundleID)) matches.push_back(passwordManagerMatch);
  if (!text.empty()) {
    for (PrivacyMatch& match : detectPrivacyMatches(text)) {
      // One match per category is kept, the first found. The source application's match goes in
      // before the detectors run, so it wins over a detected one of the same category.
      const bool seen = std::any_of(matches.begin(), matches.end(),
                                    [&](const PrivacyMatch& kept) { return kept.category == match.category; });
      if (!seen) matches.push_back(std::move(match));
    }
  }
  return evaluate(std::move(matches), rules);
}

PrivacyClassification DefaultPrivacyClassifier::classify(const std::vector<ClipRepresentation>& representations,
                                                         const ClipboardSource& source,
                                                         const std::vector<PrivacyRule>& rules) {
  for (const ClipRepresentation& representation : representations) {
    // This pass covers the whole read before any text is examined, so a marker listed last still
    // decides.
    if (isProtectedMarkerType(representation.uti)) return evaluate({passwordManagerMatch}, rules);
  }
  const std::vector<std::string>& types = textTypes();
  const Bytes* invalidText = nullptr;
  for (const ClipRepresentation& representation : representations) {
    if (!representation.data || std::find(types.begin(), types.end(), representation.uti) == types.end()) continue;
    const auto& data = *representation.data;
    // Examined where it lies: a capture can be tens of megabytes.
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (text::isValidUtf8(text)) return classify(text, source, rules);
    // Kept in reserve rather than classified at once, since a later representation may hold valid
    // text.
    if (!invalidText) invalidText = &data;
  }
  // A stray invalid byte must not hide a secret from the rules: the text is
  // read with U+FFFD in its place.
  if (invalidText) {
    return classify(
        text::decodeUtf8Replacing({reinterpret_cast<const char*>(invalidText->data()), invalidText->size()}), source,
        rules);
  }
  // A read without text, such as an image, is still classified, because its source application
  // alone can match.
  return classify(std::string_view{}, source, rules);
}

void DefaultPrivacyClassifier::markSafe(std::string_view contentHash) {
  // Lookups compare exactly against the lower-case hex that contentHash produces, so an upper-case
  // hash would never be found.
  std::string lowered = text::lowercased(contentHash);
  MutexLock lock(mutex_);
  safeContentHashes_.insert(std::move(lowered));
}

const std::vector<PrivacyRule>& DefaultPrivacyClassifier::balancedRules() {
  return balancedPrivacyRules();
}

const std::vector<PrivacyRule>& DefaultPrivacyClassifier::storeEverythingRules() {
  return storeEverythingPrivacyRules();
}

std::string DefaultPrivacyClassifier::contentHash(std::string_view text) {
  return sha256Hex(text);
}

const std::vector<std::string>& DefaultPrivacyClassifier::textTypes() {
  static const std::vector<std::string> types{type_identifier::utf8PlainText, type_identifier::utf8PlainString,
                                              type_identifier::plainText, type_identifier::text};
  return types;
}

PrivacyClassification DefaultPrivacyClassifier::evaluate(std::vector<PrivacyMatch> matches,
                                                         const std::vector<PrivacyRule>& rules) {
  PrivacyClassification result;
  if (matches.empty()) return result;

  // An empty rule list means the balanced rules, not an absence of rules. A list that lacks a
  // matched category borrows the balanced rule for that category alone.
  const auto index = privacyRulesByCategory(rules.empty() ? balancedRules() : rules);
  auto ruleFor = [&](PrivacyCategory category) -> const PrivacyRule& {
    if (auto found = index.find(category); found != index.end()) return found->second;
    for (const PrivacyRule& rule : balancedRules()) {
      if (rule.category == category) return rule;
    }
    throw std::logic_error("the balanced rules lack a category");
  };

  // Starts from the most permissive result, and each match can only tighten it. Lifetimes of 600
  // and 60 give 60, a rule without a lifetime sets no limit, and a single rule that forbids sync
  // forbids it for the whole read.
  RetentionAction action = RetentionAction::store;
  std::optional<double> ttl;
  bool sync = true;
  for (const PrivacyMatch& match : matches) {
    const PrivacyRule& rule = ruleFor(match.category);
    if (restrictiveness(rule.action) > restrictiveness(action)) action = rule.action;
    if (rule.ttl && (!ttl || *rule.ttl < *ttl)) ttl = rule.ttl;
    sync = sync && rule.sync;
  }
  result.matches = std::move(matches);
  result.effectiveAction = action;
  // Nothing is kept under `never`, so a lifetime gathered from another match is dropped and sync
  // is refused even if every rule allowed it.
  result.ttl = action == RetentionAction::never ? std::nullopt : ttl;
  result.syncAllowed = sync && action != RetentionAction::never;
  return result;
}

}  // namespace pellary
