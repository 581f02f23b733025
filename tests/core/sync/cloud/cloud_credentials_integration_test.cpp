// Runs inside scripts/with-desktop: a private session bus with an unlocked
// gnome-keyring Secret Service, and the test server.
#include <gtest/gtest.h>

#include "core/store/keys/keyring_items.h"
#include "core/store/keys/tabrel_key_store.h"
#include "core/sync/cloud/cloud_credentials.h"
#include "core/sync/cloud/cloud_database.h"
#include "tests/support/pouchdb_server.h"

namespace pellary {
namespace {

using testing::PouchdbServer;

TEST(SecretServiceCloudCredentialStore, TheLoginLivesInTheKeyringPerServerAndLogsTheDatabaseIn) {
  CloudServerURL server = CloudServerURL::parse(PouchdbServer::shared().url());
  auto store = std::make_shared<SecretServiceCloudCredentialStore>(server);
  store->deleteCredentials();
  EXPECT_FALSE(store->readCredentials());

  testing::TemporaryDirectory cache;
  CouchCloudDatabase database({server, "tabrel", cache.path()}, store, std::make_shared<CurlHttpTransport>());
  EXPECT_EQ(database.account(CancellationToken()).status, CloudAccountStatus::noAccount);

  store->writeCredentials(PouchdbServer::shared().admin());
  EXPECT_EQ(database.account(CancellationToken()).status, CloudAccountStatus::available);

  // One item under the cloud service, its account the server's address;
  // another server's store sees nothing of it.
  SystemTabrelKeyStore item(keyring::cloudCredentialsService, server.text());
  EXPECT_TRUE(item.readTabrelKey(TabrelKeyStorageLocation::local));
  SecretServiceCloudCredentialStore other(CloudServerURL::parse("https://sync.example.org"));
  EXPECT_FALSE(other.readCredentials());

  store->deleteCredentials();
  EXPECT_FALSE(item.readTabrelKey(TabrelKeyStorageLocation::local));
  EXPECT_EQ(database.account(CancellationToken()).status, CloudAccountStatus::noAccount);
}

}  // namespace
}  // namespace pellary
