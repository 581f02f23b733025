// The device salt against a real Secret Service (run inside
// scripts/with-desktop), with items planted the way a person restoring one
// would: secret-tool, the same visible attributes, no schema name of ours.
#include <gtest/gtest.h>

#include <QProcess>
#include <string>

#include "app/runtime/device_salt_keychain_store.h"
#include "app/runtime/tabrel_runtime.h"
#include "tests/support/outside_programs.h"

using pellary::testing::outsideProgram;

namespace pellary::app {
namespace {

// Name and value pairs as secret-tool expects them. Storing, searching, looking up and clearing
// all use this one list, so the helpers and the store under test must agree on it to see the same
// items.
const QStringList saltAttributes = {"service",        DeviceSaltKeychainStore::runtimeService,
                                    "account",        DeviceSaltKeychainStore::runtimeAccount,
                                    "synchronizable", "false"};

// Runs secret-tool once and returns what it printed. The checks are EXPECT and not ASSERT because
// a fatal assertion cannot be used in a function that returns a value.
std::string secretTool(const QStringList& arguments, const std::string& input = {}) {
  QProcess process;
  process.start(outsideProgram("secret-tool"), arguments);
  EXPECT_TRUE(process.waitForStarted(10'000));
  process.write(input.data(), static_cast<qint64>(input.size()));
  // secret-tool reads the secret up to the end of its input, so without this it would keep waiting
  // and the wait below would time out.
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
    // The search prints a heading for each item, its object path in square brackets. Attribute and
    // secret lines do not start that way, so counting headings counts items.
    if (line.startsWith("[/")) ++count;
  }
  return count;
}

class DeviceSaltKeychainStoreIntegrationTest : public ::testing::Test {
 protected:
  // The items live in the Secret Service and not in the fixture, so one left behind would change
  // the counts and results of the next test.
  void TearDown() override { secretTool(QStringList{"clear"} + saltAttributes); }

  DeviceSaltKeychainStore store{DeviceSaltKeychainStore::runtimeService, DeviceSaltKeychainStore::runtimeAccount};
};

TEST_F(DeviceSaltKeychainStoreIntegrationTest, ARestoredSaltIsFoundAndNoSecondOneIsMade) {
  // The text has 14 + 10 + 8 = 32 characters, which the assertion below holds against the length
  // the store demands.
  const std::string restored = "restored-salt-0123456789abcdefgh";
  ASSERT_EQ(restored.size(), DeviceSaltKeychainStore::saltByteCount);
  plantSalt(restored);

  EXPECT_EQ(store.loadOrCreate(), Bytes(restored.begin(), restored.end()));
  EXPECT_EQ(saltItemCount(), 1);
}

TEST_F(DeviceSaltKeychainStoreIntegrationTest, ARestoredSaltOfSixteenBytesIsRefusedAndLeftInPlace) {
  const std::string planted = "0123456789abcdef";
  plantSalt(planted);
  try {
    store.loadOrCreate();
    FAIL() << "a 16-byte salt was accepted";
  } catch (const DeviceSaltKeychainError& error) {
    EXPECT_EQ(error.code(), DeviceSaltKeychainError::Code::invalidStoredSalt);
  }
  EXPECT_EQ(saltItemCount(), 1);
  // Reading the value back shows that the refused salt was not overwritten, which the count alone
  // could not tell.
  EXPECT_EQ(secretTool(QStringList{"lookup"} + saltAttributes), planted);
}

TEST_F(DeviceSaltKeychainStoreIntegrationTest, TwoSaltItemsStopTheStartWithAMessageNamingTheSalt) {
  // Both texts are 32 characters long, so neither can be refused for its length and the ambiguity
  // is the one reason to fail.
  const std::string first = "first-salt-0123456789abcdefghijk";
  const std::string second = "second-salt-0123456789abcdefghij";
  plantSalt(first);
  // The additional attribute makes this a second item and not a replacement of the first, which
  // the count below confirms before the store is tried.
  plantSalt(second, {"xdg:schema", "com.norvik.pellary.Key"});  // as this program stores it
  ASSERT_EQ(saltItemCount(), 2);
  try {
    store.loadOrCreate();
    FAIL() << "one of two salts was picked";
  } catch (const DeviceSaltKeychainError& error) {
    EXPECT_EQ(error.code(), DeviceSaltKeychainError::Code::keychainFailure);
    EXPECT_EQ(error.status(), keychain_status::ambiguousItems);
    // std::current_exception() holds the error only while it is being handled, so the message has
    // to be built inside this catch block.
    const std::string message = runtimeStartFailureMessage(std::current_exception());
    EXPECT_NE(message.find("more than one item"), std::string::npos) << message;
    EXPECT_NE(message.find("device salt"), std::string::npos) << message;
    // The message may be shown or logged, so it must name the problem without revealing either
    // salt.
    EXPECT_EQ(message.find(first), std::string::npos) << message;
    EXPECT_EQ(message.find(second), std::string::npos) << message;
  }
  EXPECT_EQ(saltItemCount(), 2);
}

}  // namespace
}  // namespace pellary::app
