#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/foundation/export.h"
#include "core/sync/cloud/cloud_credentials.h"
#include "core/sync/cloud/cloud_server_url.h"

namespace pellary {

using CloudCredentialStoreFactory = std::function<std::shared_ptr<CloudCredentialStoring>(const CloudServerURL&)>;

// What the settings do with the sync server's login: save it for a server and
// read back whose it is. The password goes in and never comes back out.
// Blocking (the Secret Service answers over D-Bus): run it on a worker.
class PELLARY_CORE_EXPORT SyncServerLogin {
 public:
  // Without a factory: the Secret Service's item for each address.
  explicit SyncServerLogin(CloudCredentialStoreFactory factory = {});

  // Throws what the store throws when the login cannot be kept.
  void save(const CloudServerURL& server, const CloudCredentials& credentials) const;
  // The user name saved for the server; none when there is none.
  std::optional<std::string> userName(const CloudServerURL& server) const;

 private:
  CloudCredentialStoreFactory factory_;
};

}  // namespace pellary
