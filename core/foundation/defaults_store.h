#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/foundation/bytes.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"

namespace pellary {

// One value of the defaults store. It keeps its type: a typed getter of the
// wrong type gives nothing, as the store's getters do.
class PELLARY_CORE_EXPORT DefaultsValue {
 public:
  enum class Type { data, string, number, boolean, list };
  using List = std::vector<DefaultsValue>;

  static DefaultsValue fromData(Bytes data);
  static DefaultsValue fromString(std::string text);
  // Numbers keep whether they are whole: an integer reads back exactly.
  static DefaultsValue fromInteger(std::int64_t value);
  // Throws std::invalid_argument for NaN and the infinities (no JSON form).
  static DefaultsValue fromNumber(double value);
  static DefaultsValue fromBoolean(bool value);
  static DefaultsValue fromList(List values);

  Type type() const;

  const Bytes* asData() const;
  const std::string* asString() const;
  // Any number, as a double.
  std::optional<double> asNumber() const;
  // A number that is whole and fits.
  std::optional<std::int64_t> asInteger() const;
  std::optional<bool> asBoolean() const;
  const List* asList() const;

  bool operator==(const DefaultsValue&) const = default;

 private:
  using Storage = std::variant<Bytes, std::string, std::int64_t, double, bool, List>;
  explicit DefaultsValue(Storage storage) : storage_(std::move(storage)) {}
  Storage storage_;
};

// The user's defaults: a small typed key/value file, kept for the settings,
// the snippet list, the sync engine's state and the launch flags.
//
// One object per file within the process (`shared`), so every part of the
// program sees the same values. Every change is written through at once,
// atomically (temporary file and rename, mode 0600, folder 0700); a failed
// write throws and leaves the value as it was. A file that does not parse is
// never overwritten: it is moved aside as "<name>.corrupt-<UTC time>" before
// the first write, and the store starts empty.
class PELLARY_CORE_EXPORT DefaultsStore {
 public:
  // The same object for the same file (compared by canonical path) while any
  // holder keeps it; a later call after the last holder let go reads the file
  // afresh. Throws std::filesystem::filesystem_error when the file exists but
  // cannot be read.
  static std::shared_ptr<DefaultsStore> shared(const std::filesystem::path& file);

  // $XDG_CONFIG_HOME/pellary/defaults.json, else ~/.config/pellary/defaults.json.
  static std::filesystem::path standardPath();
  static std::shared_ptr<DefaultsStore> standard();

  DefaultsStore(const DefaultsStore&) = delete;
  DefaultsStore& operator=(const DefaultsStore&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::optional<DefaultsValue> value(std::string_view key) const;
  std::optional<Bytes> data(std::string_view key) const;
  std::optional<std::string> string(std::string_view key) const;
  std::optional<double> number(std::string_view key) const;
  std::optional<std::int64_t> integer(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<DefaultsValue::List> list(std::string_view key) const;
  std::vector<std::string> keys() const;

  // Removes the temporary files an interrupted write left beside the file
  // (".<name>.<uuid>.tmp"). Only for the one process that writes the file;
  // a file that cannot be removed is left. Returns how many were removed.
  std::size_t removeStaleTemporaryFiles();

  // Writes through; throws std::filesystem::filesystem_error when the file
  // cannot be written, and then nothing has changed.
  void set(const std::string& key, DefaultsValue value);
  void remove(const std::string& key);

  // Reads the file again, taking in changes made outside this object. A file
  // that has become unreadable as JSON is treated as at construction.
  void reload();
  // The file found at the last read did not parse, so its values are not
  // here (the file itself is moved aside at the first write).
  bool foundUnreadableFile() const;

 private:
  explicit DefaultsStore(std::filesystem::path path);

  void loadLocked() PELLARY_REQUIRES(mutex_);
  void writeLocked(const std::map<std::string, DefaultsValue, std::less<>>& values) PELLARY_REQUIRES(mutex_);

  const std::filesystem::path path_;
  // Guards the values; also held across the file write, so that the file
  // always ends with the last change.
  mutable Mutex mutex_;
  std::map<std::string, DefaultsValue, std::less<>> values_ PELLARY_GUARDED_BY(mutex_);
  // The file on disk did not parse; it is moved aside before the next write.
  bool keepFileAside_ PELLARY_GUARDED_BY(mutex_) = false;
  bool foundUnreadableFile_ PELLARY_GUARDED_BY(mutex_) = false;
};

}  // namespace pellary
