/*
 * Turns a record's identity, type and revision into a small JSON archive and back, and hashes
 * record identities for unordered containers. Values and the asset are left out of the archive, so
 * a record read back from it carries none. Reading tells two failures apart: bytes that are no
 * JSON object throw, while an object with missing or mistyped fields gives an empty result.
 */
#include "core/sync/cloud/cloud_record.h"

#include "core/foundation/hash.h"
#include "core/foundation/json.h"

namespace pellary {

Bytes CloudRecord::encodeSystemFields() const {
  Json archive = {{"recordName", recordID.recordName}, {"zoneName", recordID.zoneName}, {"recordType", recordType}};
  if (changeTag) archive["changeTag"] = *changeTag;
  return bytesFromString(archive.dump());
}

std::optional<CloudRecord> CloudRecord::fromSystemFields(const Bytes& archive) {
  Json json = Json::parse(archive.begin(), archive.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) throw CloudArchiveError("the system fields are no archive");
  // The returned pointers lead into `json`, so they are good only while it lives and stays
  // unchanged.
  auto text = [&json](const char* key) -> const std::string* {
    auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* name = text("recordName");
  const std::string* zone = text("zoneName");
  const std::string* type = text("recordType");
  // An empty zone or type is let through; only the record name must have characters.
  if (name == nullptr || zone == nullptr || type == nullptr || name->empty()) return std::nullopt;
  CloudRecord record;
  record.recordID = {*name, *zone};
  record.recordType = *type;
  if (auto it = json.find("changeTag"); it != json.end()) {
    if (!it->is_string()) return std::nullopt;
    record.changeTag = it->get<std::string>();
  }
  return record;
}

}  // namespace pellary

std::size_t std::hash<pellary::CloudRecordID>::operator()(const pellary::CloudRecordID& id) const noexcept {
  std::size_t seed = 0;
  pellary::hashField(seed, id.recordName);
  pellary::hashField(seed, id.zoneName);
  return seed;
}
