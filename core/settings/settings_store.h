#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/foundation/bytes.h"
#include "core/foundation/defaults_store.h"
#include "core/foundation/export.h"

namespace pellary {

// Where the settings document's bytes live between runs. The view model alone
// reads and writes them, on the GUI thread.
class SettingsPersisting {
 public:
  virtual ~SettingsPersisting() = default;

  // The stored bytes; nothing when none are stored. May throw.
  virtual std::optional<Bytes> load() = 0;
  // Replaces whatever was stored. May throw; its what() is shown to the user.
  virtual void save(const Bytes& bytes) = 0;
};

// The document as one data value under one key of the user's defaults.
//
// A stored value that is not a readable settings document (bytes that do not
// decode, or a value of another type) is never lost: the first save copies it
// to a side key ("<key>.undecodable", then "-2", "-3" …) before replacing it.
class PELLARY_CORE_EXPORT DefaultsSettingsStore : public SettingsPersisting {
 public:
  static constexpr std::string_view standardKey = "pellary.settings.v1";

  DefaultsSettingsStore(std::shared_ptr<DefaultsStore> defaults, std::string key);

  const std::shared_ptr<DefaultsStore>& defaults() const { return defaults_; }
  const std::string& key() const { return key_; }

  // Nothing when no value is stored. Throws SettingsDocumentUnreadable when
  // the value is not data (a string, a number, a list) or the defaults file
  // itself did not parse, so lost settings are not taken for a first start.
  std::optional<Bytes> load() override;
  // Throws std::filesystem::filesystem_error when the defaults file cannot be
  // written; then nothing has changed.
  void save(const Bytes& bytes) override;

 private:
  void keepUnreadableValueAside();
  // The first free side key: "<key>.undecodable", then "-2", "-3" …
  std::string asideKey() const;

  std::shared_ptr<DefaultsStore> defaults_;
  std::string key_;
  // The bytes of the last save: when the stored value still equals them it is
  // known to be readable and needs no decoding before the next save.
  std::optional<Bytes> lastSaved_;
};

}  // namespace pellary
