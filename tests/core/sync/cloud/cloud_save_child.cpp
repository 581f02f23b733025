// A second process for the compare-and-swap test: reads the login's password
// from its standard input, waits for "go", saves one record on the given
// base revision and prints what became of it.
#include <iostream>
#include <string>

#include "core/sync/cloud/cloud_database.h"
#include "tests/support/pouchdb_server.h"

using namespace pellary;

int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: cloud_save_child URL ZONE USER BASE-REV USE-COUNT CACHE\n";
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  auto credentials = std::make_shared<testing::InMemoryCloudCredentials>(CloudCredentials{argv[3], password});
  CouchCloudDatabase database({CloudServerURL::parse(argv[1]), argv[2], argv[6]}, credentials,
                              std::make_shared<CurlHttpTransport>());
  CloudRecord record;
  record.recordID = {"settings", argv[2]};
  record.recordType = "Settings";
  record.encryptedValues = {{"useCount", CloudValue(static_cast<std::int64_t>(std::stoll(argv[5])))}};
  record.changeTag = argv[4];
  std::cout << "ready" << std::endl;
  std::string go;
  std::getline(std::cin, go);
  CloudSaveResult result = database.saveRecord(record, CancellationToken());
  if (const auto* saved = std::get_if<CloudRecord>(&result)) {
    std::cout << "saved " << *saved->changeTag << std::endl;
    return 0;
  }
  const CloudError& error = std::get<CloudError>(result);
  std::cout << "failed " << error.code();
  if (const auto& server = error.serverRecord()) {
    std::cout << " " << server->changeTag.value_or("-") << " "
              << std::get<std::int64_t>(server->encryptedValues.at("useCount"));
  }
  std::cout << std::endl;
  return 0;
}
