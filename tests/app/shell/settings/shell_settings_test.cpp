/*
 * Checks the conversions between the settings the user edits, the values the rest of the app works
 * with and the figures shown back to the user. Most tests build a settings or statistics value in
 * memory, change the fields that matter and compare the converted result with one written out in
 * full. They share no state and can run in any order. The choice of verification words takes its
 * random source as a parameter, so it is checked once with a fixed source for exact results and
 * once with the system's for general properties.
 */
#include "app/shell/settings/shell_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/runtime/tabrel_runtime_settings.h"
#include "app/shell/launch/pellary_app_delegate.h"
#include "core/settings/settings_enums.h"

namespace pellary::app {
namespace {

TEST(ShellSettingsTest, DurationsBecomeSecondsAndNeverHasNone) {
  // Months and years are fixed lengths: 30 days of 86,400 seconds make 2,592,000, three months are
  // 90 days and a year is 365. `never` gives no value, which is not the same as a lifetime of
  // zero.
  const struct {
    TabrelDuration duration;
    std::optional<double> seconds;
  } rows[] = {
      {TabrelDuration::oneHour, 3'600},         {TabrelDuration::oneDay, 86'400},
      {TabrelDuration::oneWeek, 604'800},       {TabrelDuration::oneMonth, 2'592'000},
      {TabrelDuration::threeMonths, 7'776'000}, {TabrelDuration::oneYear, 31'536'000},
      {TabrelDuration::never, std::nullopt},
  };
  for (const auto& row : rows) {
    TabrelSettingsState tabrel = SettingsSnapshot::defaultSnapshot().tabrel;
    tabrel.defaultDuration = row.duration;
    EXPECT_EQ(defaultExpiry(tabrel), row.seconds) << rawValue(row.duration);
  }
}

TEST(ShellSettingsTest, PrivacyRulesFollowTheSettingsInOrder) {
  PrivacySettingsState privacy;
  // The rules reach "no lifetime" in two ways: apiKey through its action, although it says one
  // day, and iban through its duration, although it is stored.
  privacy.categoryRules = {
      {PrivacyCategorySettingID::email, PrivacyStorageAction::store, TabrelDuration::oneWeek, true},
      {PrivacyCategorySettingID::apiKey, PrivacyStorageAction::never, TabrelDuration::oneDay, false},
      {PrivacyCategorySettingID::iban, PrivacyStorageAction::storeMasked, TabrelDuration::never, false},
  };
  const std::vector<PrivacyRule> expected = {
      {PrivacyCategory::email, RetentionAction::store, 604'800, true},
      // A never rule has no lifetime, whatever its duration says.
      {PrivacyCategory::apiKey, RetentionAction::never, std::nullopt, false},
      {PrivacyCategory::iban, RetentionAction::storeMasked, std::nullopt, false},
  };
  EXPECT_EQ(privacyRules(privacy), expected);
}

TEST(ShellSettingsTest, EveryCategorySettingHasACategory) {
  PrivacySettingsState privacy;
  // Takes in every enumerator, so a new category is tested without an edit here, but the count of
  // 12 below then has to change.
  for (PrivacyCategorySettingID id : allCases<PrivacyCategorySettingID>()) {
    privacy.categoryRules.push_back({id, PrivacyStorageAction::store, TabrelDuration::oneDay, false});
  }
  const std::vector<PrivacyRule> rules = privacyRules(privacy);
  ASSERT_EQ(rules.size(), 12u);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    // The two sides are different enum types, so they are compared by raw value; equal positions
    // also show that the order is kept.
    EXPECT_EQ(rawValue(rules[i].category), rawValue(privacy.categoryRules[i].category));
  }
}

// The shortcut is found by its id "search", so "older" is passed over even when it comes first. An
// empty label counts as missing, and of two matches the first wins.
TEST(ShellSettingsTest, SearchPanelLabelFallsBackWhenTheSearchShortcutIsMissingOrEmpty) {
  const struct {
    const char* name;
    std::vector<ShortcutSetting> shortcuts;
    const char* label;
  } rows[] = {
      {"set", {{"older", "Older", "⌃⌥Space", {}}, {"search", "Search", "⌃⇧K", {}}}, "⌃⇧K"},
      {"empty", {{"search", "Search", "", {}}}, "⇧⌥Space"},
      {"missing", {{"older", "Older", "⌃⌥Space", {}}}, "⇧⌥Space"},
      {"first of two", {{"search", "Search", "⌘K", {}}, {"search", "Search", "⌘J", {}}}, "⌘K"},
  };
  for (const auto& row : rows) {
    SettingsSnapshot snapshot = SettingsSnapshot::defaultSnapshot();
    snapshot.general.rowHeight = SearchRowHeight::spacious;
    snapshot.shortcuts = row.shortcuts;
    const ui::TabrelSearchPresentation presentation = searchPresentation(snapshot);
    EXPECT_EQ(presentation.searchShortcut, QString::fromUtf8(row.label)) << row.name;
    EXPECT_EQ(presentation.rowHeight, SearchRowHeight::spacious) << row.name;
  }
}

TEST(ShellSettingsTest, SnippetSeedKeepsOrderNumbersFromZeroAndDropsEmptyFolders) {
  SettingsSnapshot snapshot = SettingsSnapshot::defaultSnapshot();
  const Uuid a = Uuid::random();
  const Uuid b = Uuid::random();
  // An empty folder name turns into no folder at all, while "Work" is kept; the last number in
  // each expected snippet is its position in the list.
  snapshot.snippets = {{a, "Sign-off", "Regards", ""}, {b, "Address", "Main Street 1", "Work"}};
  const std::vector<Snippet> seed = snippetSeed(snapshot);
  ASSERT_EQ(seed.size(), 2u);
  EXPECT_EQ(seed[0], (Snippet{a, "Sign-off", "Regards", std::nullopt, 0}));
  EXPECT_EQ(seed[1], (Snippet{b, "Address", "Main Street 1", "Work", 1}));
  EXPECT_TRUE(snippetSeed(SettingsSnapshot::defaultSnapshot()).empty());
}

TEST(ShellSettingsTest, UsageCarriesEveryKindButSnippets) {
  TabrelStoreStatistics statistics;
  statistics.entryCount = 4;
  statistics.totalContentBytes = 1'000;
  // Snippets drop out of the split by kind but stay in the total: the kinds shown add up to 300
  // while totalBytes remains 1,000. An image count of 0 keeps its row.
  statistics.contentBytesByKind = {
      {ClipKind::text, 100}, {ClipKind::richText, 200}, {ClipKind::image, 0}, {ClipKind::snippet, 700}};
  statistics.sourceApplications = {{"org.gnome.TextEditor", "Text Editor"}, {"firefox", "Firefox"}};

  const TabrelUsagePresentation usage = usagePresentation(statistics);
  EXPECT_EQ(usage.entryCount, 4);
  EXPECT_EQ(usage.totalBytes, 1'000);
  const std::map<SettingsClipKind, std::int64_t> expected = {
      {SettingsClipKind::text, 100}, {SettingsClipKind::richText, 200}, {SettingsClipKind::image, 0}};
  EXPECT_EQ(usage.bytesByKind, expected);

  // Statistics carry no retention choice, so a source starts with `store` and the duration passed
  // in.
  const auto sources = sourceApplicationSettings(statistics, TabrelDuration::oneMonth);
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0], (SourceAppRetentionSetting{"org.gnome.TextEditor", "Text Editor", PrivacyStorageAction::store,
                                                   TabrelDuration::oneMonth}));
  EXPECT_EQ(sources[1].bundleIdentifier, "firefox");
}

TEST(ShellSettingsTest, VerificationIndicesAreAtMostThreeDistinctAndAscending) {
  // The highest draw each time: the last place is swapped forward three
  // times, carrying 23, then 0, then 1 into the first three places.
  const BoundedRandom highest = [](std::uint64_t bound) { return bound - 1; };
  // An empty list must return before any draw: `highest` with a bound of 0 would wrap round to the
  // largest 64-bit number.
  EXPECT_TRUE(verificationIndices(0, highest).empty());
  EXPECT_EQ(verificationIndices(1, highest), (std::vector<std::size_t>{0}));
  EXPECT_EQ(verificationIndices(3, highest), (std::vector<std::size_t>{0, 1, 2}));
  // The draws are 23 of 24, 22 of 23 and 21 of 22, each counted from the place being filled, so
  // each lands on place 23. That yields 23, 0, 1, sorted to 0, 1, 23.
  EXPECT_EQ(verificationIndices(24, highest), (std::vector<std::size_t>{0, 1, 23}));

  const BoundedRandom system = systemBoundedRandom();
  // With even draws a given word is missed by one round with chance 21/24 and by all 200 with
  // about 3 in a trillion, so the bound below leaves ample room.
  std::set<std::size_t> seen;
  for (int round = 0; round < 200; ++round) {
    const std::vector<std::size_t> indices = verificationIndices(24, system);
    // Stops the test here if the size is wrong, since the next lines index up to 2.
    ASSERT_EQ(indices.size(), 3u);
    EXPECT_TRUE(indices[0] < indices[1] && indices[1] < indices[2]);
    EXPECT_LT(indices[2], 24u);
    seen.insert(indices.begin(), indices.end());
  }
  // 200 draws of three reach nearly every word.
  EXPECT_GT(seen.size(), 20u);
}

}  // namespace
}  // namespace pellary::app
