// Every page of the settings window as a screen reader reads it, with the
// desktop's accessibility bus on: every control has a name of its own, and is
// announced enabled, disabled, checked or not as it is drawn.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickWindow>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "tests/ui/settings/support/memory_snippet_persistence.h"
#include "tests/ui/settings/support/settings_fixture.h"
#include "tests/ui/settings/support/settings_window.h"
#include "ui/foundation/support/accessibility_bus.h"
#include "ui/foundation/support/accessibility_tree.h"
#include "ui/settings/snippet_library_handle.h"

namespace pellary::ui {
namespace {

using settings_test::snippet;

struct PageCase {
  const char* name;
  SettingsSection section;
  // Controls the page must show, by accessible name: proof the tree was read.
  std::vector<const char*> controls;
  // Controls drawn greyed here: announced unavailable, with the reason as their description.
  std::vector<const char*> unavailable;
  // Controls drawn chosen and not chosen here (a fresh profile stores everything).
  std::vector<const char*> checked;
  std::vector<const char*> unchecked;
  // Texts that explain the controls, to be heard beside them: the page's
  // introduction and a row's detail, or a key with what it does.
  std::vector<const char*> said = {};
};

void PrintTo(const PageCase& page, std::ostream* out) {
  *out << page.name;
}

class SettingsAccessibilityTest : public settings_test::SettingsViewFixture,
                                  public ::testing::WithParamInterface<PageCase> {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    ASSERT_TRUE(qml_test::accessibilityBusOn()) << "the accessibility bus did not come up";
    SettingsViewFixture::SetUp();
    library = settings_test::makeSnippetLibrary(
        {snippet("00000000-0000-4000-8000-00000000000A", "Invoice greeting", "Dear {clipboard}", "Work"),
         snippet("00000000-0000-4000-8000-00000000000B", "Home address", "Keizersgracht 1")},
        std::make_shared<settings_test::MemorySnippetPersistence>());
    handle = std::make_unique<SnippetLibraryHandle>(library);
  }

  void TearDown() override {
    settingsWindow.reset();
    SettingsViewFixture::TearDown();
  }

  QQuickWindow* open() { return settings_test::showSettingsWindow(*engine_, model(), *handle, settingsWindow); }

  std::shared_ptr<StaticSnippetLibrary> library;
  std::unique_ptr<SnippetLibraryHandle> handle;
  std::unique_ptr<QObject> settingsWindow;
};

TEST_P(SettingsAccessibilityTest, EveryControlIsNamedAndAnnouncedAsDrawn) {
  model().setSelectedSection(GetParam().section);
  QQuickWindow* window = open();
  ASSERT_TRUE(window);
  const QStringList names = qml_test::interactiveNames(window);
  ASSERT_TRUE(qml_test::waitUntil([&] { return qml_test::interactiveNames(window).contains(GetParam().controls[0]); }))
      << names.join(" | ").toStdString();

  const QStringList problems = qml_test::accessibilityTreeProblems(window);
  EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
  for (const char* control : GetParam().controls) {
    EXPECT_TRUE(qml_test::interactiveNames(window).contains(control)) << control;
  }
  for (const char* control : GetParam().unavailable) {
    QAccessibleInterface* node = qml_test::findInteractive(window, control);
    ASSERT_TRUE(node) << control;
    EXPECT_TRUE(node->state().disabled) << control;
    EXPECT_FALSE(node->text(QAccessible::Description).isEmpty()) << control << " does not say why it is unavailable";
  }
  const QStringList said = qml_test::shownNames(window);
  for (const char* text : GetParam().said)
    EXPECT_TRUE(said.contains(text)) << "not said: " << text << " in " << said.join(" | ").toStdString();
  for (const auto& [controls, chosen] : {std::pair{GetParam().checked, true}, std::pair{GetParam().unchecked, false}}) {
    for (const char* control : controls) {
      QAccessibleInterface* node = qml_test::findInteractive(window, control);
      ASSERT_TRUE(node) << control;
      EXPECT_TRUE(node->state().checkable) << control;
      EXPECT_EQ(bool(node->state().checked), chosen) << control;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SettingsAccessibilityTest,
    ::testing::Values(
        PageCase{"General",
                 SettingsSection::general,
                 {"Open at login", "Show content in the cycle display"},
                 {"Show content in the cycle display"},
                 {},
                 {},
                 {"Choose how Pellary appears and confirms clipboard changes.",
                  "Start recording after you sign in to this computer."}},
        PageCase{"Shortcuts",
                 SettingsSection::shortcuts,
                 {"Shortcut for Open search", "Restore defaults"},
                 {},
                 {},
                 {},
                 {"Move selection: ↑ ↓", "Clear search or close: Esc"}},
        PageCase{"Snippets", SettingsSection::snippets, {"New snippet", "Snippet title", "Snippet body"}, {}, {}, {}},
        PageCase{"Tabrel",
                 SettingsSection::tabrel,
                 {"Store Text", "Text lifetime", "Export…", "Import…"},
                 {"Compact", "Export…", "Import…", "Delete all…", "Review changes"},
                 {},
                 {}},
        PageCase{"Privacy",
                 SettingsSection::privacy,
                 {"Strict", "Store masked: Credit card"},
                 {},
                 {"Store everything"},
                 {"Strict", "Balanced"}},
        PageCase{"Sync",
                 SettingsSection::sync,
                 {"Server address", "Password"},
                 {"View…", "Regenerate…", "Rebuild…"},
                 {},
                 {}},
        PageCase{"About", SettingsSection::about, {"Website", "Licenses"}, {"Licenses"}, {}, {}}),
    [](const ::testing::TestParamInfo<PageCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace pellary::ui
