/*
 * Pins down the stored form of privacy categories, matches and rules, then the two ready-made rule
 * tables and the step that reduces a rule list to one rule per category. Values go through toJson
 * and fromJson, so a change to a key or raw value fails here before it makes stored data
 * unreadable. The order of allCases links the tests: the first fixes its size and both ends, and
 * the balanced table must then follow it index by index.
 */
#include "core/clip/privacy_model.h"

#include <gtest/gtest.h>

namespace pellary {
namespace {

TEST(PrivacyCategory, RawValuesAndOrder) {
  EXPECT_EQ(fromRawValue<PrivacyCategory>("password_manager"), PrivacyCategory::passwordManager);
  // Matching is exact: other capitals, empty text and the enumerator's C++ spelling give no value.
  for (const char* bad : {"Password_Manager", "", "passwordManager"}) {
    EXPECT_FALSE(fromRawValue<PrivacyCategory>(bad).has_value()) << bad;
  }
  const auto all = allCases<PrivacyCategory>();
  // Stops the test here on a wrong size, since front() and back() need a non-empty list.
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all.front(), PrivacyCategory::privateKey);
  EXPECT_EQ(all.back(), PrivacyCategory::passwordManager);
}

TEST(PrivacyMatch, TheRangeIsNeverStored) {
  const PrivacyMatch withRange{PrivacyCategory::email, CharacterRange{2, 9}, 0.9};
  const Json j = toJson(withRange);
  EXPECT_EQ(j, (Json{{"category", "email"}, {"confidence", 0.9}}));
  // The range 2 to 9 is lost on the way through JSON, so the match read back equals the one built
  // without a range, not the one that was written.
  EXPECT_NE(fromJson<PrivacyMatch>(j), withRange);
  const PrivacyMatch withoutRange{PrivacyCategory::email, std::nullopt, 0.9};
  EXPECT_EQ(fromJson<PrivacyMatch>(j), withoutRange);
  Json withRangeKey = j;
  // A range key already present in the JSON is ignored and is no decoding error.
  withRangeKey["range"] = Json::array({1, 2});
  EXPECT_EQ(fromJson<PrivacyMatch>(withRangeKey), withoutRange);
  // 0.0 and -0.0 compare equal as doubles although their bits differ, so a hash over the raw bits
  // would separate the two.
  EXPECT_EQ(std::hash<PrivacyMatch>{}({PrivacyCategory::jwt, std::nullopt, 0.0}),
            std::hash<PrivacyMatch>{}({PrivacyCategory::jwt, std::nullopt, -0.0}));
}

TEST(PrivacyRule, AnAbsentTtlIsOmittedAndReadBackAbsent) {
  const PrivacyRule rule{PrivacyCategory::email, RetentionAction::store, std::nullopt, true};
  // The key is left out altogether, not written as null.
  EXPECT_FALSE(toJson(rule).contains("ttl"));
  EXPECT_EQ(fromJson<PrivacyRule>(parseJson(R"({"category":"email","action":"store","sync":true})")), rule);
  const PrivacyRule masked{PrivacyCategory::apiKey, RetentionAction::storeMasked, 3600, false};
  EXPECT_EQ(toJson(masked)["action"], "store_masked");
  EXPECT_EQ(fromJson<PrivacyRule>(toJson(masked)), masked);
  // An unknown action is refused, with no fallback to a default one.
  EXPECT_THROW(fromJson<PrivacyRule>(parseJson(R"({"category":"email","action":"keep","sync":true})")),
               JsonDecodingError);
  // Unlike ttl, sync is required: leaving it out is an error and does not mean false.
  EXPECT_THROW(fromJson<PrivacyRule>(parseJson(R"({"category":"email","action":"store"})")), JsonDecodingError);
}

TEST(PrivacyRuleTables, BalancedTable) {
  const auto& rules = balancedPrivacyRules();
  ASSERT_EQ(rules.size(), 12u);
  const auto all = allCases<PrivacyCategory>();
  std::vector<PrivacyCategory> never;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    EXPECT_EQ(rules[i].category, all[i]);
    if (rules[i].action == RetentionAction::never) never.push_back(rules[i].category);
  }
  // The collected order matters too. These are the entries at indexes 0, 1, 2 and 11, which is why
  // the slice compared below runs from 3 up to, but not including, 11.
  EXPECT_EQ(never, (std::vector<PrivacyCategory>{PrivacyCategory::privateKey, PrivacyCategory::seedPhrase,
                                                 PrivacyCategory::creditCard, PrivacyCategory::passwordManager}));
  // Each masked row carries a ttl and each row kept as it is has none. Sync is off for the first
  // four rows and on from iban onwards.
  const std::vector<PrivacyRule> expectedMiddle{
      {PrivacyCategory::apiKey, RetentionAction::storeMasked, 3600, false},
      {PrivacyCategory::jwt, RetentionAction::storeMasked, 3600, false},
      {PrivacyCategory::highEntropy, RetentionAction::storeMasked, 3600, false},
      {PrivacyCategory::bsn, RetentionAction::storeMasked, 604800, false},
      {PrivacyCategory::iban, RetentionAction::storeMasked, 2592000, true},
      {PrivacyCategory::cryptoAddress, RetentionAction::store, std::nullopt, true},
      {PrivacyCategory::email, RetentionAction::store, std::nullopt, true},
      {PrivacyCategory::phone, RetentionAction::store, std::nullopt, true}};
  EXPECT_EQ(std::vector<PrivacyRule>(rules.begin() + 3, rules.begin() + 11), expectedMiddle);
}

