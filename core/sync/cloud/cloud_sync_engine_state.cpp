/*
 * Keeps the lists of pending zone and record saves free of duplicates, and turns the whole engine
 * state into JSON and back. Both lists are vectors searched from the front, so equality of the
 * stored values decides what counts as already pending. The decoder fills them through the same
 * add methods, so stored input is held to the same rule. Parts that may be missing, a token's
 * writer and the account, are left out of the JSON rather than written as null.
 */
#include "core/sync/cloud/cloud_sync_engine_state.h"

#include <algorithm>

namespace pellary {

void CloudSyncEngineState::addZoneSave(const std::string& zoneName) {
  if (std::find(pendingZoneSaves.begin(), pendingZoneSaves.end(), zoneName) == pendingZoneSaves.end()) {
    pendingZoneSaves.push_back(zoneName);
  }
}

void CloudSyncEngineState::addRecordSave(const CloudRecordID& recordID) {
  if (std::find(pendingRecordSaves.begin(), pendingRecordSaves.end(), recordID) == pendingRecordSaves.end()) {
    pendingRecordSaves.push_back(recordID);
  }
}

void CloudSyncEngineState::removeRecordSave(const CloudRecordID& recordID) {
  // Removing an ID that is not pending changes nothing, and the others keep their order.
  std::erase(pendingRecordSaves, recordID);
}

Json JsonCodec<CloudSyncEngineState>::encode(const CloudSyncEngineState& state, const JsonCoding&) {
  // Starting from an explicit array makes an empty list come out as [], where a default null would
  // fail the list check in decode.
  Json records = Json::array();
  for (const CloudRecordID& id : state.pendingRecordSaves) {
    records.push_back({{"recordName", id.recordName}, {"zoneName", id.zoneName}});
  }
  Json tokens = Json::object();
  for (const auto& [zone, token] : state.changeTokens) {
    tokens[zone] = {{"incarnation", token.incarnation}, {"lastSequence", token.lastSequence}};
    // The writer and its count are written as a pair, since decode requires the count once it
    // finds a writer.
    if (!token.writer.empty()) {
      tokens[zone]["writer"] = token.writer;
      tokens[zone]["writeCount"] = token.writeCount;
    }
  }
  Json json = {{"pendingZoneSaves", state.pendingZoneSaves}, {"pendingRecordSaves", records}, {"changeTokens", tokens}};
  if (state.account) json["account"] = {{"serverUUID", state.account->serverUUID}, {"user", state.account->user}};
  return json;
}

CloudSyncEngineState JsonCodec<CloudSyncEngineState>::decode(const Json& json, const JsonCoding&) {
  const Json& object = json::object(json, "sync engine state");
  CloudSyncEngineState state;
  const Json& zones = json::required(object, "pendingZoneSaves");
  if (!zones.is_array()) throw JsonDecodingError("pendingZoneSaves is not a list");
  // Going through addZoneSave drops repeats: "a", "b", "a" in the JSON gives a, b.
  for (const Json& zone : zones) state.addZoneSave(json::asString(zone, "pendingZoneSaves"));
  const Json& records = json::required(object, "pendingRecordSaves");
  if (!records.is_array()) throw JsonDecodingError("pendingRecordSaves is not a list");
  for (const Json& record : records) {
    const Json& id = json::object(record, "pendingRecordSaves");
    state.addRecordSave({json::asString(json::required(id, "recordName"), "recordName"),
                         json::asString(json::required(id, "zoneName"), "zoneName")});
  }
  const Json& tokens = json::object(json::required(object, "changeTokens"), "changeTokens");
  for (const auto& [zone, token] : tokens.items()) {
    const Json& t = json::object(token, "changeTokens");
    CloudChangeToken& decoded = state.changeTokens[zone];
    decoded.incarnation = json::asString(json::required(t, "incarnation"), "incarnation");
    decoded.lastSequence = json::asString(json::required(t, "lastSequence"), "lastSequence");
    // Positions stored before writes were counted have no writer.
    if (const Json* writer = json::optional(t, "writer")) {
      decoded.writer = json::asString(*writer, "writer");
      const std::int64_t count = json::asInt64(json::required(t, "writeCount"), "writeCount");
      // Checked before the cast, which would turn -1 into 18446744073709551615.
      if (count < 0) throw JsonDecodingError("writeCount is negative");
      decoded.writeCount = static_cast<std::uint64_t>(count);
    }
  }
  if (const Json* account = json::optional(object, "account")) {
    const Json& a = json::object(*account, "account");
    state.account = CloudAccountIdentity{json::asString(json::required(a, "serverUUID"), "serverUUID"),
                                         json::asString(json::required(a, "user"), "user")};
  }
  return state;
}

}  // namespace pellary
