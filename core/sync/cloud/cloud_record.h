#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "core/foundation/bytes.h"
#include "core/foundation/date.h"
#include "core/foundation/export.h"

namespace pellary {

// A record's identity: its name inside a zone (a database on the server).
struct PELLARY_CORE_EXPORT CloudRecordID {
  std::string recordName;
  std::string zoneName;

  friend auto operator<=>(const CloudRecordID&, const CloudRecordID&) = default;
  friend bool operator==(const CloudRecordID&, const CloudRecordID&) = default;
};

// A value kept with its type, so that a string never reads back as a number.
using CloudValue = std::variant<std::string, std::int64_t, Date, Bytes>;

// Bytes that are no system-fields archive at all (not a JSON object).
class PELLARY_CORE_EXPORT CloudArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One document of the cloud database. The values are already sealed by the
// payload cipher, so the server stores ciphertext only; the asset travels as
// the document's one attachment.
struct PELLARY_CORE_EXPORT CloudRecord {
  CloudRecordID recordID;
  std::string recordType;
  std::map<std::string, CloudValue> encryptedValues;
  // A readable local file: on a save, the file to upload; on a fetched
  // record, its copy in the private asset cache. None removes the asset.
  std::optional<std::filesystem::path> asset;
  // The server's revision of the copy this record was read from or saved as;
  // a save is conditional on it (none: create only).
  std::optional<std::string> changeTag;

  bool operator==(const CloudRecord&) const = default;

  // A small JSON archive of the record's name, zone, type and revision.
  Bytes encodeSystemFields() const;
  // A record with no values rebuilt from such an archive. Bytes that are no
  // JSON object throw CloudArchiveError; an object of another shape gives none.
  static std::optional<CloudRecord> fromSystemFields(const Bytes& archive);
};

}  // namespace pellary

template <>
struct PELLARY_CORE_EXPORT std::hash<pellary::CloudRecordID> {
  std::size_t operator()(const pellary::CloudRecordID& id) const noexcept;
};
