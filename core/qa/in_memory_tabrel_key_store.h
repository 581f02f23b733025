#pragma once

#include <optional>
#include <stdexcept>

#include "core/foundation/bytes.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"
#include "core/store/keys/tabrel_key_store.h"

namespace pellary {

// How the in-memory key store fails, as a keyring would.
enum class QATabrelKeyStoreFailure {
  synchronizableUnavailable,  // operations on the synchronizable slot fail
  allStorageUnavailable,      // operations on either slot fail
};

class PELLARY_CORE_EXPORT QATabrelKeyStoreError : public std::runtime_error {
 public:
  explicit QATabrelKeyStoreError(QATabrelKeyStoreFailure failure);
  QATabrelKeyStoreFailure failure() const { return failure_; }

 private:
  QATabrelKeyStoreFailure failure_;
};

// Key storage in memory for tests, with a failure mode fixed at creation.
// A failing operation changes nothing.
class PELLARY_CORE_EXPORT QAInMemoryTabrelKeyStore final : public TabrelKeyStoring {
 public:
  QAInMemoryTabrelKeyStore(std::optional<Bytes> synchronizable, std::optional<Bytes> local,
                           std::optional<QATabrelKeyStoreFailure> failure);

  std::optional<Bytes> readTabrelKey(TabrelKeyStorageLocation location) override;
  void writeTabrelKey(const Bytes& key, TabrelKeyStorageLocation location) override;
  void deleteTabrelKey(TabrelKeyStorageLocation location) override;
  // An occupied slot fails with keyringFailure(duplicateItem), as the
  // system store does.
  void addTabrelKey(const Bytes& key, TabrelKeyStorageLocation location) override;

  // No failure check for these two.
  void clearAll();
  std::optional<Bytes> value(TabrelKeyStorageLocation location);

 private:
  void checkFailure(TabrelKeyStorageLocation location) const;
  std::optional<Bytes>& slot(TabrelKeyStorageLocation location);

  Mutex mutex_;
  std::optional<Bytes> synchronizable_ PELLARY_GUARDED_BY(mutex_);
  std::optional<Bytes> local_ PELLARY_GUARDED_BY(mutex_);
  const std::optional<QATabrelKeyStoreFailure> failure_;
};

}  // namespace pellary
