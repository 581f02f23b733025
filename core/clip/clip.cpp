#include "core/clip/clip.h"

#include <stdexcept>

namespace pellary {

using json::putOptional;

Json JsonCodec<Clip>::encode(const Clip& c, const JsonCoding& coding) {
  Json j = Json::object();
  putOptional(j, "id", c.id);
  // Encoded, a cut text would pass for the whole entry on another machine.
  if (c.wholeText) throw std::logic_error("A clip carrying only the start of its text cannot be encoded.");
  j["uuid"] = c.uuid.text();
  j["createdAt"] = json::encodeDate(c.createdAt, coding);
  j["modifiedAt"] = json::encodeDate(c.modifiedAt, coding);
  if (c.lastUsedAt) j["lastUsedAt"] = json::encodeDate(*c.lastUsedAt, coding);
  j["useCount"] = c.useCount;
  putOptional(j, "sourceBundleID", c.sourceBundleID);
  putOptional(j, "sourceAppName", c.sourceAppName);
  j["kind"] = rawString(c.kind);
  if (c.category) j["category"] = rawString(*c.category);
  putOptional(j, "previewText", c.previewText);
  putOptional(j, "fullText", c.fullText);
  putOptional(j, "characterCount", c.characterCount);
  j["byteSize"] = c.byteSize;
  j["contentHash"] = c.contentHash;
  j["isPinned"] = c.isPinned;
  j["isMasked"] = c.isMasked;
  if (c.expiresAt) j["expiresAt"] = json::encodeDate(*c.expiresAt, coding);
  if (c.ttlSource) j["ttlSource"] = rawString(*c.ttlSource);
  j["syncExcluded"] = c.syncExcluded;
  putOptional(j, "storagePath", c.storagePath);
  return j;
}

Clip JsonCodec<Clip>::decode(const Json& j, const JsonCoding& coding) {
  using namespace json;
  object(j, "A clip");
  const auto date = [&coding](const Json& v, std::string_view key) { return decodeDate(v, coding, key); };
  Clip c;
  c.id = getOptional(j, "id", asInt64);
  c.uuid = get(j, "uuid", asUuid);
  c.createdAt = get(j, "createdAt", date);
  c.modifiedAt = get(j, "modifiedAt", date);
  c.lastUsedAt = getOptional(j, "lastUsedAt", date);
  c.useCount = get(j, "useCount", asInt64);
  c.sourceBundleID = getOptional(j, "sourceBundleID", asString);
  c.sourceAppName = getOptional(j, "sourceAppName", asString);
  c.kind = get(j, "kind", asEnum<ClipKind>);
  c.category = getOptional(j, "category", asEnum<PrivacyCategory>);
  c.previewText = getOptional(j, "previewText", asString);
  c.fullText = getOptional(j, "fullText", asString);
  c.characterCount = getOptional(j, "characterCount", asInt64);
  c.byteSize = get(j, "byteSize", asInt64);
  c.contentHash = get(j, "contentHash", asString);
  c.isPinned = get(j, "isPinned", asBool);
  c.isMasked = get(j, "isMasked", asBool);
  c.expiresAt = getOptional(j, "expiresAt", date);
  c.ttlSource = getOptional(j, "ttlSource", asEnum<TTLSource>);
  c.syncExcluded = get(j, "syncExcluded", asBool);
  c.storagePath = getOptional(j, "storagePath", asString);
  return c;
}

Json JsonCodec<ClipRepresentation>::encode(const ClipRepresentation& r, const JsonCoding&) {
  Json j = Json::object();
  j["uti"] = r.uti;
  if (r.data) j["data"] = json::encodeBytes(*r.data);
  putOptional(j, "path", r.path);
  return j;
}

ClipRepresentation JsonCodec<ClipRepresentation>::decode(const Json& j, const JsonCoding&) {
  using namespace json;
  object(j, "A clip representation");
  ClipRepresentation r;
  r.uti = get(j, "uti", asString);
  r.data = getOptional(j, "data", decodeBytes);
  r.path = getOptional(j, "path", asString);
  return r;
}

Json JsonCodec<ClipPayload>::encode(const ClipPayload& p, const JsonCoding& coding) {
  Json representations = Json::array();
  for (const auto& r : p.representations) representations.push_back(toJson(r, coding));
  return Json{{"clip", toJson(p.clip, coding)}, {"representations", std::move(representations)}};
}

ClipPayload JsonCodec<ClipPayload>::decode(const Json& j, const JsonCoding& coding) {
  using namespace json;
  object(j, "A clip payload");
  ClipPayload p;
  p.clip = fromJson<Clip>(required(j, "clip"), coding);
  const Json& representations = required(j, "representations");
  if (!representations.is_array()) throw JsonDecodingError("\"representations\" is not an array.");
  for (const auto& r : representations) p.representations.push_back(fromJson<ClipRepresentation>(r, coding));
  return p;
}

}  // namespace pellary
