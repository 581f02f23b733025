#include "core/clip/privacy_model.h"

namespace pellary {

const std::vector<PrivacyRule>& balancedPrivacyRules() {
  using C = PrivacyCategory;
  using A = RetentionAction;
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
    for (auto category : allCases<PrivacyCategory>()) {
      out.push_back({category, RetentionAction::store, 7776000, true});
    }
    return out;
  }();
  return rules;
}

Json JsonCodec<PrivacyMatch>::encode(const PrivacyMatch& m, const JsonCoding&) {
  // The range is not part of the stored form.
  return Json{{"category", rawString(m.category)}, {"confidence", m.confidence}};
}

PrivacyMatch JsonCodec<PrivacyMatch>::decode(const Json& j, const JsonCoding&) {
  using namespace json;
  object(j, "A privacy match");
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
