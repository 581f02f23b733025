/*
 * Supplies the two built-in rule tables, the ordering that says which of two rules keeps less, and
 * the JSON form of matches and rules. privacyRulesByCategory folds a rule list into a map and
 * settles duplicates with isMoreRestrictive, which compares the ranks from restrictiveness first.
 * Both tables are built on the first call and handed out by reference afterwards.
 */
#include "core/clip/privacy_model.h"

#include <limits>

namespace pellary {

const std::vector<PrivacyRule>& balancedPrivacyRules() {
  using C = PrivacyCategory;
  using A = RetentionAction;
  // Columns: category, action, ttl in seconds, sync. 3600 is an hour, 604800 seven days and
  // 2592000 thirty days.
  static const std::vector<PrivacyRule> rules{
      {C::privateKey, A::never, std::nullopt, false},
      {C::seedPhrase, A::never, std::nullopt, false},
      {C::creditCard, A::never, std::nullopt, false},
      {C::apiKey, A::storeMasked, 3600, false},
      {C::jwt, A::storeMasked, 3600, false},
      {C::highEntropy, A::storeMasked, 3600, false},
      {C::bsn, A::storeMasked, 604800, false},
      {C::iban, A::storeMasked, 2592000, true},
      {C::cryptoAddress, A::store, std::nullopt, true},
      {C::email, A::store, std::nullopt, true},
      {C::phone, A::store, std::nullopt, true},
      {C::passwordManager, A::never, std::nullopt, false},
  };
  return rules;
}

const std::vector<PrivacyRule>& storeEverythingPrivacyRules() {
  static const std::vector<PrivacyRule> rules = [] {
    std::vector<PrivacyRule> out;
    // The rows follow allCases, so this table has no category list of its own to maintain. 7776000
    // seconds is 90 days.
    for (auto category : allCases<PrivacyCategory>()) {
      out.push_back({category, RetentionAction::store, 7776000, true});
    }
    return out;
  }();
  return rules;
}

int restrictiveness(RetentionAction action) {
  switch (action) {
    case RetentionAction::store:
      return 0;
    case RetentionAction::storeMasked:
      return 1;
    case RetentionAction::never:
      return 2;
  }
  // Reached only by a value outside the enumerators; it ranks with never, the most withholding
  // action.
  return 2;
}

bool isMoreRestrictive(const PrivacyRule& a, const PrivacyRule& b) {
  if (restrictiveness(a.action) != restrictiveness(b.action)) {
    return restrictiveness(a.action) > restrictiveness(b.action);
  }
  // Infinity stands for an absent ttl: 3600 against none compares as shorter, and two absent ones
  // tie and fall through to sync.
  const double unlimited = std::numeric_limits<double>::infinity();
  const double ttlA = a.ttl.value_or(unlimited);
  const double ttlB = b.ttl.value_or(unlimited);
  if (ttlA != ttlB) return ttlA < ttlB;
  return !a.sync && b.sync;
}

std::map<PrivacyCategory, PrivacyRule> privacyRulesByCategory(const std::vector<PrivacyRule>& rules) {
  std::map<PrivacyCategory, PrivacyRule> index;
  for (const PrivacyRule& rule : rules) {
    // emplace leaves an existing entry alone and returns it, so found is the rule kept so far.
    // With two storeMasked rules for one category, ttl 2592000 and then 3600, the second replaces
    // the first; an equal rule does not.
    auto [found, inserted] = index.emplace(rule.category, rule);
    if (!inserted && isMoreRestrictive(rule, found->second)) found->second = rule;
  }
  return index;
}

Json JsonCodec<PrivacyMatch>::encode(const PrivacyMatch& m, const JsonCoding&) {
  // The range is not part of the stored form.
  return Json{{"category", rawString(m.category)}, {"confidence", m.confidence}};
}

PrivacyMatch JsonCodec<PrivacyMatch>::decode(const Json& j, const JsonCoding&) {
  using namespace json;
  object(j, "A privacy match");
  // The range comes back absent, so a match that had one is not equal to itself after a round
  // trip.
  return PrivacyMatch{get(j, "category", asEnum<PrivacyCategory>), std::nullopt, get(j, "confidence", asDouble)};
}

Json JsonCodec<PrivacyRule>::encode(const PrivacyRule& r, const JsonCoding&) {
  Json j = Json::object();
  j["category"] = rawString(r.category);
  j["action"] = rawString(r.action);
  if (r.ttl) j["ttl"] = *r.ttl;
  j["sync"] = r.sync;
  return j;
}

PrivacyRule JsonCodec<PrivacyRule>::decode(const Json& j, const JsonCoding&) {
  using namespace json;
  object(j, "A privacy rule");
  return PrivacyRule{get(j, "category", asEnum<PrivacyCategory>), get(j, "action", asEnum<RetentionAction>),
                     getOptional(j, "ttl", asDouble), get(j, "sync", asBool)};
}

}  // namespace pellary
