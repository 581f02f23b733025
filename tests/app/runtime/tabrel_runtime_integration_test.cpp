// The whole capture stack against a real X server and a real Secret Service
// (run inside scripts/with-desktop): outside clients copy with xclip.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime/device_salt_keyring_store.h"
#include "app/runtime/tabrel_runtime.h"
#include "core/foundation/cancellation.h"
#include "core/store/database/runtime_paths.h"
#include "tests/app/runtime/support/running_tabrel_runtime.h"
#include "tests/support/outside_programs.h"

using pellary::testing::outsideProgram;

namespace pellary::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using pellary::testing::qt::waitFor;

std::string runToEnd(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(outsideProgram(program), arguments);
  EXPECT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }));
  return process.readAllStandardOutput().toStdString();
}

class TabrelRuntimeIntegrationTest : public testing::RunningTabrelRuntimeTest {
 protected:
  void xclip(const std::string& text) {
    QProcess process;
    process.start(outsideProgram("xclip"), {"-selection", "clipboard", "-i"});
    ASSERT_TRUE(process.waitForStarted(5000));
    process.write(text.data(), static_cast<qint64>(text.size()));
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(5000));
    ASSERT_EQ(process.exitCode(), 0);
  }

  bool searchFinds(const std::string& query, const std::string& text) {
    try {
      for (const SearchResult& result : runtime->searchEngine()->search({.query = query, .limit = 50}).results) {
        if (result.clip.fullText == text) return true;
      }
    } catch (const OperationCancelled&) {
    }
    return false;
  }

  std::optional<Clip> stored(const std::string& text) { return storedWithText(text, 500); }

  // Copies from outside and waits until the entry is in the store.
  void copyAndWaitUntilStored(const std::string& text) {
    xclip(text);
    ASSERT_TRUE(waitFor([&] { return stored(text).has_value(); })) << "not stored: " << text;
  }
};

TEST_F(TabrelRuntimeIntegrationTest, TheDeviceSaltIsOneLocalItemReadBackUnchanged) {
  DeviceSaltKeyringStore store(DeviceSaltKeyringStore::runtimeService, DeviceSaltKeyringStore::runtimeAccount);
  const Bytes salt = store.loadOrCreate();
  EXPECT_EQ(salt.size(), 32u);
  EXPECT_EQ(store.loadOrCreate(), salt);
  const std::string lookedUp = runToEnd("secret-tool", {"lookup", "service", "com.norvik.pellary.device-salt",
                                                        "account", "database", "synchronizable", "false"});
  EXPECT_EQ(lookedUp, std::string(salt.begin(), salt.end()));
}

TEST_F(TabrelRuntimeIntegrationTest, TenCopiesAreStoredAndSearchFindsEachOne) {
  std::vector<std::string> texts;
  for (int i = 0; i < 10; ++i) {
    texts.push_back("grocery note quince" + std::to_string(i) + " and walnuts");
    copyAndWaitUntilStored(texts.back());
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(searchFinds("quince" + std::to_string(i), texts[i])) << texts[i];
  }
  EXPECT_TRUE(searchFinds("walnuts", texts[7]));
}

TEST_F(TabrelRuntimeIntegrationTest, AWriteBackReachesOtherClientsAndIsNotCapturedAgain) {
  copyAndWaitUntilStored("written back to the clipboard");
  const Clip original = *stored("written back to the clipboard");
  const ClipPayload payload = *runtime->store()->clip(original.uuid);
  copyAndWaitUntilStored("something else in between");

  std::atomic<bool> written = false;
  std::thread writer([&] {
    runtime->writer()->write(payload, ClipboardWriteMode::complete);
    written = true;
  });
  ASSERT_TRUE(waitFor([&] { return written.load(); }));
  writer.join();
  EXPECT_EQ(runToEnd("xclip", {"-selection", "clipboard", "-o"}), "written back to the clipboard");

  // Captures are stored in clipboard order: once this is in, the write-back
  // has been dealt with. A capture of it would have bumped the use count.
  copyAndWaitUntilStored("copied after the write-back");
  EXPECT_EQ(stored("written back to the clipboard")->useCount, original.useCount);
}

TEST_F(TabrelRuntimeIntegrationTest, AnApiKeyIsStoredMaskedAndExpiresAfterAnHour) {
  copyAndWaitUntilStored("AKIAIOSFODNN7EXAMPLE");
  const Clip key = *stored("AKIAIOSFODNN7EXAMPLE");
  EXPECT_TRUE(key.isMasked);
  EXPECT_EQ(key.category, PrivacyCategory::apiKey);
  ASSERT_TRUE(key.expiresAt.has_value());
  EXPECT_EQ(*key.expiresAt - key.createdAt, 3'600);

  bool reapedAfterAnHour = false;
  for (const RetentionRule& rule : runtime->store()->retentionRules()) {
    if (rule.scope == RetentionScope::category && rule.key == "api_key") reapedAfterAnHour = rule.ttl == 3'600;
  }
  EXPECT_TRUE(reapedAfterAnHour);
  runtime->retentionController()->automaticReap(key.createdAt + 3'601);
  EXPECT_FALSE(stored("AKIAIOSFODNN7EXAMPLE").has_value());
}

TEST_F(TabrelRuntimeIntegrationTest, TheHistoryOnDiskHoldsNoCopiedTextInTheClear) {
  const std::vector<std::string> texts{
      "confidential meeting notes about the harbour project", "sk_test_looks_like_nothing_but_is_private_42",
      std::string(300'000, 'q') + " the tail of a very long copy",  // goes to a blob file
  };
  for (const std::string& text : texts) copyAndWaitUntilStored(text);
  runtime->stop();
  runtime.reset();

  const fs::path folder = TabrelRuntimePaths::defaultApplicationSupportDirectory() / "Pellary";
  ASSERT_TRUE(fs::exists(folder / "tabrel.sqlite"));
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& text : texts) {
      const std::string probe = text.substr(text.size() - 28);
      EXPECT_EQ(bytes.find(probe), std::string::npos) << entry.path() << " holds copied text";
    }
    EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos) << entry.path() << " is a plain database";
  }
  EXPECT_GE(files, 2u);  // the database and at least one blob file
}

}  // namespace
}  // namespace pellary::app
