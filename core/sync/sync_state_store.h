#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/foundation/bytes.h"
#include "core/foundation/defaults_store.h"
#include "core/foundation/export.h"

namespace pellary {

// Where the sync transport keeps its engine's state between launches. The
// store only keeps the bytes; the transport encodes and decodes them. Both
// operations may block and may throw.
class PELLARY_CORE_EXPORT SyncStateStoring {
 public:
  virtual ~SyncStateStoring() = default;
  // The stored state; none when nothing is stored.
  virtual std::optional<Bytes> readState() = 0;
  // Replaces the stored state; none removes it.
  virtual void writeState(const std::optional<Bytes>& state) = 0;
};

// The state as one data value in the defaults. Every call is one access to
// the defaults store, which serialises them; the last write wins, also
// between two stores over the same defaults and key.
class PELLARY_CORE_EXPORT DefaultsSyncStateStore final : public SyncStateStoring {
 public:
  static constexpr std::string_view defaultKey = "cloudKitSyncEngineState.v1";

  // No input or output happens here.
  DefaultsSyncStateStore(std::shared_ptr<DefaultsStore> defaults, std::string key);

  // A value of another type under the key (a string, a number) reads as none
  // and stays where it is.
  std::optional<Bytes> readState() override;
  // Throws std::filesystem::filesystem_error when the defaults file cannot be
  // written; the stored value is then unchanged.
  void writeState(const std::optional<Bytes>& state) override;

 private:
  const std::shared_ptr<DefaultsStore> defaults_;
  const std::string key_;
};

}  // namespace pellary
