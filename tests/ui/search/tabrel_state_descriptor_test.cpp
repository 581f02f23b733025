/*
 * Checks the ready-made descriptors for the states a list can be in, such as empty, loading,
 * failed or offline, and the values derived from them. Each preset is compared field by field with
 * literal texts, so any change of wording must be made here too. The other tests cover how a
 * search text is quoted in a message, how the id and the variant map are built from the fields,
 * and how raw strings turn into kinds.
 */
#include "ui/search/tabrel_state_descriptor.h"

#include <gtest/gtest.h>

namespace pellary::ui {
namespace {

using Kind = TabrelStateDescriptor::Kind;

TEST(TabrelStateDescriptorTest, Presets) {
  struct Case {
    TabrelStateDescriptor descriptor;
    Kind kind;
    TabrelIcon icon;
    const char* title;
    const char* message;
    // No value means the state offers no action. The table pairs this with an empty hint, so hint
    // and action title appear or disappear together.
    std::optional<QString> action;
    const char* hint;
  };
  const Case cases[] = {
      {TabrelStateDescriptor::emptyTabrel(), Kind::empty, TabrelIcon::emptyTabrel, "Your tabrel is empty",
       "Copy something in any app to add your first entry.", std::nullopt, ""},
      {TabrelStateDescriptor::loadingTabrel(), Kind::loading, TabrelIcon::loading, "Opening your tabrel",
       "Your encrypted entries stay on this computer while Pellary opens them.", std::nullopt, ""},
      {TabrelStateDescriptor::tabrelUnavailable(), Kind::error, TabrelIcon::warning,
       "Pellary could not open your tabrel", "Try again. If the problem continues, open Settings and check storage.",
       QString("Try again"), "Attempts to open the encrypted tabrel again"},
      {TabrelStateDescriptor::syncOffline(), Kind::offline, TabrelIcon::offline, "Sync is waiting for a connection",
       "Your local entries are still available. Sync resumes when this computer is online.", QString("Check again"),
       "Checks whether sync can continue"},
      {TabrelStateDescriptor::noResults("x"), Kind::noResults, TabrelIcon::noResults, "No matching entries",
       "No entries match “x”. Try a shorter search.", QString("Clear search"),
       "Removes the current search and shows all entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(c.descriptor.kind, c.kind);
    EXPECT_EQ(c.descriptor.icon, c.icon);
    EXPECT_EQ(c.descriptor.title, c.title);
    EXPECT_EQ(c.descriptor.message, c.message);
    EXPECT_EQ(c.descriptor.actionTitle, c.action);
    EXPECT_EQ(c.descriptor.actionHint(), c.hint);
  }
  // Two separate calls yield equal descriptors: comparison is by value, not by identity.
  EXPECT_EQ(TabrelStateDescriptor::emptyTabrel(), TabrelStateDescriptor::emptyTabrel());
}

// The query is trimmed before it is quoted. When nothing is left, the message suggests changing
// the filter instead of quoting an empty string.
TEST(TabrelStateDescriptorTest, NoResultsNamesOnlyTheTrimmedQuery) {
  EXPECT_EQ(TabrelStateDescriptor::noResults("  invoice\n").message,
            "No entries match “invoice”. Try a shorter search.");
  EXPECT_EQ(TabrelStateDescriptor::noResults(" \n \t").message, "Try another type filter.");
  EXPECT_EQ(TabrelStateDescriptor::noResults("").message, "Try another type filter.");
  // The query contains a QString place marker and must appear verbatim. A further arg() call on
  // text that already holds the query would replace that %1.
  EXPECT_EQ(TabrelStateDescriptor::noResults("50%1 off").message, "No entries match “50%1 off”. Try a shorter search.");
}

// The order is kind, icon, title, message, action title, joined by bars. A missing action still
// leaves its separator, which is why the first id ends in a bar.
TEST(TabrelStateDescriptorTest, IdJoinsTheFiveTexts) {
  EXPECT_EQ(TabrelStateDescriptor::emptyTabrel().id(),
            "empty|books.vertical|Your tabrel is empty|Copy something in any app to add your first entry.|");
  EXPECT_EQ(TabrelStateDescriptor::tabrelUnavailable().id(),
            "error|exclamationmark.triangle.fill|Pellary could not open your tabrel|Try again. If the problem "
            "continues, open Settings and check storage.|Try again");

  // No action title and an empty one: unequal, with the same id.
  const TabrelStateDescriptor none{Kind::error, TabrelIcon::warning, "T", "M", std::nullopt};
  const TabrelStateDescriptor empty{Kind::error, TabrelIcon::warning, "T", "M", QString()};
  EXPECT_NE(none, empty);
  EXPECT_EQ(none.id(), empty.id());
  // The map keeps the difference the id loses: an absent title reads back as an invalid QVariant,
  // an empty one as a QVariant holding a string.
  EXPECT_EQ(none.toVariantMap().value("actionTitle"), QVariant());
  EXPECT_EQ(empty.toVariantMap().value("actionTitle"), QVariant(QString()));
}

// Raw values are matched with their case, so a capital first letter gives no value, as does an
// empty string. The list of all kinds is compared in order, so reordering them fails here.
TEST(TabrelStateDescriptorTest, KindRawValuesAreExact) {
  EXPECT_EQ(fromRawValue<Kind>("offline"), Kind::offline);
  EXPECT_EQ(fromRawValue<Kind>("noResults"), Kind::noResults);
  EXPECT_EQ(fromRawValue<Kind>("Offline"), std::nullopt);
  EXPECT_EQ(fromRawValue<Kind>(""), std::nullopt);
  EXPECT_EQ(allCases<Kind>(), (std::vector{Kind::empty, Kind::noResults, Kind::loading, Kind::error, Kind::offline}));
}

}  // namespace
}  // namespace pellary::ui
