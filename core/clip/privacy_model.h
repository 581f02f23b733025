#pragma once

#include <map>
#include <optional>
#include <vector>

#include "core/clip/clip_enums.h"
#include "core/foundation/export.h"
#include "core/foundation/hash.h"
#include "core/foundation/json.h"

namespace pellary {

enum class PrivacyCategory {
  privateKey,
  seedPhrase,
  creditCard,
  apiKey,
  jwt,
  highEntropy,
  bsn,
  iban,
  cryptoAddress,
  email,
  phone,
  passwordManager,
};

template <>
struct EnumTraits<PrivacyCategory> {
  static constexpr std::array table{
      std::pair{PrivacyCategory::privateKey, std::string_view{"private_key"}},
      std::pair{PrivacyCategory::seedPhrase, std::string_view{"seed_phrase"}},
      std::pair{PrivacyCategory::creditCard, std::string_view{"credit_card"}},
      std::pair{PrivacyCategory::apiKey, std::string_view{"api_key"}},
      std::pair{PrivacyCategory::jwt, std::string_view{"jwt"}},
      std::pair{PrivacyCategory::highEntropy, std::string_view{"high_entropy"}},
      std::pair{PrivacyCategory::bsn, std::string_view{"bsn"}},
      std::pair{PrivacyCategory::iban, std::string_view{"iban"}},
      std::pair{PrivacyCategory::cryptoAddress, std::string_view{"crypto_address"}},
      std::pair{PrivacyCategory::email, std::string_view{"email"}},
      std::pair{PrivacyCategory::phone, std::string_view{"phone"}},
      std::pair{PrivacyCategory::passwordManager, std::string_view{"password_manager"}},
  };
};

// Character positions (start, end) in the classified text.
struct CharacterRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const CharacterRange&) const = default;
};

struct PrivacyMatch {
  PrivacyCategory category;
  std::optional<CharacterRange> range;
  double confidence = 0;

  bool operator==(const PrivacyMatch&) const = default;
};

struct PrivacyRule {
  PrivacyCategory category;
  RetentionAction action;
  std::optional<double> ttl;  // seconds; absent: no limit
  bool sync = false;

  bool operator==(const PrivacyRule&) const = default;
};

struct PrivacyClassification {
  std::vector<PrivacyMatch> matches;
  RetentionAction effectiveAction = RetentionAction::store;
  std::optional<double> ttl;
  bool syncAllowed = true;

  bool operator==(const PrivacyClassification&) const = default;
};

// The two built-in rule tables, twelve rows each in category order. The
// classifier publishes them as DefaultPrivacyClassifier::balancedRules() and
// storeEverythingRules().
PELLARY_CORE_EXPORT const std::vector<PrivacyRule>& balancedPrivacyRules();
PELLARY_CORE_EXPORT const std::vector<PrivacyRule>& storeEverythingPrivacyRules();

// How much an action withholds: never > storeMasked > store.
PELLARY_CORE_EXPORT int restrictiveness(RetentionAction action);

// True when `a` keeps less than `b`: a more restrictive action, then a
// shorter ttl (an absent one is unlimited), then sync refused.
bool isMoreRestrictive(const PrivacyRule& a, const PrivacyRule& b);

// The rules indexed by category. A list names each category once; should one
// name a category twice, the most restrictive of its rules counts, so that
// the classifier and ingestion read the same rule.
PELLARY_CORE_EXPORT std::map<PrivacyCategory, PrivacyRule> privacyRulesByCategory(
    const std::vector<PrivacyRule>& rules);

template <>
struct PELLARY_CORE_EXPORT JsonCodec<PrivacyMatch> {
  static Json encode(const PrivacyMatch& value, const JsonCoding& coding);
  static PrivacyMatch decode(const Json& value, const JsonCoding& coding);
};

template <>
struct PELLARY_CORE_EXPORT JsonCodec<PrivacyRule> {
  static Json encode(const PrivacyRule& value, const JsonCoding& coding);
  static PrivacyRule decode(const Json& value, const JsonCoding& coding);
};

}  // namespace pellary

template <>
struct std::hash<pellary::CharacterRange> {
  std::size_t operator()(const pellary::CharacterRange& r) const noexcept {
    return pellary::hashFields(r.start, r.end);
  }
};

template <>
struct std::hash<pellary::PrivacyMatch> {
  std::size_t operator()(const pellary::PrivacyMatch& m) const noexcept {
    return pellary::hashFields(m.category, m.range, pellary::hashDouble(m.confidence));
  }
};
