#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/foundation/export.h"
#include "core/store/keys/tabrel_key_store.h"
#include "core/sync/cloud/cloud_server_url.h"

namespace pellary {

// The sync server's login. Kept only in the Secret Service; never written to
// a file, a URL, a log line or a message.
struct CloudCredentials {
  std::string user;
  std::string password;
};

// Reads and writes the login of one server. Blocking: run it on a worker.
class PELLARY_CORE_EXPORT CloudCredentialStoring {
 public:
  virtual ~CloudCredentialStoring() = default;
  virtual std::optional<CloudCredentials> readCredentials() = 0;
  virtual void writeCredentials(const CloudCredentials& credentials) = 0;
  // Deleting absent credentials is no error.
  virtual void deleteCredentials() = 0;
};

// One Secret Service item per server address: service
// "com.norvik.pellary.cloud", account the address, the secret a small JSON
// object with the user name and password. The item is tied to the address so
// that a login is never sent to another server. Failures of the Secret
// Service come as the key store's errors; an item that is not such an object
// reads as none.
class PELLARY_CORE_EXPORT SecretServiceCloudCredentialStore final : public CloudCredentialStoring {
 public:
  explicit SecretServiceCloudCredentialStore(const CloudServerURL& server);
  // Over another item store (the tests' in-memory one).
  SecretServiceCloudCredentialStore(const CloudServerURL& server, std::shared_ptr<TabrelKeyStoring> items);

  std::optional<CloudCredentials> readCredentials() override;
  void writeCredentials(const CloudCredentials& credentials) override;
  void deleteCredentials() override;

 private:
  std::shared_ptr<TabrelKeyStoring> items_;
};

}  // namespace pellary
