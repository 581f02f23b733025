/*
 * Saves and reads the sync server's login through a credential store that it asks the factory for
 * at each call; neither the store nor the login is kept here.
 */
#include "core/sync/sync_server_login.h"

#include <utility>

namespace pellary {

SyncServerLogin::SyncServerLogin(CloudCredentialStoreFactory factory) : factory_(std::move(factory)) {
  // Calling an empty std::function throws std::bad_function_call, so the default is put in place
  // before save() or userName() can run.
  if (!factory_) {
    factory_ = [](const CloudServerURL& server) { return std::make_shared<SecretServiceCloudCredentialStore>(server); };
  }
}

void SyncServerLogin::save(const CloudServerURL& server, const CloudCredentials& credentials) const {
  factory_(server)->writeCredentials(credentials);
}

std::optional<std::string> SyncServerLogin::userName(const CloudServerURL& server) const {
  std::optional<CloudCredentials> stored = factory_(server)->readCredentials();
  if (!stored) return std::nullopt;
  // The password read along with the name is wiped before it is dropped.
  stored->password.assign(stored->password.size(), '\0');
  return std::move(stored->user);
}

}  // namespace pellary
