/*
 * Checks the hotkey value types: their text and JSON forms, their equality and hashing, and the
 * table of default bindings built from them. Decoding is strict, and a wrong type, a missing key
 * or a number that does not fit raises JsonDecodingError. Conflicts and system errors are equal
 * only when both the case and what it carries agree. Hashes are compared just for equal values,
 * since different values may share one.
 */
#include "core/automation/hotkey_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

#include "core/automation/hotkey_bindings.h"

namespace pellary {
namespace {

TEST(HotkeyActionTest, RawValuesMatchExactly) {
  struct Case {
    std::string raw;
    std::optional<HotkeyAction> expected;
  };
  // The match is exact: letter case counts and surrounding spaces are not trimmed, so
  // "toggleSearch " gives nothing.
  const Case cases[] = {
      {"toggleSearch", HotkeyAction::toggleSearch},
      {"toggleIncognito", HotkeyAction::toggleIncognito},
      {"cycleOlder", HotkeyAction::cycleOlder},
      {"cycleNewer", HotkeyAction::cycleNewer},
      {"ToggleSearch", std::nullopt},
      {"toggleSearch ", std::nullopt},
      {" toggleSearch", std::nullopt},
      {"togglesearch", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.raw + "\"");
    EXPECT_EQ(fromRawValue<HotkeyAction>(c.raw), c.expected);
  }
}

TEST(HotkeyActionTest, ListsTheFourCasesInOrderAndEncodesAsItsRawValue) {
  EXPECT_EQ(allCases<HotkeyAction>(), (std::vector{HotkeyAction::toggleSearch, HotkeyAction::toggleIncognito,
                                                   HotkeyAction::cycleOlder, HotkeyAction::cycleNewer}));
  EXPECT_EQ(toJson(HotkeyAction::cycleNewer), Json("cycleNewer"));
  EXPECT_EQ(fromJson<HotkeyAction>(Json("toggleIncognito")), HotkeyAction::toggleIncognito);
  // Where fromRawValue returns nothing for an unknown name, decoding the same kind of text from
  // JSON throws.
  EXPECT_THROW(fromJson<HotkeyAction>(Json("CycleNewer")), JsonDecodingError);
}

TEST(HotkeyCombinationTest, EncodesBothKeysInOrder) {
  // Compared as dumped text, so the order of the keys counts as well as their values.
  EXPECT_EQ(toJson(HotkeyCombination{49, 2560}).dump(), R"({"keyCode":49,"modifiers":2560})");
  // 4294967295 is the largest 32-bit unsigned value; it must not come out as a negative number.
  EXPECT_EQ(toJson(HotkeyCombination{0, 4294967295u}).dump(), R"({"keyCode":0,"modifiers":4294967295})");
}

TEST(HotkeyCombinationTest, DecodesOnlyUnsigned32BitValuesUnderBothKeys) {
  struct Case {
    const char* name;
    std::string json;
    std::optional<HotkeyCombination> expected;  // nothing: decoding fails
  };
  // What counts is the value, not the notation: 49.0 is whole and passes, while 49.5 does not.
  // 4294967296 is one more than 32 bits can hold and must fail, not wrap round to 0. Text and
  // booleans are not converted, so "49" and true are refused.
  const Case cases[] = {
      {"first default binding", R"({"keyCode":49,"modifiers":2560})", HotkeyCombination{49, 2560}},
      {"keys in the other order", R"({"modifiers":6144,"keyCode":49})", HotkeyCombination{49, 6144}},
      {"extremes", R"({"keyCode":0,"modifiers":4294967295})", HotkeyCombination{0, 4294967295u}},
      {"unknown key ignored", R"({"keyCode":49,"modifiers":0,"extra":true})", HotkeyCombination{49, 0}},
      {"whole number with a fraction part", R"({"keyCode":49.0,"modifiers":2560})", HotkeyCombination{49, 2560}},
      {"only keyCode", R"({"keyCode":49})", std::nullopt},
      {"only modifiers", R"({"modifiers":2560})", std::nullopt},
      {"empty object", R"({})", std::nullopt},
      {"null modifiers", R"({"keyCode":49,"modifiers":null})", std::nullopt},
      {"negative keyCode", R"({"keyCode":-1,"modifiers":2560})", std::nullopt},
      {"negative modifiers", R"({"keyCode":49,"modifiers":-2560})", std::nullopt},
      {"fractional keyCode", R"({"keyCode":49.5,"modifiers":2560})", std::nullopt},
      {"fractional modifiers", R"({"keyCode":49,"modifiers":0.25})", std::nullopt},
      {"keyCode above 32 bits", R"({"keyCode":4294967296,"modifiers":2560})", std::nullopt},
      {"modifiers far out of range", R"({"keyCode":49,"modifiers":1e30})", std::nullopt},
      {"keyCode as text", R"({"keyCode":"49","modifiers":2560})", std::nullopt},
      {"keyCode as boolean", R"({"keyCode":true,"modifiers":2560})", std::nullopt},
      {"not an object", R"([49,2560])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed outside the checks below, so an expected failure can come only from decoding and not
    // from malformed JSON.
    const Json json = parseJson(c.json);
    if (c.expected) {
      EXPECT_EQ(fromJson<HotkeyCombination>(json), *c.expected);
    } else {
      EXPECT_THROW(fromJson<HotkeyCombination>(json), JsonDecodingError);
    }
  }
}

TEST(HotkeyModelTest, EqualityAndHashingFollowTheFields) {
  const HotkeyCombination a{49, 2560};
  EXPECT_EQ(a, (HotkeyCombination{49, 2560}));
  // 2816 is 2560 plus 256, so a difference of one modifier is enough to make two combinations
  // unequal. The next line varies the key instead.
  EXPECT_NE(a, (HotkeyCombination{49, 2816}));
  EXPECT_NE(a, (HotkeyCombination{48, 2560}));
  EXPECT_EQ(std::hash<HotkeyCombination>{}(a), std::hash<HotkeyCombination>{}(HotkeyCombination{49, 2560}));
  EXPECT_EQ(HotkeyToken{7}, HotkeyToken{7});
  EXPECT_NE(HotkeyToken{7}, HotkeyToken{8});

  const HotkeyRegistration r{HotkeyAction::cycleOlder, a};
  EXPECT_EQ(r, (HotkeyRegistration{HotkeyAction::cycleOlder, a}));
  EXPECT_NE(r, (HotkeyRegistration{HotkeyAction::cycleNewer, a}));
  EXPECT_EQ(std::hash<HotkeyRegistration>{}(r),
            std::hash<HotkeyRegistration>{}(HotkeyRegistration{HotkeyAction::cycleOlder, a}));

  // A set drops duplicates, so a size of 4 shows that the defaults all differ, and that hash and
  // equality work together in a standard container.
  const std::unordered_set<HotkeyRegistration> set(kDefaultHotkeyBindings.begin(), kDefaultHotkeyBindings.end());
  EXPECT_EQ(set.size(), 4u);
}

TEST(HotkeyConflictTest, EqualOnlyWithTheSameCaseAndPayload) {
  const HotkeyCombination c{49, 2560};
  struct Case {
    const char* name;
    HotkeyConflict a;
    HotkeyConflict b;
    bool equal;
  };
  // The unequal rows change one thing at a time: the modifiers of a combination, the action, or
  // the case itself. The mixed rows are given in both orders.
  const Case cases[] = {
      {"same system", HotkeyConflict::system(c), HotkeyConflict::system(c), true},
      {"other combination", HotkeyConflict::system(c), HotkeyConflict::system({49, 2816}), false},
      {"same registered", HotkeyConflict::registered(HotkeyAction::cycleOlder),
       HotkeyConflict::registered(HotkeyAction::cycleOlder), true},
      {"other action", HotkeyConflict::registered(HotkeyAction::cycleOlder),
       HotkeyConflict::registered(HotkeyAction::cycleNewer), false},
      // The payloads of the two cases never meet, whatever they hold.
      {"system and registered", HotkeyConflict::system({}), HotkeyConflict::registered(HotkeyAction::toggleSearch),
       false},
      {"registered and system", HotkeyConflict::registered(HotkeyAction::toggleSearch), HotkeyConflict::system(c),
       false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.a == row.b, row.equal);
    // Wrapping conflicts in a HotkeyCenterError must neither add nor hide a difference.
    EXPECT_EQ(HotkeyCenterError::conflict(row.a) == HotkeyCenterError::conflict(row.b), row.equal);
    if (row.equal) {
      EXPECT_EQ(std::hash<HotkeyConflict>{}(row.a), std::hash<HotkeyConflict>{}(row.b));
    }
  }
}

TEST(HotkeySystemErrorTest, EqualByCaseAndStatus) {
  struct Case {
    const char* name;
    HotkeySystemError a;
    HotkeySystemError b;
    bool equal;
  };
  // Status 0 is set against a conflict because the case must be compared as well as the status; a
  // conflict is not a failure that happens to have status 0.
  const Case cases[] = {
      {"same status", HotkeySystemError::registrationFailed(-50), HotkeySystemError::registrationFailed(-50), true},
      {"other status", HotkeySystemError::registrationFailed(-50), HotkeySystemError::registrationFailed(0), false},
      {"failure and conflict", HotkeySystemError::registrationFailed(-50), HotkeySystemError::conflict(), false},
      {"status 0 and conflict", HotkeySystemError::registrationFailed(0), HotkeySystemError::conflict(), false},
      {"conflicts", HotkeySystemError::conflict(), HotkeySystemError::conflict(), true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.a == row.b, row.equal);
    // Swapping the sides must give the same answer.
    EXPECT_EQ(row.b == row.a, row.equal);
  }
  // Negative statuses come back unchanged, sign included.
  EXPECT_EQ(HotkeySystemError::registrationFailed(-9878).status(), -9878);
}

TEST(HotkeyBindingsTest, TheDefaultTableHoldsTheFourFixedBindingsInOrder) {
  // Plain numbers fix the stored values themselves, whatever the constants are called. Key code 49
  // is shared by all; 2816 is 2560 plus 256 for command, and 6656 is 6144 plus 512 for shift. The
  // order matters too, since other tests refer to the defaults by position.
  const HotkeyRegistration expected[] = {
      {HotkeyAction::toggleSearch, {49, 2560}},
      {HotkeyAction::toggleIncognito, {49, 2816}},
      {HotkeyAction::cycleOlder, {49, 6144}},
      {HotkeyAction::cycleNewer, {49, 6656}},
  };
  // Must hold before the loop, which indexes the table by the positions in expected.
  ASSERT_EQ(kDefaultHotkeyBindings.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(kDefaultHotkeyBindings[i], expected[i]) << i;
}

}  // namespace
}  // namespace pellary
