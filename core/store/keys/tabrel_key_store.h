#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/foundation/bytes.h"
#include "core/foundation/export.h"

namespace pellary {

enum class TabrelKeyStorageLocation {
  synchronizable,  // shared with the user's other machines (never available here)
  local,           // stays on this machine
};

// Statuses carried by PellaryCryptoError::keyringFailure. Not-found never
// surfaces as an error: a read answers with nothing instead.
namespace keyring_status {
constexpr std::int32_t itemWithoutData = 1;            // an item matched but held no secret
constexpr std::int32_t synchronizableUnsupported = 2;  // nothing syncs keys between machines here
constexpr std::int32_t operationFailed = 3;            // the Secret Service refused the call
constexpr std::int32_t notAvailable = 4;               // no Secret Service answers on the session bus
constexpr std::int32_t ambiguousItems = 5;             // two or more items answer one lookup; none is picked
constexpr std::int32_t duplicateItem = 6;              // an add-only write found an item in place
constexpr std::int32_t notFound = 7;
constexpr std::int32_t noDefaultKeyring = 8;  // the service answers but has no default keyring yet
constexpr std::int32_t locked = 9;            // the keyring is locked; unlock it and try again
}  // namespace keyring_status

// Key storage with one item per location. Every operation is a blocking call:
// run it on a worker, never on a GUI thread.
class TabrelKeyStoring {
 public:
  virtual ~TabrelKeyStoring() = default;

  // The stored bytes, or nothing when there is no item.
  virtual std::optional<Bytes> readTabrelKey(TabrelKeyStorageLocation location) = 0;
  // Creates the item or replaces its data.
  virtual void writeTabrelKey(const Bytes& key, TabrelKeyStorageLocation location) = 0;
  // Deleting an item that does not exist is no error.
  virtual void deleteTabrelKey(TabrelKeyStorageLocation location) = 0;
  // Creates the item only when there is none; an existing item is left as it
  // is and the call fails with keyringFailure(duplicateItem). New keys are
  // stored this way so that nothing ever replaces a key it did not read.
  virtual void addTabrelKey(const Bytes& key, TabrelKeyStorageLocation location) = 0;
};

// Keys in the Secret Service (libsecret): one item per (service, account,
// synchronizable) in the default keyring, holding the raw key bytes. Items
// are found by those three attributes alone, so an item restored with another
// tool (secret-tool) is found too; two items for one pair are an error
// (ambiguousItems), never a choice. The synchronizable location reads as
// absent and refuses writes, since nothing here syncs secrets between
// machines; keys move with the recovery phrase. Without a reachable, unlocked
// default keyring every call fails with keyringFailure(notAvailable,
// noDefaultKeyring or locked); there is no other fallback.
class PELLARY_CORE_EXPORT SystemTabrelKeyStore final : public TabrelKeyStoring {
 public:
  SystemTabrelKeyStore(std::string service, std::string account);

  const std::string& service() const { return service_; }
  const std::string& account() const { return account_; }

  std::optional<Bytes> readTabrelKey(TabrelKeyStorageLocation location) override;
  void writeTabrelKey(const Bytes& key, TabrelKeyStorageLocation location) override;
  void deleteTabrelKey(TabrelKeyStorageLocation location) override;
  void addTabrelKey(const Bytes& key, TabrelKeyStorageLocation location) override;

 private:
  std::string service_;
  std::string account_;
};

}  // namespace pellary
