#pragma once

#include <memory>
#include <string>

#include "core/sync/cloud/cloud_database.h"
#include "tests/support/fault_injecting_http_transport.h"
#include "tests/support/pouchdb_server.h"
#include "tests/support/temporary_directory.h"

namespace pellary::testing {

// A database of its own on the shared test server, logged in as its admin,
// through the fault hook, with its asset cache in a fresh folder.
struct CloudTestDatabase {
  explicit CloudTestDatabase(std::string zone = PouchdbServer::shared().freshDatabaseName(),
                             CurlHttpTransportOptions options = {}, PouchdbServer& server = PouchdbServer::shared())
      : zoneName(std::move(zone)),
        credentials(std::make_shared<InMemoryCloudCredentials>(server.admin())),
        http(std::make_shared<FaultInjectingHttpTransport>(std::make_shared<CurlHttpTransport>(options))),
        database(std::make_shared<CouchCloudDatabase>(
            CouchCloudDatabaseConfiguration{CloudServerURL::parse(server.url()), zoneName, cache.path() / "assets"},
            credentials, http)) {}

  TemporaryDirectory cache{"pellary-cloud-cache"};
  std::string zoneName;
  std::shared_ptr<InMemoryCloudCredentials> credentials;
  std::shared_ptr<FaultInjectingHttpTransport> http;
  std::shared_ptr<CouchCloudDatabase> database;
};

// A record as the sync transport writes them: typed values, maybe an asset.
inline CloudRecord makeCloudRecord(const std::string& zone, const std::string& name, std::int64_t useCount = 1,
                                   std::string recordType = "Clip") {
  CloudRecord record;
  record.recordID = {name, zone};
  record.recordType = std::move(recordType);
  record.encryptedValues = {{"identifier", CloudValue(name)},
                            {"modifiedAt", CloudValue(Date::fromSecondsSince1970(1700000000.25))},
                            {"useCount", CloudValue(useCount)},
                            {"nonce", CloudValue(Bytes{1, 2, 3})},
                            {"ciphertext", CloudValue(Bytes{0, 255, 7, 9})},
                            {"tag", CloudValue(Bytes(16, 0xAB))}};
  return record;
}

}  // namespace pellary::testing
