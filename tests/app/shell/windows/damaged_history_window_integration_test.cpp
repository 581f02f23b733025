// The problem window for a damaged history, in a real window on the X
// server: what it says, its three buttons inside the window, and a picture
// of it in the build folder for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <sstream>
#include <string>

#include "app/runtime/tabrel_runtime.h"
#include "app/shell/launch/pellary_app_delegate.h"
#include "core/store/database/database.h"
#include "tests/app/shell/support/item_named.h"
#include "tests/app/shell/support/onboarded_defaults.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/temporary_directory.h"

namespace pellary::app {
namespace {

using pellary::testing::qt::waitFor;
using testing::itemNamed;

class DamagedHistoryWindowIntegrationTest : public pellary::testing::GuiApplicationTest {};

// Drives the delegate's real start path into a failure. startRuntime throws a DatabaseError,
// launch() is expected to answer with the problem window, and the test then reads that window's
// items by object name. startFailureMessage is left unset, so the text comes from the delegate's
// own default.
TEST_F(DamagedHistoryWindowIntegrationTest, OffersANewHistoryBesideTryAgainAndQuit) {
  pellary::testing::TemporaryDirectory folder;
  auto defaults = testing::onboardedDefaults(folder);
  PellaryAppDelegateDependencies dependencies;
  dependencies.defaults = defaults;
  dependencies.startRuntime = [](const SettingsSnapshot&) -> std::shared_ptr<ShellRuntime> {
    // The wording here differs from the "damaged" used for the expected message below. The
    // comparison therefore passes only if the text shown does not depend on the error's own
    // wording.
    throw DatabaseError(11, 11, "checking the history database: it is damaged");
  };
  // Does nothing, because the test checks only that the button is offered and never presses it.
  dependencies.setDamagedHistoryAside = [] {};
  std::ostringstream diagnostics;
  dependencies.diagnostics = std::make_shared<ShellDiagnostics>(diagnostics);
  PellaryAppDelegate delegate(std::move(dependencies));
  delegate.launch();

  // The pointer is tested first since there may be no window yet. Exposure is reported through the
  // event loop, so it has to be waited for.
  ASSERT_TRUE(waitFor([&] {
    return delegate.windows().problemWindow() && delegate.windows().problemWindow()->isExposed();
  })) << diagnostics.str();
  QQuickWindow* window = delegate.windows().problemWindow();
  QQuickItem* root = window->contentItem();
  QQuickItem* message = itemNamed(root, "problemMessage");
  QQuickItem* newHistory = itemNamed(root, "startNewHistoryButton");
  QQuickItem* tryAgain = itemNamed(root, "tryAgainButton");
  QQuickItem* quit = itemNamed(root, "quitButton");
  // Stops here if an item is missing, as every check below dereferences these pointers.
  ASSERT_TRUE(message && newHistory && tryAgain && quit);
  EXPECT_EQ(message->property("text").toString().toStdString(),
            runtimeStartFailureMessage(std::make_exception_ptr(DatabaseError(11, 11, "damaged"))));
  EXPECT_TRUE(newHistory->isVisible());
  EXPECT_EQ(newHistory->property("text").toString(), "Start a new history");
  // The error's own text goes to the diagnostics, where the window shows the general message.
  EXPECT_NE(diagnostics.str().find("damaged"), std::string::npos);
  for (QQuickItem* button : {newHistory, tryAgain, quit}) {
    // Each button sits in its own parent, so its box is mapped to scene coordinates before it is
    // compared with the window's size and the message's bottom edge.
    const QRectF box = button->mapRectToScene(button->boundingRect());
    EXPECT_GE(box.left(), 0);
    EXPECT_LE(box.right(), window->width());
    EXPECT_LE(box.bottom(), window->height());
    EXPECT_LE(message->mapRectToScene(message->boundingRect()).bottom(), box.top());
  }

  QImage picture;
  // A grab can come back null, so it is repeated until there is an image.
  ASSERT_TRUE(waitFor([&] {
    picture = window->grabWindow();
    return !picture.isNull();
  }));
  // Saving an image does not create missing folders, and mkpath also succeeds when the folder is
  // already there.
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  ASSERT_TRUE(picture.save(QStringLiteral(PELLARY_SCREENSHOT_DIR "/damaged_history_window.png")));
}

}  // namespace
}  // namespace pellary::app
