/*
 * Checks the JSON form of the settings in both directions. Most tests take the encoded defaults as
 * a Json value, edit that, dump it to bytes and decode them, so the document is right except for
 * the edit under test. The writing side is checked by encoding a snapshot and parsing the bytes
 * again. Decoding either gives a complete SettingsSnapshot or throws SettingsDocumentUnreadable,
 * and encoding throws SettingsEncodingError for values JSON cannot carry. The last test needs no
 * document: it compares and hashes snapshots in memory.
 */
#include "core/settings/settings_snapshot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace pellary {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}
// dump() without an indent gives a std::string, which picks the overload above, so this does not
// call itself.
Bytes bytesOf(const Json& json) {
  return bytesOf(json.dump());
}
std::string textOf(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Builds a new value on each call, so the edits of one case cannot leak into the next.
Json defaultJson() {
  return Json::parse(textOf(encodeSettingsDocument(SettingsSnapshot::defaultSnapshot())));
}

// Moves many fields away from their defaults, so that a field the encoder or decoder forgot shows
// up as an inequality after the round trip. It indexes kindRules[3] and shortcuts[1], so the
// defaults must keep at least four kind rules and two shortcuts.
SettingsSnapshot sampleSnapshot() {
  SettingsSnapshot s = SettingsSnapshot::defaultSnapshot();
  s.general.windowPlacement = SearchWindowPlacement::pointer;
  s.general.confirmation = ClipboardConfirmation::none;
  s.tabrel.maximumEntries = 5000;
  s.tabrel.maximumStorageGigabytes = 2.5;
  s.tabrel.kindRules[3].maximumCount = 40;
  s.tabrel.appRules.push_back(
      {"org.example.Notes", "Notes", PrivacyStorageAction::storeMasked, TabrelDuration::oneDay});
  // The default has a preset here, so clearing it tests the opposite change to the optionals
  // filled in above.
  s.privacy.selectedPreset = std::nullopt;
  s.privacy.deniedApplications.push_back(
      {"org.example.Vault", "Vault", PrivacyStorageAction::never, TabrelDuration::never});
  s.privacy.safePatternAllowlist = {"^TEST-[0-9]+$", "ünïcödé"};
  s.sync.lastSyncAt = Date::fromSecondsSinceReferenceDate(7.25);
  s.sync.cloudEntryCount = 12;
  // 9223372036854775807 has no exact double: a detour through floating point would round it to
  // 9223372036854775808 and break the round trip.
  s.sync.estimatedCloudBytes = std::numeric_limits<std::int64_t>::max();
  s.sync.keyStatus = TabrelKeyStatus::recoveryPhrase;
  s.sync.serverURL = "https://sync.example.org:6984/couch";
  s.sync.devices.push_back({*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "Desk", std::nullopt});
  // A negative, fractional date, one day and half a second before the reference date; the device
  // above has no date at all.
  s.sync.devices.push_back(
      {*Uuid::parse("0B5D3A42-1F6E-4C4B-9D3E-7A1A2B3C4D5E"), "Laptop", Date::fromSecondsSinceReferenceDate(-86400.5)});
  // The line break and the quotes must be escaped in JSON. The compactness check relies on this
  // body: a raw line break in the output would fail it.
  s.snippets.push_back({*Uuid::parse("5A0C8D1E-2B3F-4A5B-8C6D-7E8F9A0B1C2D"), "Sig", "Regards,\n\"Me\"", ""});
  s.shortcuts[1].conflictDescription = "Another shortcut already uses this label.";
  s.hasCompletedOnboarding = true;
  return s;
}

TEST(SettingsSnapshotJsonTest, DocumentRoundTripsAndIsCompact) {
  for (const SettingsSnapshot& original : {SettingsSnapshot::defaultSnapshot(), sampleSnapshot()}) {
    const Bytes bytes = encodeSettingsDocument(original);
    EXPECT_EQ(textOf(bytes).find('\n'), std::string::npos);
    EXPECT_EQ(textOf(bytes).front(), '{');
    EXPECT_EQ(decodeSettingsDocument(bytes), original);
  }
}

TEST(SettingsSnapshotJsonTest, KeysAreTheFieldNamesAndAbsentOptionalsAreLeftOut) {
  const Json doc = defaultJson();
  for (const char* key :
       {"defaultsVersion", "general", "tabrel", "privacy", "sync", "snippets", "shortcuts", "hasCompletedOnboarding"}) {
    EXPECT_TRUE(doc.contains(key)) << key;
  }
  // Together with the loop above this proves that the eight keys are the whole top level; a new
  // field has to be added in both places.
  EXPECT_EQ(doc.size(), 8u);
  EXPECT_EQ(doc["defaultsVersion"], 3);
  EXPECT_EQ(doc["general"]["showClipboardPreviewInHUD"], false);
  EXPECT_EQ(doc["general"]["confirmation"], "menuBarFlash");
  // An absent optional must have no key, which is stricter than writing null.
  EXPECT_FALSE(doc["tabrel"].contains("maximumEntries"));
  EXPECT_EQ(doc["tabrel"]["maximumStorageGigabytes"], 1.0);
  EXPECT_FALSE(doc["tabrel"]["kindRules"][0].contains("maximumCount"));
  EXPECT_EQ(doc["tabrel"]["kindRules"][1]["kind"], "richText");
  EXPECT_EQ(doc["privacy"]["selectedPreset"], "storeEverything");
  EXPECT_EQ(doc["privacy"]["categoryRules"][0]["category"], "private_key");
  for (const char* key : {"lastSyncAt", "cloudEntryCount", "estimatedCloudBytes", "serverURL"}) {
    EXPECT_FALSE(doc["sync"].contains(key)) << key;
  }
  EXPECT_EQ(doc["sync"]["keyStatus"], "unavailable");
  EXPECT_FALSE(doc["shortcuts"][0].contains("conflictDescription"));

  const Json sample = Json::parse(textOf(encodeSettingsDocument(sampleSnapshot())));
  // The sample cleared the preset, so a key that the defaults do write has to vanish here.
  EXPECT_FALSE(sample["privacy"].contains("selectedPreset"));
  EXPECT_EQ(sample["general"]["confirmation"], "none");
  EXPECT_EQ(sample["sync"]["devices"][0]["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_FALSE(sample["sync"]["devices"][0].contains("lastSeenAt"));
  EXPECT_EQ(sample["sync"]["serverURL"], "https://sync.example.org:6984/couch");
}

TEST(SettingsSnapshotJsonTest, DatesCountSecondsSince2001) {
  Json doc = defaultJson();
  // Zero is the start of 2001 in UTC, which is 978307200 in Unix time. One day later is 978307200
  // + 86400 = 978393600.
  doc["sync"]["lastSyncAt"] = 0;
  EXPECT_EQ(decodeSettingsDocument(bytesOf(doc)).sync.lastSyncAt, Date::fromSecondsSince1970(978307200));
  doc["sync"]["lastSyncAt"] = 86400;
  EXPECT_EQ(decodeSettingsDocument(bytesOf(doc)).sync.lastSyncAt, Date::fromSecondsSince1970(978393600));

  SettingsSnapshot s = SettingsSnapshot::defaultSnapshot();
  // The half second is exact in a double at this size, so the subtraction leaves 0.5 and shows
  // that fractions are not cut off.
  s.sync.lastSyncAt = Date::fromSecondsSince1970(978307200.5);
  const Json written = Json::parse(textOf(encodeSettingsDocument(s)));
  EXPECT_DOUBLE_EQ(written["sync"]["lastSyncAt"].get<double>(), 0.5);
}

// Optionals may be missing or null, and unknown keys are skipped at the top level and inside a
// part. Required fields get no such leave, as the table of unreadable documents below shows.
TEST(SettingsSnapshotJsonTest, LenientWhereTheFormatAllows) {
  Json doc = defaultJson();
  doc.erase("defaultsVersion");
  doc["tabrel"]["maximumStorageGigabytes"] = nullptr;
  doc["tabrel"]["maximumEntries"] = nullptr;
  doc["futureOption"] = {{"nested", true}};
  doc["general"]["futureToggle"] = 1;
  // The id is in lower case and the device has no lastSeenAt. Reading must accept both, and the id
  // comes back in upper case.
  doc["sync"]["devices"] = Json::array({{{"id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}, {"name", "Desk"}}});

  const SettingsSnapshot read = decodeSettingsDocument(bytesOf(doc));
  EXPECT_EQ(read.defaultsVersion, std::nullopt);
  EXPECT_EQ(read.tabrel.maximumStorageGigabytes, std::nullopt);
  EXPECT_EQ(read.tabrel.maximumEntries, std::nullopt);
  ASSERT_EQ(read.sync.devices.size(), 1u);
  EXPECT_EQ(read.sync.devices[0].id.text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_TRUE(read.snippets.empty());

  // Writing again drops what was not understood and leaves out the optional that came in as null,
  // so unknown keys do not outlive a load and save.
  const Json rewritten = Json::parse(textOf(encodeSettingsDocument(read)));
  EXPECT_FALSE(rewritten.contains("futureOption"));
  EXPECT_FALSE(rewritten["general"].contains("futureToggle"));
  EXPECT_FALSE(rewritten["tabrel"].contains("maximumStorageGigabytes"));
  EXPECT_FALSE(rewritten.contains("defaultsVersion"));
}

// A whole number is fine where a double is expected; the reverse, 25.5 for an integer, is refused
// below.
TEST(SettingsSnapshotJsonTest, IntegralNumberReadsAsDouble) {
  Json doc = defaultJson();
  doc["tabrel"]["maximumStorageGigabytes"] = 2;
  EXPECT_EQ(decodeSettingsDocument(bytesOf(doc)).tabrel.maximumStorageGigabytes, 2.0);
}

// The name goes into failure messages. The function edits the document in place and may replace it
// altogether, as the last row does with a list.
struct UnreadableCase {
  const char* name;
  std::function<void(Json&)> damage;
};

// Decoding has no partial result: one wrong field, however deep, loses the whole document. Each
// row makes one such change to a fresh copy of the defaults.
TEST(SettingsSnapshotJsonTest, AnyFaultMakesTheWholeDocumentUnreadable) {
  // The integer row is one above the largest signed 64-bit value. The row with "richtext" shows
  // that names are matched by case, since "richText" is what the encoder writes.
  const std::vector<UnreadableCase> cases{
      {"no onboarding flag", [](Json& d) { d.erase("hasCompletedOnboarding"); }},
      {"no snippets", [](Json& d) { d.erase("snippets"); }},
      {"no devices", [](Json& d) { d["sync"].erase("devices"); }},
      {"no tabrel part", [](Json& d) { d.erase("tabrel"); }},
      {"null required", [](Json& d) { d["general"]["theme"] = nullptr; }},
      {"unknown key status", [](Json& d) { d["sync"]["keyStatus"] = "SECRETVALUE"; }},
      {"unknown category", [](Json& d) { d["privacy"]["categoryRules"][4]["category"] = "passwordManager"; }},
      {"unknown kind", [](Json& d) { d["tabrel"]["kindRules"][1]["kind"] = "richtext"; }},
      {"string for integer", [](Json& d) { d["general"]["menuEntryCount"] = "25"; }},
      {"fraction for integer", [](Json& d) { d["general"]["menuEntryCount"] = 25.5; }},
      {"integer too large", [](Json& d) { d["sync"]["localEntryCount"] = 9223372036854775808ULL; }},
      {"number for boolean", [](Json& d) { d["hasCompletedOnboarding"] = 1; }},
      {"string for date", [](Json& d) { d["sync"]["lastSyncAt"] = "2001-01-01"; }},
      {"object for list", [](Json& d) { d["shortcuts"] = Json::object(); }},
      {"number in string list", [](Json& d) { d["privacy"]["safePatternAllowlist"] = Json::array({1}); }},
      {"bad uuid",
       [](Json& d) {
         d["snippets"] = Json::array({{{"id", "SECRETVALUE"}, {"title", "t"}, {"body", "b"}, {"folder", ""}}});
       }},
      {"list for document", [](Json& d) { d = Json::array(); }},
  };
  for (const auto& c : cases) {
    Json doc = defaultJson();
    c.damage(doc);
    try {
      decodeSettingsDocument(bytesOf(doc));
      // Records the failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << c.name << ": read";
    } catch (const SettingsDocumentUnreadable& error) {
      // Messages must not quote stored values. The check bites in the two rows that plant this
      // word, the key status and the snippet id.
      EXPECT_THAT(error.what(), Not(HasSubstr("SECRETVALUE"))) << c.name;
    }
  }
  // These texts are no JSON at all, so they go in as raw strings instead of being dumped from a
  // Json value. A parse error must surface as the same exception type as a wrong field.
  for (const std::string text : {"", "{", "not json", "{\"general\":}", "\xff\xfe"}) {
    EXPECT_THROW(decodeSettingsDocument(bytesOf(text)), SettingsDocumentUnreadable) << text;
  }
}

// The message gives the path down to the list index, so a bad rule can be found, but not the value
// that was refused.
TEST(SettingsSnapshotJsonTest, UnreadableMessageNamesWhereItFailed) {
  Json doc = defaultJson();
  doc["tabrel"]["kindRules"][2]["duration"] = "fortnight";
  try {
    decodeSettingsDocument(bytesOf(doc));
    FAIL() << "read";
  } catch (const SettingsDocumentUnreadable& error) {
    EXPECT_THAT(error.what(), HasSubstr("tabrel"));
    EXPECT_THAT(error.what(), HasSubstr("kindRules[2]"));
    EXPECT_THAT(error.what(), HasSubstr("duration"));
    EXPECT_THAT(error.what(), Not(HasSubstr("fortnight")));
  }
}

TEST(SettingsSnapshotJsonTest, RefusesToWriteWhatWouldNotReadBack) {
  // JSON has no notation for either number, so encoding must stop instead of writing something
  // else in its place.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    SettingsSnapshot s = SettingsSnapshot::defaultSnapshot();
    s.tabrel.maximumStorageGigabytes = bad;
    EXPECT_THROW(encodeSettingsDocument(s), SettingsEncodingError);
  }
  SettingsSnapshot s = SettingsSnapshot::defaultSnapshot();
  // 0xC3 opens a two-byte UTF-8 sequence whose second byte is missing, so the body is not valid
  // text.
  s.snippets.push_back({Uuid::random(), "t", std::string("\xC3", 1), ""});
  EXPECT_THROW(encodeSettingsDocument(s), SettingsEncodingError);
}

TEST(SettingsSnapshotEqualityTest, OrderOfListsMatters) {
  SettingsSnapshot a = SettingsSnapshot::defaultSnapshot();
  SettingsSnapshot b = a;
  // Needs the first two default rules to differ, or the swap would change nothing.
  std::swap(b.tabrel.kindRules[0], b.tabrel.kindRules[1]);
  EXPECT_NE(a, b);
  // Unequal values may share a hash in general. This asks for more: a hash that combined list
  // items without regard to order would fail.
  EXPECT_NE(std::hash<SettingsSnapshot>{}(a), std::hash<SettingsSnapshot>{}(b));

  SettingsSnapshot c = a;
  // No limit and a limit of 1.0, the default, are different settings. Putting 1.0 back must
  // restore both equality and the hash.
  c.tabrel.maximumStorageGigabytes = std::nullopt;
  EXPECT_NE(a, c);
  c.tabrel.maximumStorageGigabytes = 1.0;
  EXPECT_EQ(a, c);
  EXPECT_EQ(std::hash<SettingsSnapshot>{}(a), std::hash<SettingsSnapshot>{}(c));
}

}  // namespace
}  // namespace pellary
