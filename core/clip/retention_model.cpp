/*
 * Converts a retention rule to and from a JSON object, field by field under the same keys in both
 * directions.
 */
#include "core/clip/retention_model.h"

namespace pellary {

Json JsonCodec<RetentionRule>::encode(const RetentionRule& r, const JsonCoding&) {
  Json j = Json::object();
  // An absent optional leaves its key out instead of writing null; decode reads these same four
  // keys with getOptional and the others with get.
  if (r.id) j["id"] = *r.id;
  j["scope"] = rawString(r.scope);
  if (r.key) j["key"] = *r.key;
  j["action"] = rawString(r.action);
  if (r.ttl) j["ttl"] = *r.ttl;
  if (r.maxCount) j["maxCount"] = *r.maxCount;
  j["sync"] = r.sync;
  return j;
}

RetentionRule JsonCodec<RetentionRule>::decode(const Json& j, const JsonCoding&) {
  using namespace json;
  object(j, "A retention rule");
  RetentionRule r;
  r.id = getOptional(j, "id", asInt64);
  r.scope = get(j, "scope", asEnum<RetentionScope>);
  r.key = getOptional(j, "key", asString);
  r.action = get(j, "action", asEnum<RetentionAction>);
  r.ttl = getOptional(j, "ttl", asDouble);
  r.maxCount = getOptional(j, "maxCount", asInt64);
  r.sync = get(j, "sync", asBool);
  return r;
}

}  // namespace pellary
