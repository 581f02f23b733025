/*
 * Keeps one server's login as a single key store item whose bytes are a JSON object with the user
 * and the password. Writing serialises and stores it, reading parses it and checks its shape. No
 * login is held in the object itself, so each read goes back to the shared item store.
 */
#include "core/sync/cloud/cloud_credentials.h"

#include "core/foundation/bytes.h"
#include "core/foundation/json.h"
#include "core/store/keys/keyring_items.h"

namespace pellary {

SecretServiceCloudCredentialStore::SecretServiceCloudCredentialStore(const CloudServerURL& server)
    : items_(std::make_shared<SystemTabrelKeyStore>(keyring::cloudCredentialsService, server.text())) {}

SecretServiceCloudCredentialStore::SecretServiceCloudCredentialStore(const CloudServerURL&,
                                                                     std::shared_ptr<TabrelKeyStoring> items)
    : items_(std::move(items)) {}

std::optional<CloudCredentials> SecretServiceCloudCredentialStore::readCredentials() {
  std::optional<Bytes> secret = items_->readTabrelKey(TabrelKeyStorageLocation::local);
  // Declared ahead of the first return, so the exits for an absent or malformed item pass through
  // it too.
  WipeOnExit wipe(secret);
  if (!secret) return std::nullopt;
  // The last argument turns exceptions off: bytes that are not JSON give a discarded value, which
  // reads as no login.
  Json json = Json::parse(secret->begin(), secret->end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  auto user = json.find("user");
  auto password = json.find("password");
  if (user == json.end() || password == json.end() || !user->is_string() || !password->is_string()) {
    return std::nullopt;
  }
  CloudCredentials credentials{user->get<std::string>(), password->get<std::string>()};
  return credentials;
}

void SecretServiceCloudCredentialStore::writeCredentials(const CloudCredentials& credentials) {
  Bytes secret = bytesFromString(Json{{"user", credentials.user}, {"password", credentials.password}}.dump());
  WipeOnExit wipe(secret);
  items_->writeTabrelKey(secret, TabrelKeyStorageLocation::local);
}

void SecretServiceCloudCredentialStore::deleteCredentials() {
  items_->deleteTabrelKey(TabrelKeyStorageLocation::local);
}

}  // namespace pellary
