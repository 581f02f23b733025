#include "app/runtime/tabrel_runtime_retention_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/runtime/tabrel_runtime_settings.h"

namespace pellary::app {
namespace {

// The store as the controller sees it: only the rules table matters.
class RulesStore final : public ClipStore, public TabrelRetentionInventory, public TabrelRetentionDeletionApplying {
 public:
  Clip save(const ClipPayload&) override { throw std::logic_error("unused"); }
  std::optional<ClipPayload> clip(const Uuid&) override { throw std::logic_error("unused"); }
  std::optional<ClipPayload> clip(const std::string&) override { throw std::logic_error("unused"); }
  void update(const Clip&) override { throw std::logic_error("unused"); }
  void deleteClip(const Uuid&, bool) override { throw std::logic_error("unused"); }
  std::vector<Uuid> deleteAll(const std::string&, bool) override { throw std::logic_error("unused"); }
  std::vector<Clip> recent(std::int64_t) override { throw std::logic_error("unused"); }
  Subscription observeRecent(std::int64_t, ClipListHandler, StreamCompletionHandler) override {
    throw std::logic_error("unused");
  }
  std::vector<RetentionRule> retentionRules() override { return rules; }
  void replaceRetentionRules(const std::vector<RetentionRule>& newRules) override {
    if (failRulesWrite) throw std::runtime_error("disk full");
    rules = newRules;
  }
  std::vector<Clip> clipsForRetention() override { return {}; }
  TabrelRetentionDeletionReceipt applyRetentionDeletions(const std::vector<TabrelRetentionDeletion>&, Date) override {
    return {};
  }

  std::vector<RetentionRule> rules;
  bool failRulesWrite = false;
};

struct EngineCall {
  std::string operation;
  TabrelRetentionConfiguration configuration;
  std::vector<RetentionRule> rules;
  Date now;
};

// Records reaps and previews; decisions are the real engine's.
class RecordingEngine final : public RetentionEngine {
 public:
  RecordingEngine(TabrelRetentionConfiguration configuration, std::shared_ptr<RulesStore> store,
                  std::vector<EngineCall>& calls, const RetentionPreview& preview, bool& failReaps)
      : configuration_(configuration),
        real_(store, store, configuration),
        calls_(calls),
        preview_(preview),
        failReaps_(failReaps) {}
  RetentionDecision decision(const RetentionContext& context, Date now) override {
    return real_.decision(context, now);
  }
  RetentionPreview preview(const std::vector<RetentionRule>& rules, Date now) override {
    calls_.push_back({"preview", configuration_, rules, now});
    return preview_;
  }
  ReaperResult reap(const std::vector<RetentionRule>& rules, Date now) override {
    calls_.push_back({"reap", configuration_, rules, now});
    if (failReaps_) throw std::runtime_error("database locked");
    return {};
  }

 private:
  TabrelRetentionConfiguration configuration_;
  TabrelRetentionEngine real_;
  std::vector<EngineCall>& calls_;
  const RetentionPreview& preview_;
  bool& failReaps_;
};

constexpr Date at(double seconds) {
  return Date::fromSecondsSince1970(seconds);
}

SettingsSnapshot defaults() {
  return SettingsSnapshot::defaultSnapshot();
}

class RetentionControllerTest : public ::testing::Test {
 protected:
  std::unique_ptr<TabrelRuntimeRetentionController> makeController(const TabrelSettingsState& settings,
                                                                   const std::vector<PrivacyRule>& privacy) {
    return std::make_unique<TabrelRuntimeRetentionController>(
        store,
        [this](const TabrelRetentionConfiguration& configuration) {
          return std::make_shared<RecordingEngine>(configuration, store, calls, previewToReturn, failReaps);
        },
        settings, privacy, [this] { return clock; });
  }
  std::vector<std::string> operations() const {
    std::vector<std::string> out;
    for (const auto& call : calls) out.push_back(call.operation);
    return out;
  }

