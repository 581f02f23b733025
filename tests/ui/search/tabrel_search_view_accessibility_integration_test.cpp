// The search panel with entries as a screen reader reads it, with the
// desktop's accessibility bus on: every control and row has a name of its
// own, and is announced selected, checked or disabled as it is drawn.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLocale>
#include <ostream>
#include <vector>

#include "tests/ui/search/support/clips.h"
#include "tests/ui/search/support/search_view_window.h"
#include "ui/foundation/support/accessibility_bus.h"
#include "ui/foundation/support/accessibility_tree.h"

namespace pellary::ui {
namespace {

using search_test::clip;
using search_test::day;
using search_test::masked;
using search_test::referenceNow;
using search_test::SearchViewWindow;
using search_test::withPin;
using search_test::withSource;

Date now() {
  return referenceNow;
}

struct PanelCase {
  const char* name;
  std::vector<Clip> clips;
  // Typed into the search field, if anything.
  const char* query;
  // A control the panel must show, by accessible name: proof the tree was read.
  const char* control;
};

void PrintTo(const PanelCase& panel, std::ostream* out) {
  *out << panel.name;
}

class TabrelSearchViewAccessibilityTest : public ::testing::TestWithParam<PanelCase> {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    ASSERT_TRUE(qml_test::accessibilityBusOn()) << "the accessibility bus did not come up";
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  }
};

TEST_P(TabrelSearchViewAccessibilityTest, EveryControlIsNamedAndAnnouncedAsDrawn) {
  TabrelSearchViewModel model(GetParam().clips);
  SearchViewWindow view(model, &now, {}, QSize(900, 600));
  ASSERT_TRUE(view.show());
  if (*GetParam().query) model.setQuery(GetParam().query);
  model.select(GetParam().clips.front().uuid, false);
  view.settle();

  const QStringList problems = qml_test::accessibilityTreeProblems(view.window.get());
  EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
  const QStringList names = qml_test::interactiveNames(view.window.get());
  EXPECT_TRUE(names.contains(GetParam().control)) << names.join(" | ").toStdString();
}

// The preview's text is there for a screen reader, as it is drawn: the
// entry's text, or the hint that stands in for a masked one, in a read-only
// field named for what it is.
TEST_F(TabrelSearchViewAccessibilityTest, ThePreviewReadsTheEntrysText) {
  const Clip note = withSource(clip("Meet at the harbour station at 8:15\nPlatform 3", ClipKind::text, 60), "Mail");
  const Clip card = masked(clip("4111 1111 1111 5678", ClipKind::text, 300));
  TabrelSearchViewModel model({note, card});
  SearchViewWindow view(model, &now, {}, QSize(900, 600));
  ASSERT_TRUE(view.show());
  struct Case {
    const char* name;
    const Clip& entry;
    bool reveal;
    QString text;
  };
  const Case cases[] = {
      {"an entry", note, false, "Meet at the harbour station at 8:15\nPlatform 3"},
      {"a masked entry", card, false, "Press Ctrl+R to reveal this entry."},
      {"the masked entry revealed", card, true, "4111 1111 1111 5678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model.select(c.entry.uuid, false);
    if (c.reveal) model.revealSelection();
    view.settle();
    QAccessibleInterface* field = qml_test::findInteractive(view.window.get(), "Entry text");
    ASSERT_TRUE(field) << qml_test::interactiveNames(view.window.get()).join(" | ").toStdString();
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_TRUE(field->state().readOnly);
    QAccessibleTextInterface* text = field->textInterface();
    ASSERT_TRUE(text);
    // The field gives its lines as paragraphs.
    EXPECT_EQ(text->text(0, text->characterCount()).replace(QChar(0x2029), QLatin1Char('\n')).toStdString(),
              c.text.toStdString());
  }
}

std::vector<Clip> sameTextTwice() {
  return {withSource(clip("Meet at the harbour station at 8:15", ClipKind::text, 60), "Mail"),
          withSource(clip("Meet at the harbour station at 8:15", ClipKind::text, 600), "Mail"),
          withSource(clip("ssh deploy@build-03.internal", ClipKind::code, 1200), "Terminal")};
}

std::vector<Clip> everyKind() {
  Clip card = masked(clip("4111 1111 1111 5678", ClipKind::text, 300));
  card.category = PrivacyCategory::creditCard;
  return {withPin(clip("Quarterly report draft", ClipKind::text, 60)),
          card,
          clip("https://example.org/tickets/4821", ClipKind::url, 2 * day),
          clip("#38C794", ClipKind::color, 3 * day),
          clip(std::nullopt, ClipKind::image, 4 * day),
          clip("Regards", ClipKind::snippet, 5 * day)};
}

INSTANTIATE_TEST_SUITE_P(Panels, TabrelSearchViewAccessibilityTest,
                         ::testing::Values(PanelCase{"SameTextTwice", sameTextTwice(), "", "Search your tabrel"},
                                           PanelCase{"EveryKind", everyKind(), "", "Search your tabrel"},
                                           PanelCase{"Searched", sameTextTwice(), "harbour", "Clear search"}),
                         [](const ::testing::TestParamInfo<PanelCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace pellary::ui
