/*
 * Points the process at a session bus that does not exist and checks that the key store, and the
 * manager on top of it, fail with notAvailable instead of inventing a key. The address has to be
 * set before the first keyring call, which the suite setup takes care of. A shared helper then
 * judges each failing call by its error value and its message.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/store/keys/tabrel_key_manager.h"
#include "core/store/keys/tabrel_key_store.h"

namespace pellary {
namespace {

constexpr auto local = TabrelKeyStorageLocation::local;

// No session bus at all: every keyring call is a clear failure; nothing falls
// back to a file or a made-up key.
class NoSecretServiceTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test; the final 1 overwrites a real bus address inherited
  // from the environment.
  static void SetUpTestSuite() { ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pellary-bus", 1); }
};

// Only PellaryCryptoError is caught, so any other exception escapes to gtest and fails the test
// too.
template <class F>
void expectNotAvailable(F&& call) {
  try {
    call();
    ADD_FAILURE() << "the call succeeded without a Secret Service";
  } catch (const PellaryCryptoError& error) {
    EXPECT_EQ(error, PellaryCryptoError::keyringFailure(keyring_status::notAvailable));
    EXPECT_NE(std::string(error.what()).find("Secret Service"), std::string::npos) << error.what();
  }
}

TEST_F(NoSecretServiceTest, EveryLocalOperationFailsWithNotAvailable) {
  SystemTabrelKeyStore store("com.norvik.pellary.tabrel-key", "primary");
  expectNotAvailable([&] { store.readTabrelKey(local); });
  expectNotAvailable([&] { store.writeTabrelKey(Bytes(32, 1), local); });
  expectNotAvailable([&] { store.addTabrelKey(Bytes(32, 1), local); });
  expectNotAvailable([&] { store.deleteTabrelKey(local); });
  // The synchronizable item never exists here, with or without a service.
  EXPECT_EQ(store.readTabrelKey(TabrelKeyStorageLocation::synchronizable), std::nullopt);
}

TEST_F(NoSecretServiceTest, ManagerReportsTheFailureAndCreatesNothing) {
  TabrelKeyManager manager(std::make_shared<SystemTabrelKeyStore>("com.norvik.pellary.tabrel-key", "primary"),
                           std::make_shared<SystemTabrelKeyStore>("com.norvik.pellary.tabrel-key", "local-storage"),
                           std::make_shared<OpenSslCryptoBox>(), std::make_shared<SystemSecureRandomGenerator>());
  expectNotAvailable([&] { manager.loadOrCreateTabrelKey(); });
  expectNotAvailable([&] { manager.localStorageRoot(); });
  // Status does not throw: it turns the keyring failure into unavailable.
  EXPECT_EQ(manager.tabrelKeyStatus(), TabrelKeyStatus::unavailable);
}

}  // namespace
}  // namespace pellary