  std::shared_ptr<RulesStore> store = std::make_shared<RulesStore>();
  std::vector<EngineCall> calls;
  RetentionPreview previewToReturn;
  bool failReaps = false;
  Date clock = at(1'000'000);
};

RetentionRule rule(RetentionScope scope, std::optional<std::string> key, RetentionAction action,
                   std::optional<double> ttl, std::optional<std::int64_t> maxCount = {}, bool sync = true) {
  return RetentionRule{
      .id = std::nullopt, .scope = scope, .key = key, .action = action, .ttl = ttl, .maxCount = maxCount, .sync = sync};
}

TEST(RetentionRulesTest, DefaultSettingsGiveTheEightRulesThenOneCategoryRulePerPrivacyLifetime) {
  const SettingsSnapshot settings = defaults();
  const auto rules = TabrelRuntimeRetentionController::retentionRules(settings.tabrel, privacyRules(settings.privacy));

  using A = RetentionAction;
  using S = RetentionScope;
  // A kind with no lifetime of its own takes the default one.
  const std::vector<RetentionRule> expectedSettingsRules{
      rule(S::global, std::nullopt, A::store, 7'776'000), rule(S::kind, "text", A::store, 7'776'000),
      rule(S::kind, "richtext", A::store, 7'776'000),     rule(S::kind, "url", A::store, 7'776'000),
      rule(S::kind, "image", A::store, 2'592'000),        rule(S::kind, "file", A::store, 604'800),
      rule(S::kind, "color", A::store, 7'776'000),        rule(S::kind, "code", A::store, 7'776'000),
  };
  ASSERT_EQ(rules.size(), expectedSettingsRules.size() + 12);
  EXPECT_EQ(std::vector<RetentionRule>(rules.begin(), rules.begin() + 8), expectedSettingsRules);
  std::size_t index = 8;
  for (PrivacyCategory category : allCases<PrivacyCategory>()) {
    EXPECT_EQ(rules[index++], rule(S::category, std::string(rawValue(category)), A::store, 7'776'000, {}, true));
  }
  EXPECT_EQ(TabrelRuntimeRetentionController::maximumStorageBytes(settings.tabrel.maximumStorageGigabytes),
            1'000'000'000);
}

TEST(RetentionRulesTest, OnlyPrivacyRulesWithALifetimeBecomeCategoryRules) {
  PrivacySettingsState privacy = defaults().privacy;
  privacy.apply(PrivacyPreset::balanced);
  const auto rules = TabrelRuntimeRetentionController::retentionRules(TabrelSettingsState{}, privacyRules(privacy));

  std::vector<RetentionRule> categoryRules;
  for (const auto& r : rules) {
    if (r.scope == RetentionScope::category) categoryRules.push_back(r);
  }
  using A = RetentionAction;
  using S = RetentionScope;
  EXPECT_EQ(categoryRules, (std::vector<RetentionRule>{
                               rule(S::category, "api_key", A::storeMasked, 3'600, {}, false),
                               rule(S::category, "jwt", A::storeMasked, 3'600, {}, false),
                               rule(S::category, "high_entropy", A::storeMasked, 3'600, {}, false),
                               rule(S::category, "bsn", A::storeMasked, 604'800, {}, false),
                               rule(S::category, "iban", A::storeMasked, 2'592'000, {}, true),
                           }));
}

TEST(RetentionRulesTest, KindAndApplicationSettingsBecomeRulesInListOrder) {
  TabrelSettingsState settings;
  settings.maximumEntries = 500;
  settings.defaultDuration = TabrelDuration::never;
  settings.kindRules = {
      {.kind = SettingsClipKind::richText, .isStored = false, .maximumCount = 7, .duration = TabrelDuration::oneDay},
      {.kind = SettingsClipKind::code, .isStored = true, .maximumCount = {}, .duration = TabrelDuration::oneYear},
  };
  settings.appRules = {
      {.bundleIdentifier = "org.example.Vault",
       .appName = "Vault",
       .action = PrivacyStorageAction::never,
       .duration = TabrelDuration::oneHour},
      {.bundleIdentifier = "org.example.Chat",
       .appName = "Chat",
       .action = PrivacyStorageAction::storeMasked,
       .duration = TabrelDuration::oneWeek},
  };
  using A = RetentionAction;
  using S = RetentionScope;
  EXPECT_EQ(TabrelRuntimeRetentionController::retentionRules(settings, {}),
            (std::vector<RetentionRule>{
                rule(S::global, std::nullopt, A::store, std::nullopt, 500),
                rule(S::kind, "richtext", A::never, std::nullopt, 7),
                rule(S::kind, "code", A::store, 31'536'000),
                rule(S::app, "org.example.Vault", A::never, std::nullopt),
                rule(S::app, "org.example.Chat", A::storeMasked, 604'800),
            }));
}

TEST(RetentionRulesTest, StorageLimitInDecimalGigabytes) {
  using Controller = TabrelRuntimeRetentionController;
  constexpr auto largest = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(Controller::maximumStorageBytes(std::nullopt), std::nullopt);
  EXPECT_EQ(Controller::maximumStorageBytes(-1.0), 0);
  EXPECT_EQ(Controller::maximumStorageBytes(std::nan("")), 0);
  EXPECT_EQ(Controller::maximumStorageBytes(0.0), 0);
  EXPECT_EQ(Controller::maximumStorageBytes(0.5), 500'000'000);
  EXPECT_EQ(Controller::maximumStorageBytes(1.5e-9), 1);
  EXPECT_EQ(Controller::maximumStorageBytes(1e10), largest);
  EXPECT_EQ(Controller::maximumStorageBytes(std::numeric_limits<double>::infinity()), largest);
}

TEST_F(RetentionControllerTest, AutomaticReapsRunAtMostOnceAMinute) {
  auto controller = makeController(defaults().tabrel, {});
  controller->automaticReap(at(1'000));
  controller->automaticReap(at(1'059));
  EXPECT_EQ(operations(), std::vector<std::string>{"reap"});
  controller->automaticReap(at(1'060));
  EXPECT_EQ(operations(), (std::vector<std::string>{"reap", "reap"}));
  controller->automaticReap(at(1'000));  // a clock that went back
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].now, at(1'060));
  EXPECT_EQ(controller->lastAutomaticReap(), at(1'060));
}

TEST_F(RetentionControllerTest, AFailedReapLeavesTheStampSoTheNextCaptureTriesAgain) {
  auto controller = makeController(defaults().tabrel, {});
  controller->automaticReap(at(1'000));
  failReaps = true;
  EXPECT_THROW(controller->automaticReap(at(1'070)), std::runtime_error);
  EXPECT_EQ(controller->lastAutomaticReap(), at(1'000));
  failReaps = false;
  controller->automaticReap(at(1'071));
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(controller->lastAutomaticReap(), at(1'071));
}

TEST_F(RetentionControllerTest, ApplyWritesTheRulesAndReapsOnlyWhenAsked) {
  const SettingsSnapshot settings = defaults();
  const auto privacy = privacyRules(settings.privacy);
  auto controller = makeController(TabrelSettingsState{}, {});

  controller->apply(settings.tabrel, privacy, false);
  const auto expected = TabrelRuntimeRetentionController::retentionRules(settings.tabrel, privacy);
  EXPECT_EQ(store->rules, expected);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(controller->lastAutomaticReap(), std::nullopt);

  clock = at(2'000);
  controller->apply(settings.tabrel, privacy, true);
  ASSERT_EQ(operations(), std::vector<std::string>{"reap"});
  EXPECT_EQ(calls[0].rules, expected);
  EXPECT_EQ(calls[0].configuration,
            (TabrelRetentionConfiguration{.maximumStorageBytes = 1'000'000'000, .tombstoneLifetime = 7'776'000}));
  EXPECT_EQ(controller->lastAutomaticReap(), at(2'000));
  controller->automaticReap(at(2'059));
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(RetentionControllerTest, AFailedRulesWriteStillKeepsTheNewSettingsForLaterReaps) {
  auto controller = makeController(TabrelSettingsState{}, {});
  TabrelSettingsState changed;
  changed.maximumEntries = 3;
  changed.maximumStorageGigabytes = 0.25;
  store->failRulesWrite = true;
  EXPECT_THROW(controller->apply(changed, {}, true), std::runtime_error);
  EXPECT_TRUE(calls.empty());

  controller->automaticReap(at(5'000));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rules, TabrelRuntimeRetentionController::retentionRules(changed, {}));
  EXPECT_EQ(calls[0].configuration.maximumStorageBytes, 250'000'000);
}

TEST_F(RetentionControllerTest, PreviewDescribesEachRemovalAndChangesNothing) {
  Clip named;
  named.uuid = Uuid::random();
  named.previewText = "shopping list";
  named.byteSize = 40;
  Clip untitled;
  untitled.uuid = Uuid::random();
  untitled.byteSize = -5;
  Clip large;
  large.uuid = Uuid::random();
  large.previewText = "Image";
  large.byteSize = 1'000;
  previewToReturn = RetentionPreview{.totalCount = 9,
                                     .candidates = {{named, RetentionRemovalReason::expired},
                                                    {untitled, RetentionRemovalReason::countLimit},
                                                    {large, RetentionRemovalReason::storageLimit}}};
  auto controller = makeController(defaults().tabrel, {});
  TabrelSettingsState proposed;
  proposed.maximumStorageGigabytes = 2.0;

  const RetentionPreviewResult result = controller->preview(proposed, {});
  EXPECT_EQ(result, (RetentionPreviewResult{
                        .totalEntryCount = 9,
                        .removals = {{named.uuid, "shopping list", "Expired", 40},
                                     {untitled.uuid, "Untitled", "Over the entry limit", 0},
                                     {large.uuid, "Image", "Over the storage limit", 1'000}},
                        .reclaimedBytes = 1'040,
                    }));
  ASSERT_EQ(operations(), std::vector<std::string>{"preview"});
  EXPECT_EQ(calls[0].configuration.maximumStorageBytes, 2'000'000'000);
  EXPECT_TRUE(store->rules.empty());
  EXPECT_EQ(controller->lastAutomaticReap(), std::nullopt);
  // The controller still reaps under its own settings.
  controller->automaticReap(at(3'000));
  EXPECT_EQ(calls[1].configuration.maximumStorageBytes, 1'000'000'000);
}

TEST_F(RetentionControllerTest, CaptureActionFollowsKindAndApplicationRulesWhateverTheCategory) {
  TabrelSettingsState settings = defaults().tabrel;
  settings.kindRules[0].isStored = false;  // text
  settings.appRules = {{.bundleIdentifier = "org.example.Chat",
                        .appName = "Chat",
                        .action = PrivacyStorageAction::storeMasked,
                        .duration = TabrelDuration::oneDay}};
  PrivacySettingsState privacy = defaults().privacy;
  auto controller = makeController(settings, privacyRules(privacy));

  Clip text;
  text.kind = ClipKind::text;
  text.category = PrivacyCategory::email;  // stored under the privacy rules, yet text is never stored
  EXPECT_EQ(controller->captureAction(text), RetentionAction::never);
  Clip link;
  link.kind = ClipKind::url;
  EXPECT_EQ(controller->captureAction(link), RetentionAction::store);
  link.sourceBundleID = "org.example.Chat";
  EXPECT_EQ(controller->captureAction(link), RetentionAction::storeMasked);
}

}  // namespace
}  // namespace pellary::app
