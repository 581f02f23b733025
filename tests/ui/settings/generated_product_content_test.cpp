/*
 * Pins the generated constants, chiefly the shortcut catalogue kept as JSON text. The tests parse
 * that text and check its size, its entries and its agreement with the default shortcuts in the
 * settings, so regenerating it with other content means updating the numbers here.
 */
#include "ui/settings/generated_product_content.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/foundation/json.h"
#include "core/settings/settings_snapshot.h"

namespace pellary::ui {
namespace {

TEST(GeneratedProductContentTest, TheCatalogueHasTwentyThreeDistinctEntriesIn4306Bytes) {
  EXPECT_EQ(GeneratedProductContent::shortcutsJSON.size(), 4306u);
  const Json catalogue = Json::parse(GeneratedProductContent::shortcutsJSON);
  ASSERT_TRUE(catalogue.is_array());
  ASSERT_EQ(catalogue.size(), 23u);
  // A set drops duplicates, so 23 ids left from 23 entries means that no id occurs twice.
  std::set<std::string> ids;
  for (const Json& entry : catalogue) {
    ASSERT_TRUE(entry.is_object());
    ids.insert(entry.at("id").get<std::string>());
    EXPECT_TRUE(entry.at("keys").is_array());
    EXPECT_FALSE(entry.at("description").at("en").get<std::string>().empty());
    EXPECT_FALSE(entry.at("description").at("nl").get<std::string>().empty());
    const std::string scope = entry.at("scope").get<std::string>();
    EXPECT_TRUE(scope == "global" || scope == "search") << scope;
  }
  EXPECT_EQ(ids.size(), 23u);
  // Written compactly, members in their order.
  EXPECT_EQ(GeneratedProductContent::shortcutsJSON.substr(0, 28), R"([{"id":"toggle-search","keys)");
  // Parsing and writing out again drops optional whitespace, so an equal length of 4306 shows the
  // text had none to lose. Length says nothing about member order; the prefix above covers that
  // for the first entry.
  EXPECT_EQ(Json::parse(GeneratedProductContent::shortcutsJSON).dump().size(), 4306u);
}

TEST(GeneratedProductContentTest, TheGlobalEntriesAreTheDefaultShortcuts) {
  const Json catalogue = Json::parse(GeneratedProductContent::shortcutsJSON);
  std::vector<std::string> global;
  for (const Json& entry : catalogue) {
    if (entry.at("scope") == "global") global.push_back(entry.at("display").get<std::string>());
  }
  std::vector<std::string> defaults;
  for (const ShortcutSetting& s : SettingsSnapshot::defaultShortcuts()) defaults.push_back(s.keyEquivalent);
  // Vectors compare by position, so the global entries must match the defaults in number, text and
  // order.
  EXPECT_EQ(global, defaults);
}

TEST(GeneratedProductContentTest, TheConstants) {
  EXPECT_EQ(GeneratedProductContent::version, "1.0.8");
  EXPECT_EQ(GeneratedProductContent::build, 9);
  EXPECT_EQ(GeneratedProductContent::bundleID, "com.norvik.pellary");
  EXPECT_TRUE(GeneratedProductContent::website.starts_with("https://"));
}

}  // namespace
}  // namespace pellary::ui
