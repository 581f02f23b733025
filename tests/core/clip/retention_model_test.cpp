/*
 * Checks the JSON form of retention rules, whose optional fields are left out when absent while
 * scope, action and sync carry the rule, and the raw values of the removal reasons.
 */
#include "core/clip/retention_model.h"

#include <gtest/gtest.h>

namespace pellary {
namespace {

TEST(RetentionRuleJson, OmitsAbsentFieldsAndRejectsUnknownScopes) {
  RetentionRule global;
  global.scope = RetentionScope::global;
  global.action = RetentionAction::store;
  global.maxCount = 500;
  global.sync = true;
  const Json j = toJson(global);
  EXPECT_EQ(j, (Json{{"scope", "global"}, {"action", "store"}, {"maxCount", 500}, {"sync", true}}));
  EXPECT_EQ(fromJson<RetentionRule>(j), global);

  // An explicit null for ttl reads the same as a key that is missing, as id, key and maxCount are
  // here.
  const RetentionRule bare =
      fromJson<RetentionRule>(parseJson(R"({"scope":"kind","action":"never","sync":false,"ttl":null})"));
  EXPECT_FALSE(bare.id || bare.key || bare.ttl || bare.maxCount);
  EXPECT_EQ(bare.action, RetentionAction::never);

  // With every field set, the round trip must also keep the fraction in 3600.5.
  RetentionRule full{3, RetentionScope::category, "api_key", RetentionAction::storeMasked, 3600.5, 10, false};
  EXPECT_EQ(fromJson<RetentionRule>(toJson(full)), full);
  EXPECT_THROW(fromJson<RetentionRule>(parseJson(R"({"scope":"device","action":"store","sync":true})")),
               JsonDecodingError);
  // The missing sync is an error, not a default.
  EXPECT_THROW(fromJson<RetentionRule>(parseJson(R"({"scope":"global","action":"store"})")), JsonDecodingError);
}

TEST(RetentionRemovalReason, RawValues) {
  // These raw values are camel case, unlike the snake case of "api_key" above.
  EXPECT_EQ(rawValue(RetentionRemovalReason::countLimit), "countLimit");
  EXPECT_EQ(toJson(RetentionRemovalReason::storageLimit), "storageLimit");
  EXPECT_EQ(allCases<RetentionRemovalReason>().size(), 3u);
}

}  // namespace
}  // namespace pellary
