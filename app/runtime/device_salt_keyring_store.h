#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/foundation/bytes.h"
#include "core/store/keys/keyring_items.h"
#include "core/store/keys/secure_random.h"
#include "core/store/keys/tabrel_key_store.h"

namespace pellary::app {

// The message names the case and the keyring status, never salt bytes.
class DeviceSaltKeyringError : public std::runtime_error {
 public:
  enum class Code { keyringFailure, invalidStoredSalt, missingSalt };

  // Statuses are those of keyring_status (core/store/tabrel_key_store.h).
  static DeviceSaltKeyringError keyringFailure(std::int32_t status, std::string_view detail = {});
  static DeviceSaltKeyringError invalidStoredSalt(std::size_t storedByteCount);
  // The keyring holds no salt although data made with one exists.
  static DeviceSaltKeyringError missingSalt();

  Code code() const { return code_; }
  // keyringFailure only.
  std::int32_t status() const { return status_; }

 private:
  DeviceSaltKeyringError(Code code, const std::string& message, std::int32_t status);

  Code code_;
  std::int32_t status_;
};

// The per-device salt of the database key: 32 random bytes kept in one local,
// never synchronised keyring item, created on first use and read unchanged
// on every later start. A different salt gives a different database key, so
// nothing here ever replaces or repairs an item it finds.
class DeviceSaltKeyringStore {
 public:
  static constexpr std::size_t saltByteCount = 32;
  static constexpr const char* runtimeService = keyring::deviceSalt.service;
  static constexpr const char* runtimeAccount = keyring::deviceSalt.account;

  // The item in the Secret Service, salts from the system random source.
  DeviceSaltKeyringStore(std::string service, std::string account);
  DeviceSaltKeyringStore(std::string service, std::string account, std::shared_ptr<TabrelKeyStoring> keyring,
                         std::shared_ptr<SecureRandomGenerating> random);

  const std::string& service() const { return service_; }
  const std::string& account() const { return account_; }

  // The stored salt, or a new one stored add-only and read back. Throws
  // DeviceSaltKeyringError (a locked or unreachable keyring is a
  // keyringFailure, never "no salt") or the random source's error.
  // Blocks on the keyring.
  Bytes loadOrCreate();
  // The stored salt only: no item is missingSalt, and nothing is created.
  // For a start that finds a history, which no new salt could open.
  Bytes load();

 private:
  std::optional<Bytes> readStoredSalt();
  void addSalt(const Bytes& salt);
  Bytes checkedSalt(Bytes stored) const;

  std::string service_;
  std::string account_;
  std::shared_ptr<TabrelKeyStoring> keyring_;
  std::shared_ptr<SecureRandomGenerating> random_;
};

}  // namespace pellary::app
