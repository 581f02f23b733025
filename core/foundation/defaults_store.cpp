/*
 * Keeps typed settings in memory and mirrors them in one JSON file, with one live store per
 * canonical path within the process. Loading reads the whole file; set and remove change a copy of
 * the map, write that copy and only then put it in place, so a failed write leaves memory as it
 * was. A file that cannot be decoded yields an empty store and is renamed at the next write
 * instead of being overwritten. Methods ending in Locked expect the caller to hold mutex_, which
 * guards the map and both flags.
 */
#include "core/foundation/defaults_store.h"

#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "core/foundation/base64.h"
#include "core/foundation/file_io.h"
#include "core/foundation/json.h"
#include "core/foundation/uuid.h"

namespace pellary {

namespace {

namespace fs = std::filesystem;

// Compared on load: a file with another number counts as unreadable, so raising this sets existing
// settings aside unless loadLocked learns to read the old layout.
constexpr int fileFormat = 1;

// ---- values ------------------------------------------------------------

const char* typeName(DefaultsValue::Type type) {
  // These names are part of the file format; decodeValue compares against the same literals.
  switch (type) {
    case DefaultsValue::Type::data:
      return "data";
    case DefaultsValue::Type::string:
      return "string";
    case DefaultsValue::Type::number:
      return "number";
    case DefaultsValue::Type::boolean:
      return "boolean";
    case DefaultsValue::Type::list:
      return "list";
  }
  return "";
}

Json encodeValue(const DefaultsValue& value) {
  // The type is stored beside the value because JSON alone cannot tell data from string: both are
  // JSON strings. A true flag becomes {"type": "boolean", "value": true}.
  Json out = Json::object();
  out["type"] = typeName(value.type());
  switch (value.type()) {
    case DefaultsValue::Type::data:
      out["value"] = base64Encode(*value.asData());
      break;
    case DefaultsValue::Type::string:
      out["value"] = *value.asString();
      break;
    case DefaultsValue::Type::number:
      // Only a stored integer is written as one; a whole double stays a double.
      if (auto whole = value.asInteger(); whole && value == DefaultsValue::fromInteger(*whole)) {
        out["value"] = *whole;
      } else {
        // The JSON library writes a whole double with a decimal point, 3 as 3.0, so decodeValue
        // sees a float again.
        out["value"] = *value.asNumber();
      }
      break;
    case DefaultsValue::Type::boolean:
      out["value"] = *value.asBoolean();
      break;
    case DefaultsValue::Type::list: {
      Json items = Json::array();
      // Each item carries its own type, so lists can be mixed and nested.
      for (const auto& item : *value.asList()) items.push_back(encodeValue(item));
      out["value"] = std::move(items);
      break;
    }
  }
  return out;
}

// Throws JsonDecodingError for anything that is not a value this store wrote.
DefaultsValue decodeValue(const Json& entry) {
  if (!entry.is_object()) throw JsonDecodingError("a value is not an object");
  const auto type = entry.find("type");
  const auto value = entry.find("value");
  if (type == entry.end() || !type->is_string() || value == entry.end()) {
    throw JsonDecodingError("a value lacks its type or content");
  }
  const auto& name = type->get_ref<const std::string&>();
  if (name == "data" && value->is_string()) {
    auto bytes = base64Decode(value->get_ref<const std::string&>());
    if (!bytes) throw JsonDecodingError("a data value is not Base64");
    return DefaultsValue::fromData(std::move(*bytes));
  }
  if (name == "string" && value->is_string()) return DefaultsValue::fromString(value->get<std::string>());
  // The parser holds non-negative integers as unsigned, and is_number_integer accepts those too.
  // Without this check 9223372036854775808 would turn negative in the conversion below.
  if (name == "number" && value->is_number_unsigned() &&
      value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw JsonDecodingError("a number is out of range");
  }
  if (name == "number" && value->is_number_integer()) return DefaultsValue::fromInteger(value->get<std::int64_t>());
  if (name == "number" && value->is_number_float()) return DefaultsValue::fromNumber(value->get<double>());
  if (name == "boolean" && value->is_boolean()) return DefaultsValue::fromBoolean(value->get<bool>());
  if (name == "list" && value->is_array()) {
    DefaultsValue::List items;
    items.reserve(value->size());
    for (const auto& item : *value) items.push_back(decodeValue(item));
    return DefaultsValue::fromList(std::move(items));
  }
  // Also reached when the type is known but the content does not fit it, such as a "boolean"
  // holding a string.
  throw JsonDecodingError("a value has an unknown type");
}

// ---- paths -------------------------------------------------------------

fs::path homeDirectory() {
  // An empty HOME counts as unset, and the user database is asked next.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  throw std::runtime_error("The home folder is unknown: set HOME.");
}

fs::path configHome() {
  // The XDG rule: a relative value is invalid and ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) return xdg;
  return homeDirectory() / ".config";
}

fs::path canonicalPath(const fs::path& file) {
  // Resolves links in the part of the path that exists and does not need the file itself, so
  // different spellings of one path give one registry key even before the first write.
  return fs::weakly_canonical(fs::absolute(file));
}

std::string utcTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// "<name>.corrupt-<time>", with a counter when that name is taken.
fs::path asideName(const fs::path& file) {
  const std::string base = file.string() + ".corrupt-" + utcTimestamp();
  fs::path candidate = base;
  // The time has a resolution of one second, so a second file in that second gets "-2", the next
  // "-3".
  for (int n = 2; fs::exists(candidate); ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

}  // namespace

// ---- DefaultsValue ---------------------------------------------------------

DefaultsValue DefaultsValue::fromData(Bytes data) {
  return DefaultsValue(Storage(std::move(data)));
}
DefaultsValue DefaultsValue::fromString(std::string text) {
  return DefaultsValue(Storage(std::move(text)));
}
DefaultsValue DefaultsValue::fromInteger(std::int64_t value) {
  // Kept as an integer, not as a double, so values beyond 2^53 stay exact.
  return DefaultsValue(Storage(value));
}
DefaultsValue DefaultsValue::fromNumber(double value) {
  // JSON has no form for NaN or infinity; the library would write null, which decodeValue refuses,
  // and one such entry would make the whole file unreadable.
  if (!std::isfinite(value)) throw std::invalid_argument("A defaults number must be finite.");
  return DefaultsValue(Storage(value));
}
DefaultsValue DefaultsValue::fromBoolean(bool value) {
  return DefaultsValue(Storage(value));
}
DefaultsValue DefaultsValue::fromList(List values) {
  return DefaultsValue(Storage(std::move(values)));
}

DefaultsValue::Type DefaultsValue::type() const {
  // The numbers are positions in the Storage variant, so reordering its alternatives means
  // changing this switch. Integers and doubles are separate alternatives but one type to callers.
  switch (storage_.index()) {
    case 0:
      return Type::data;
    case 1:
      return Type::string;
    case 2:
    case 3:
      return Type::number;
    case 4:
      return Type::boolean;
    default:
      return Type::list;
  }
}

const Bytes* DefaultsValue::asData() const {
  return std::get_if<Bytes>(&storage_);
}
const std::string* DefaultsValue::asString() const {
  return std::get_if<std::string>(&storage_);
}

std::optional<double> DefaultsValue::asNumber() const {
  // Integers beyond 2^53 may be rounded here; asInteger returns them exactly.
  if (const auto* whole = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*whole);
  if (const auto* real = std::get_if<double>(&storage_)) return *real;
  return std::nullopt;
}

std::optional<std::int64_t> DefaultsValue::asInteger() const {
  if (const auto* whole = std::get_if<std::int64_t>(&storage_)) return *whole;
  if (const auto* real = std::get_if<double>(&storage_)) {
    // 2^63 itself does not fit, hence the strict upper bound.
    constexpr double limit = 9223372036854775808.0;
    // Only whole doubles in range convert: 2.0 gives 2, 2.5 gives nothing. The range test must
    // come before the cast, which is undefined for values that do not fit.
    if (std::trunc(*real) == *real && *real >= -limit && *real < limit) return static_cast<std::int64_t>(*real);
  }
  return std::nullopt;
}

std::optional<bool> DefaultsValue::asBoolean() const {
  if (const auto* flag = std::get_if<bool>(&storage_)) return *flag;
  return std::nullopt;
}

const DefaultsValue::List* DefaultsValue::asList() const {
  return std::get_if<List>(&storage_);
}

// ---- DefaultsStore ---------------------------------------------------------

std::shared_ptr<DefaultsStore> DefaultsStore::shared(const fs::path& file) {
  static std::mutex registryMutex;
  // Weak pointers, so the registry keeps no store alive: once the last owner lets go, the next
  // call reads the file afresh.
  static std::map<fs::path, std::weak_ptr<DefaultsStore>> registry;

  const fs::path key = canonicalPath(file);
  // Held while the store is built, so two threads cannot each make one for the same file and then
  // overwrite each other's changes.
  std::lock_guard lock(registryMutex);
  if (auto existing = registry[key].lock()) return existing;
  // If loading throws, the registry entry stays empty and the next call tries again.
  std::shared_ptr<DefaultsStore> store(new DefaultsStore(key));
  registry[key] = store;
  return store;
}

fs::path DefaultsStore::standardPath() {
  return configHome() / "pellary" / "defaults.json";
}

std::shared_ptr<DefaultsStore> DefaultsStore::standard() {
  return shared(standardPath());
}

DefaultsStore::DefaultsStore(fs::path path) : path_(std::move(path)) {
  MutexLock lock(mutex_);
  loadLocked();
}

// A read error throws before anything in memory changes.
void DefaultsStore::loadLocked() {
  const auto bytes = readFileIfExists(path_);
  values_.clear();
  keepFileAside_ = false;
  foundUnreadableFile_ = false;
  // No file is the normal first start: an empty store with nothing to set aside.
  if (!bytes) return;
  try {
    const Json document = parseJson(stringFromBytes(*bytes));
    if (!document.is_object()) throw JsonDecodingError("the file is not an object");
    const auto format = document.find("format");
    const auto values = document.find("values");
    if (format == document.end() || *format != fileFormat || values == document.end() || !values->is_object()) {
      throw JsonDecodingError("the file has an unknown layout");
    }
    // Filled separately so that one bad entry leaves the store empty rather than half loaded.
    std::map<std::string, DefaultsValue, std::less<>> loaded;
    for (const auto& [key, entry] : values->items()) loaded.emplace(key, decodeValue(entry));
    values_ = std::move(loaded);
  } catch (const JsonDecodingError&) {
    keepFileAside_ = true;
  } catch (const Json::exception&) {
    keepFileAside_ = true;
  }
  // The two flags part ways later: writeLocked clears keepFileAside_, while this one keeps its
  // answer until the next load.
  foundUnreadableFile_ = keepFileAside_;
}

void DefaultsStore::writeLocked(const std::map<std::string, DefaultsValue, std::less<>>& values) {
  Json entries = Json::object();
  for (const auto& [key, value] : values) entries[key] = encodeValue(value);
  const Json document = {{"format", fileFormat}, {"values", std::move(entries)}};

  createPrivateDirectories(path_.parent_path());
  if (keepFileAside_) {
    std::error_code missing;
    // The file may have vanished since it was read, hence the check. If the rename throws, the
    // flag stays set and the next write tries again before replacing anything.
    if (fs::exists(path_, missing)) fs::rename(path_, asideName(path_));
    keepFileAside_ = false;
  }
  writeFileAtomically(path_, bytesFromString(document.dump()));
}

std::size_t DefaultsStore::removeStaleTemporaryFiles() {
  // Held so that no write of this process is between creating and renaming one.
  MutexLock lock(mutex_);
  // Matches names such as ".defaults.json.<uuid>.tmp" beside the settings file.
  const std::string prefix = "." + path_.filename().string() + ".";
  constexpr std::string_view suffix = ".tmp";
  constexpr std::size_t uuidLength = 36;
  std::size_t removed = 0;
  std::error_code error;
  for (fs::directory_iterator entry(path_.parent_path(), error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // The exact length comes first: for defaults.json it is 15 + 36 + 4 = 55. That keeps substr in
    // range and stops prefix and suffix from overlapping.
    if (name.size() != prefix.size() + uuidLength + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix) || !Uuid::parse(name.substr(prefix.size(), uuidLength))) {
      continue;
    }
    std::error_code status;
    // is_regular_file follows links, so a link to a file needs the second test to be left alone.
    if (!entry->is_regular_file(status) || entry->is_symlink(status)) continue;
    std::error_code failed;
    // A file that cannot be removed is not counted and does not stop the sweep; a folder that
    // cannot be opened gives 0.
    if (fs::remove(entry->path(), failed)) ++removed;
  }
  return removed;
}

bool DefaultsStore::foundUnreadableFile() const {
  MutexLock lock(mutex_);
  return foundUnreadableFile_;
}

std::optional<DefaultsValue> DefaultsStore::value(std::string_view key) const {
  MutexLock lock(mutex_);
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  // Returns a copy, which stays valid after the lock is released and the map changes.
  return found->second;
}

std::optional<Bytes> DefaultsStore::data(std::string_view key) const {
  auto stored = value(key);
  // A value of another type looks the same to the caller as a missing key; the other typed getters
  // do likewise.
  if (!stored || !stored->asData()) return std::nullopt;
  return *stored->asData();
}

std::optional<std::string> DefaultsStore::string(std::string_view key) const {
  auto stored = value(key);
  if (!stored || !stored->asString()) return std::nullopt;
  return *stored->asString();
}

std::optional<double> DefaultsStore::number(std::string_view key) const {
  auto stored = value(key);
  return stored ? stored->asNumber() : std::nullopt;
}

std::optional<std::int64_t> DefaultsStore::integer(std::string_view key) const {
  auto stored = value(key);
  // Also accepts a stored double when it is whole and in range, just as number accepts a stored
  // integer.
  return stored ? stored->asInteger() : std::nullopt;
}

std::optional<bool> DefaultsStore::boolean(std::string_view key) const {
  auto stored = value(key);
  return stored ? stored->asBoolean() : std::nullopt;
}

std::optional<DefaultsValue::List> DefaultsStore::list(std::string_view key) const {
  auto stored = value(key);
  if (!stored || !stored->asList()) return std::nullopt;
  return *stored->asList();
}

std::vector<std::string> DefaultsStore::keys() const {
  MutexLock lock(mutex_);
  std::vector<std::string> out;
  out.reserve(values_.size());
  // The map is ordered, so the keys come out sorted.
  for (const auto& [key, value] : values_) out.push_back(key);
  return out;
}

// The lock is held across the file write so that the file always ends with
// the last change made in memory.
void DefaultsStore::set(const std::string& key, DefaultsValue value) {
  MutexLock lock(mutex_);
  // The change goes into a copy first: if writeLocked throws, values_ still holds the old state.
  auto changed = values_;
  changed.insert_or_assign(key, std::move(value));
  writeLocked(changed);
  values_ = std::move(changed);
}

void DefaultsStore::remove(const std::string& key) {
  MutexLock lock(mutex_);
  // Removing a missing key writes nothing, so it also leaves an unreadable file where it is.
  if (values_.find(key) == values_.end()) return;
  auto changed = values_;
  changed.erase(key);
  writeLocked(changed);
  values_ = std::move(changed);
}

void DefaultsStore::reload() {
  MutexLock lock(mutex_);
  // Replaces everything in memory with what the file holds now; if the file is gone, the store
  // becomes empty.
  loadLocked();
}

}  // namespace pellary
