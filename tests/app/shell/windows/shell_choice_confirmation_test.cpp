// After an entry is chosen: the feedback the settings ask for, and the cycle
// display's "Copied" when there is no tray icon to flash.
#include "app/shell/windows/shell_choice_confirmation.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "tests/support/gui_application_test.h"

namespace pellary::app {
namespace {

class ShellChoiceConfirmationTest : public pellary::testing::GuiApplicationTest {};

TEST_F(ShellChoiceConfirmationTest, EachChoiceGivesItsOwnFeedback) {
  struct Case {
    const char* name;
    ClipboardConfirmation confirmation;
    bool showContent;
    bool hasTrayIcon;
    // Counts attempts, so it is 1 even without a tray icon: the flash is tried first, and its
    // failure is what brings up the display.
    int flashes;
    bool displayShown;
    QString content;
  };
  // The second row asks for content, yet expects none: the display standing in for a missing tray
  // icon says only that the entry was copied.
  const Case cases[] = {
      {"tray flash", ClipboardConfirmation::trayFlash, true, true, 1, false, ""},
      {"tray flash without a tray icon", ClipboardConfirmation::trayFlash, true, false, 1, true, ""},
      {"cycle display", ClipboardConfirmation::headsUpDisplay, false, true, 0, true, ""},
      {"cycle display with content", ClipboardConfirmation::headsUpDisplay, true, true, 0, true, "Invoice 2041"},
      {"none", ClipboardConfirmation::none, true, true, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneralSettingsState general;
    general.confirmation = c.confirmation;
    general.showClipboardPreviewInHUD = c.showContent;
    std::ostringstream output;
    // There is no runtime behind this display, so the content it shows has to come from the entry
    // passed to confirm().
    ShellCycleDisplay display({{},
                               [] { return std::shared_ptr<ShellRuntime>(); },
                               [&] { return general; },
                               std::make_shared<ShellDiagnostics>(output)},
                              nullptr);
    int flashes = 0;
    ShellChoiceConfirmation confirmation({[&] { return general.confirmation; },
                                          [&] {
                                            ++flashes;
                                            // Tells the confirmation whether there was an icon to
                                            // flash.
                                            return c.hasTrayIcon;
                                          },
                                          &display});
    int shown = 0;
    // Connected before confirm(), and counted right after it without running the event loop, so
    // the display must announce itself during the call.
    QObject::connect(display.hud(), &ClipboardCycleHUDController::shown, [&] { ++shown; });
    Clip entry;
    entry.fullText = "Invoice 2041";

    confirmation.confirm(entry);
    EXPECT_EQ(flashes, c.flashes);
    EXPECT_EQ(shown, c.displayShown ? 1 : 0);
    // Text and content are compared only when the display was expected to appear.
    if (c.displayShown) {
      EXPECT_EQ(display.hud()->currentText(), ClipboardCycleHUDController::confirmationText());
      EXPECT_EQ(display.hud()->currentContent(), c.content);
    }
  }
}

}  // namespace
}  // namespace pellary::app
