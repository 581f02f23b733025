// Sync switched on with no sync server: its own state on the Sync page, said
// once on the output, however often the settings change after.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/shell/foundation/shell_diagnostics.h"
#include "app/shell/sync/shell_sync.h"
#include "app/shell/sync/sync_runtime_configuration.h"
#include "tests/app/shell/support/fake_shell_runtime.h"

namespace pellary::app {
namespace {

TEST(ShellSyncNoServerTest, NoServerIsItsOwnStateSaidOnce) {
  std::ostringstream output;
  auto diagnostics = std::make_shared<ShellDiagnostics>(output);
  std::vector<SyncRuntimePresentation> presented;
  int connects = 0;
  ShellSync::Dependencies dependencies;
  dependencies.diagnostics = diagnostics;
  dependencies.serverURL = [](const SettingsSnapshot&) { return std::string(); };
  dependencies.connect = [&](const std::string&) -> SyncServerConnection {
    ++connects;
    throw std::runtime_error("no connection without an address");
  };
  dependencies.present = [&](const SyncRuntimePresentation& presentation, std::shared_ptr<TabrelSyncSession>) {
    presented.push_back(presentation);
  };
  ShellSync sync(std::move(dependencies));
  testing::FakeShellRuntime runtime;

  SettingsSnapshot snapshot = SettingsSnapshot::defaultSnapshot();
  snapshot.sync.isEnabled = true;
  // The first change turns sync on; the rest are other settings changing meanwhile.
  for (std::int64_t entries : {25, 26, 27, 28}) {
    snapshot.general.menuEntryCount = entries;
    sync.update(runtime, snapshot);
  }
  diagnostics->flush();

  ASSERT_EQ(presented.size(), 1u);
  EXPECT_EQ(presented[0].activity.kind(), SyncActivityPresentation::Kind::waiting)
      << "not \"the sync server is unavailable\"";
  EXPECT_EQ(presented[0].activity.message(), noSyncServerText);
  const std::string lines = output.str();
  EXPECT_NE(lines.find(noSyncServerText), std::string::npos) << lines;
  EXPECT_EQ(lines.find(noSyncServerText, lines.find(noSyncServerText) + 1), std::string::npos) << "once: " << lines;
  EXPECT_EQ(connects, 0);
}

}  // namespace
}  // namespace pellary::app
