#pragma once

namespace pellary {

// One item the system keeps in the Secret Service.
struct KeyringItem {
  const char* service;
  const char* account;
};

// Every item, by role: the program, the runtime and the messages that name an
// item all read them here.
namespace keyring {
inline constexpr KeyringItem tabrelKey{"com.norvik.pellary.tabrel-key", "primary"};
inline constexpr KeyringItem localStorageRoot{"com.norvik.pellary.tabrel-key", "local-storage"};
inline constexpr KeyringItem deviceSalt{"com.norvik.pellary.device-salt", "database"};
// The sync server's user name and password: one item per server address (the account).
inline constexpr const char* cloudCredentialsService = "com.norvik.pellary.cloud";
}  // namespace keyring

}  // namespace pellary
