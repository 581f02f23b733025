#include "core/sync/cloud/cloud_credentials.h"

#include <gtest/gtest.h>

#include "core/qa/in_memory_tabrel_key_store.h"

namespace pellary {
namespace {

TEST(SecretServiceCloudCredentialStore, KeepsTheLoginAsOneItemAndReadsAForeignItemAsNone) {
  auto items = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt);
  SecretServiceCloudCredentialStore store(CloudServerURL::parse("https://sync.example.org"), items);
  EXPECT_FALSE(store.readCredentials());
  store.writeCredentials({"ann", "pa\"ss word"});
  std::optional<CloudCredentials> read = store.readCredentials();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->user, "ann");
  EXPECT_EQ(read->password, "pa\"ss word");
  EXPECT_FALSE(items->value(TabrelKeyStorageLocation::synchronizable));

  for (const char* foreign : {"plain password", "{}", R"({"user":"ann"})", R"({"user":1,"password":"x"})"}) {
    SCOPED_TRACE(foreign);
    items->writeTabrelKey(bytesFromString(foreign), TabrelKeyStorageLocation::local);
    EXPECT_FALSE(store.readCredentials());
  }
  store.deleteCredentials();
  EXPECT_FALSE(items->value(TabrelKeyStorageLocation::local));
  store.deleteCredentials();
}

}  // namespace
}  // namespace pellary
