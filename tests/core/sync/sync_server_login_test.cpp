/*
 * Shows that a login saved for one server address is read back for that address alone, and that a
 * store which fails makes both save and read throw. The factory handed to SyncServerLogin looks
 * stores up in a map by the server's text. A later read therefore meets what an earlier save left,
 * though a new credential store object is made for each call.
 */
#include "core/sync/sync_server_login.h"

#include <gtest/gtest.h>

#include <map>

#include "core/qa/in_memory_tabrel_key_store.h"

namespace pellary {
namespace {

// One in-memory item store per server address, as the Secret Service keeps
// one item per address.
struct ItemsByServer {
  std::map<std::string, std::shared_ptr<QAInMemoryTabrelKeyStore>> items;
  std::optional<QATabrelKeyStoreFailure> failure;

  CloudCredentialStoreFactory factory() {
    // The lambda holds a pointer to this struct, so the struct must outlive the login built from
    // it.
    return [this](const CloudServerURL& server) -> std::shared_ptr<CloudCredentialStoring> {
      auto& slot = items[server.text()];
      if (!slot) slot = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, failure);
      return std::make_shared<SecretServiceCloudCredentialStore>(server, slot);
    };
  }
};

TEST(SyncServerLogin, ReadsBackTheUserNameOfTheServerItWasSavedFor) {
  ItemsByServer items;
  const SyncServerLogin login(items.factory());
  const auto server = CloudServerURL::parse("https://sync.example.org");
  const auto other = CloudServerURL::parse("https://other.example.org");
  EXPECT_EQ(login.userName(server), std::nullopt);

  login.save(server, {"ann", "secret words"});
  EXPECT_EQ(login.userName(server), "ann");
  EXPECT_EQ(login.userName(other), std::nullopt);
}

TEST(SyncServerLogin, PassesOnAStoreThatCannotKeepTheLogin) {
  ItemsByServer items;
  // Set before the first save, because a slot takes the failure over when it is made.
  items.failure = QATabrelKeyStoreFailure::allStorageUnavailable;
  const SyncServerLogin login(items.factory());
  const auto server = CloudServerURL::parse("https://sync.example.org");
  EXPECT_THROW(login.save(server, {"ann", "secret words"}), QATabrelKeyStoreError);
  EXPECT_THROW(login.userName(server), QATabrelKeyStoreError);
}

}  // namespace
}  // namespace pellary