TEST(PrivacyRuleTables, StoreEverythingTable) {
  const auto& rules = storeEverythingPrivacyRules();
  ASSERT_EQ(rules.size(), 12u);
  EXPECT_EQ(rules.front().category, PrivacyCategory::privateKey);
  EXPECT_EQ(rules.back().category, PrivacyCategory::passwordManager);
  for (const auto& rule : rules) {
    EXPECT_EQ(rule.action, RetentionAction::store);
    // An empty optional never equals a number, so this also proves that a ttl is set.
    EXPECT_EQ(rule.ttl, 7776000.0);
    EXPECT_TRUE(rule.sync);
  }
}

// The winner is taken whole, not mixed field by field. Action is compared first, then ttl, then
// sync: in the "ttl" case the rule with 60 beats the one without a ttl and brings its sync of true
// along, although the other rule had false.
TEST(PrivacyRuleIndex, ACategoryNamedTwiceTakesItsMostRestrictiveRule) {
  using C = PrivacyCategory;
  using A = RetentionAction;
  struct Case {
    const char* name;
    PrivacyRule first;
    PrivacyRule second;
    PrivacyRule expected;
  };
  const Case cases[] = {
      {"action",
       {C::email, A::store, 60, true},
       {C::email, A::never, std::nullopt, true},
       {C::email, A::never, std::nullopt, true}},
      {"ttl",
       {C::email, A::storeMasked, std::nullopt, false},
       {C::email, A::storeMasked, 60, true},
       {C::email, A::storeMasked, 60, true}},
      {"sync", {C::email, A::store, 60, false}, {C::email, A::store, 60, true}, {C::email, A::store, 60, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(privacyRulesByCategory({c.first, c.second}).at(C::email), c.expected);
    // The same pair in reverse order must give the same result, so a rule's place in the list does
    // not decide.
    EXPECT_EQ(privacyRulesByCategory({c.second, c.first}).at(C::email), c.expected);
  }
  EXPECT_GT(restrictiveness(A::never), restrictiveness(A::storeMasked));
  EXPECT_GT(restrictiveness(A::storeMasked), restrictiveness(A::store));
}

}  // namespace
}  // namespace pellary
