// The device salt against a real Secret Service (run inside
// scripts/with-desktop), with items planted the way a person restoring one
// would: secret-tool, the same visible attributes, no schema name of ours.
#include <gtest/gtest.h>

#include <QProcess>
#include <string>

#include "app/runtime/device_salt_keyring_store.h"
#include "app/runtime/tabrel_runtime.h"
#include "tests/support/outside_programs.h"

using pellary::testing::outsideProgram;

namespace pellary::app {
namespace {

// The helpers below pass this one list to secret-tool for storing, searching, lookup and clearing.
// It has to match what the store under test looks for, or planted items would not be found.
const QStringList saltAttributes = {"service",        DeviceSaltKeyringStore::runtimeService,
                                    "account",        DeviceSaltKeyringStore::runtimeAccount,
                                    "synchronizable", "false"};

// Starts secret-tool, feeds it the input and returns its output. A failed step is recorded with
// EXPECT, since ASSERT needs a function returning void, so the caller goes on with whatever was
// printed.
std::string secretTool(const QStringList& arguments, const std::string& input = {}) {
  QProcess process;
  process.start(outsideProgram("secret-tool"), arguments);
  EXPECT_TRUE(process.waitForStarted(10'000));
  process.write(input.data(), static_cast<qint64>(input.size()));
  // Marks the end of the input. When storing, secret-tool reads the secret until then and would
  // otherwise not finish.
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(10'000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return process.readAllStandardOutput().toStdString();
}

void plantSalt(const std::string& salt, const QStringList& extraAttributes = {}) {
  secretTool(QStringList{"store", "--label=restored salt"} + extraAttributes + saltAttributes, salt);
}

int saltItemCount() {
  int count = 0;
  for (const QString& line :
       QString::fromStdString(secretTool(QStringList{"search", "--all"} + saltAttributes)).split('\n')) {
    // Each item found is introduced by its object path in square brackets, so a line starting with
    // "[/" stands for one item.
    if (line.startsWith("[/")) ++count;
  }
  return count;
}

class DeviceSaltKeyringStoreIntegrationTest : public ::testing::Test {
 protected:
  // Planted items outlast the test object because the Secret Service keeps them. Clearing them
  // here, even after a failed test, lets the next one start with none.
  void TearDown() override { secretTool(QStringList{"clear"} + saltAttributes); }

  DeviceSaltKeyringStore store{DeviceSaltKeyringStore::runtimeService, DeviceSaltKeyringStore::runtimeAccount};
};

TEST_F(DeviceSaltKeyringStoreIntegrationTest, ARestoredSaltIsFoundAndNoSecondOneIsMade) {
  // 14 + 10 + 8 characters make 32 bytes. The assertion stops the test if the required length ever
  // differs, since the salt would then be refused for another reason.
  const std::string restored = "restored-salt-0123456789abcdefgh";
  ASSERT_EQ(restored.size(), DeviceSaltKeyringStore::saltByteCount);
  plantSalt(restored);

  EXPECT_EQ(store.loadOrCreate(), Bytes(restored.begin(), restored.end()));
  // Still one item, so the restored salt was used and no new one was added beside it.
  EXPECT_EQ(saltItemCount(), 1);
}

TEST_F(DeviceSaltKeyringStoreIntegrationTest, ARestoredSaltOfSixteenBytesIsRefusedAndLeftInPlace) {
  const std::string planted = "0123456789abcdef";
  plantSalt(planted);
  try {
    store.loadOrCreate();
    FAIL() << "a 16-byte salt was accepted";
  } catch (const DeviceSaltKeyringError& error) {
    EXPECT_EQ(error.code(), DeviceSaltKeyringError::Code::invalidStoredSalt);
  }
  EXPECT_EQ(saltItemCount(), 1);
  // The count would also be 1 if the short salt had been replaced, so its value is compared as
  // well.
  EXPECT_EQ(secretTool(QStringList{"lookup"} + saltAttributes), planted);
}

TEST_F(DeviceSaltKeyringStoreIntegrationTest, TwoSaltItemsStopTheStartWithAMessageNamingTheSalt) {
  // With 32 characters in each text, both salts are valid on their own. What must stop the store
  // is that there are two of them.
  const std::string first = "first-salt-0123456789abcdefghijk";
  const std::string second = "second-salt-0123456789abcdefghij";
  plantSalt(first);
  // The schema attribute sets this item apart from the first, so storing it adds an item and does
  // not replace one. The count below makes sure of that.
  plantSalt(second, {"xdg:schema", "com.norvik.pellary.Key"});  // as this program stores it
  ASSERT_EQ(saltItemCount(), 2);
  try {
    store.loadOrCreate();
    FAIL() << "one of two salts was picked";
  } catch (const DeviceSaltKeyringError& error) {
    EXPECT_EQ(error.code(), DeviceSaltKeyringError::Code::keyringFailure);
    EXPECT_EQ(error.status(), keyring_status::ambiguousItems);
    // The current exception is available only inside the handler, so the message is made here and
    // not after the block.
    const std::string message = runtimeStartFailureMessage(std::current_exception());
    EXPECT_NE(message.find("more than one item"), std::string::npos) << message;
    EXPECT_NE(message.find("device salt"), std::string::npos) << message;
    // A start failure message must not give away the secret, so neither salt may appear in it.
    EXPECT_EQ(message.find(first), std::string::npos) << message;
    EXPECT_EQ(message.find(second), std::string::npos) << message;
  }
  // Both items remain, so the choice between them is left to the person who restored them.
  EXPECT_EQ(saltItemCount(), 2);
}

}  // namespace
}  // namespace pellary::app
