/*
 * Keeps the settings document as one data value in a defaults store. Loading hands back the raw
 * bytes without decoding them, so a document that does not decode is noticed by the caller and not
 * here. Saving first moves a copy of an unreadable value out of the way, then overwrites it and
 * remembers the bytes written.
 */
#include "core/settings/settings_store.h"

#include <exception>
#include <utility>

#include "core/settings/settings_snapshot.h"

namespace pellary {
namespace {

bool isReadableDocument(const DefaultsValue& value) {
  const Bytes* data = value.asData();
  if (!data) return false;
  try {
    decodeSettingsDocument(*data);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

DefaultsSettingsStore::DefaultsSettingsStore(std::shared_ptr<DefaultsStore> defaults, std::string key)
    : defaults_(std::move(defaults)), key_(std::move(key)) {}

std::optional<Bytes> DefaultsSettingsStore::load() {
  std::optional<DefaultsValue> value = defaults_->value(key_);
  if (value && !value->asData()) {
    // Taken for "nothing stored", it would begin onboarding again under the
    // least strict rules, dropping the choices the value once held.
    throw SettingsDocumentUnreadable(
        "The stored settings are not a settings document (the value has the wrong type). "
        "At the first save that value is kept in " +
        defaults_->path().string() + " under the key \"" + asideKey() + "\".");
  }
  std::optional<Bytes> stored = value ? std::optional<Bytes>(*value->asData()) : std::nullopt;
  // Asked only when the key holds no value: once data is stored under it, those bytes are returned
  // whatever the file was like.
  if (!stored && defaults_->foundUnreadableFile()) {
    throw SettingsDocumentUnreadable("The settings file " + defaults_->path().string() +
                                     " is not readable as a settings file. At the first save it is kept beside the "
                                     "new one, named \"" +
                                     defaults_->path().filename().string() + ".corrupt-\" and the time.");
  }
  return stored;
}

void DefaultsSettingsStore::save(const Bytes& bytes) {
  // Must run before the set below, which replaces the only copy of the old value.
  keepUnreadableValueAside();
  defaults_->set(key_, DefaultsValue::fromData(bytes));
  // Reached only when the write did not throw, so a failed save leaves the earlier bytes in place
  // for the comparison.
  lastSaved_ = bytes;
}

void DefaultsSettingsStore::keepUnreadableValueAside() {
  const auto stored = defaults_->value(key_);
  if (!stored) return;
  if (lastSaved_ && stored->asData() && *stored->asData() == *lastSaved_) return;
  if (isReadableDocument(*stored)) return;
  defaults_->set(asideKey(), *stored);
}

std::string DefaultsSettingsStore::asideKey() const {
  const std::string base = key_ + ".undecodable";
  std::string aside = base;
  // With ".undecodable" and ".undecodable-2" both taken, the loop stops at "-3", so no earlier
  // copy is overwritten.
  for (int n = 2; defaults_->value(aside); ++n) aside = base + "-" + std::to_string(n);
  return aside;
}

}  // namespace pellary
