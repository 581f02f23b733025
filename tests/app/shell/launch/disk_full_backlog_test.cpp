#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/launch/pellary_app_delegate.h"
#include "tests/app/shell/support/fake_shell_runtime.h"
#include "tests/app/shell/support/onboarded_defaults.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/temporary_directory.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::qt::waitFor;
using testing::FakeShellRuntime;

// Copies made while the disk was full wait in memory; once space returns the
// store saves them one after another, and every save brings a new list of
// the newest entries, each with its whole text.
class DiskFullBacklogTest : public pellary::testing::GuiApplicationTest {
 protected:
  static constexpr int backlog = 31;
  static constexpr std::size_t listLength = 200;
  static constexpr std::size_t textBytes = 512 * 1024;

  void SetUp() override {
    defaults = testing::onboardedDefaults(folder);

    PellaryAppDelegateDependencies dependencies;
    dependencies.defaults = defaults;
    dependencies.startRuntime = [this](const SettingsSnapshot&) -> std::shared_ptr<ShellRuntime> { return runtime; };
    dependencies.diagnostics = std::make_shared<ShellDiagnostics>(diagnosticsOutput);
    delegate = std::make_unique<PellaryAppDelegate>(std::move(dependencies));
    delegate->launch();
    ASSERT_TRUE(waitFor([&] { return delegate->runtimeStart().state().phase == RuntimeStartPhase::running; }));
  }

  // The newest `listLength` of the first `saved` copies, newest first.
  static std::vector<Clip> newestOf(const std::vector<Clip>& copies, int saved) {
    std::vector<Clip> list;
    for (int i = saved - 1; i >= 0 && list.size() < listLength; --i)
      list.push_back(copies[static_cast<std::size_t>(i)]);
    return list;
  }

  int linesContaining(const std::string& text) const {
    std::istringstream in(diagnosticsOutput.str());
    int count = 0;
    for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  pellary::testing::TemporaryDirectory folder;
  std::shared_ptr<DefaultsStore> defaults;
  std::shared_ptr<FakeShellRuntime> runtime = std::make_shared<FakeShellRuntime>();
  std::ostringstream diagnosticsOutput;
  std::unique_ptr<PellaryAppDelegate> delegate;
};

TEST_F(DiskFullBacklogTest, SavingTheBacklogWritesOneLineAndLeavesTheGuiThreadFreeToQuit) {
  std::vector<Clip> copies;
  for (int i = 0; i < backlog; ++i) {
    Clip copy;
    copy.uuid = Uuid::random();
    copy.kind = ClipKind::text;
    copy.createdAt = Date{1'750'000'000.0 + i};
    copy.modifiedAt = copy.createdAt;
    copy.fullText = "Copy " + std::to_string(i) + " " + std::string(textBytes, 'x');
    copy.byteSize = static_cast<std::int64_t>(copy.fullText->size());
    copy.contentHash = copy.uuid.lowercased();
    copies.push_back(std::move(copy));
  }

  // Each copy fails while the disk is full, at a person's pace: the event
  // loop runs between them.
  for (int i = 0; i < backlog; ++i) {
    runtime->publishDiagnostic({CaptureFailureReason::diskFull, 1});
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(linesContaining("(diskFull)"), 1) << diagnosticsOutput.str().substr(0, 2000);

  // Space returns: the capture worker saves the backlog while the GUI thread
  // is busy elsewhere. Each list holds whole texts; had every one been queued
  // for the GUI thread, the quit would wait behind all of them.
  int listsTaken = 0;
  QObject::connect(&delegate->recentEntries(), &ShellRecentEntries::changed, [&] { ++listsTaken; });
  std::thread worker([&] {
    for (int saved = 1; saved <= backlog; ++saved) runtime->publishRecent(newestOf(copies, saved));
  });
  worker.join();

  // A quit asked for now is answered once the GUI thread comes to it: after
  // at most the one newest list, which replaced those waiting.
  std::optional<int> listsTakenBeforeQuit;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        listsTakenBeforeQuit = listsTaken;
        delegate->quit();
      },
      Qt::QueuedConnection);
  ASSERT_TRUE(waitFor([&] { return listsTakenBeforeQuit.has_value(); }, 60s));
  EXPECT_LE(*listsTakenBeforeQuit, 1) << "the quit waited behind the backlog";
  EXPECT_EQ(delegate->recentEntries().clips().size(), static_cast<std::size_t>(backlog));

  // The quit writes what was counted since the line.
  EXPECT_EQ(linesContaining("(diskFull)"), 2);
  EXPECT_EQ(linesContaining("(diskFull): a copy could not be saved because the disk is full. It is kept in memory "
                            "and saved once space is freed. [30 times]"),
            1);
}

}  // namespace
}  // namespace pellary::app
