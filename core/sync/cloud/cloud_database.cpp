#include "core/sync/cloud/cloud_database.h"

#include <utility>

#include "core/foundation/base64.h"
#include "core/foundation/file_io.h"
#include "core/foundation/url.h"
#include "core/foundation/uuid.h"

namespace pellary {

namespace {

namespace code = cloud_error_code;

constexpr const char* markerPath = "_local/pellary-zone";
constexpr const char* assetName = "asset";

CloudError errorForTransport(const HttpTransportError& error, const std::string& step) {
  switch (error.failure()) {
    case HttpFailure::connectionRefused:
    case HttpFailure::hostNotFound:
      return CloudError(code::networkUnavailable, step + ": " + error.what());
    case HttpFailure::timedOut:
    case HttpFailure::connectionReset:
      return CloudError(code::networkFailure, step + ": " + error.what());
    case HttpFailure::cancelled:
      return CloudError(code::operationCancelled, step + ": cancelled");
    case HttpFailure::certificateRejected:
      return CloudError(code::internalError, step + ": the server's certificate was not accepted");
    case HttpFailure::other:
      break;
  }
  return CloudError(code::networkFailure, step + ": " + error.what());
}

CloudError errorForStatus(long status, const std::string& step) {
  int c = CloudError::codeForHttpStatus(status);
  if (c == code::internalError && status >= 400 && status < 500) c = code::serverRejectedRequest;
  return CloudError(c, step + " answered HTTP " + std::to_string(status));
}

bool succeeded(long status) {
  return status >= 200 && status < 300;
}

std::string escaped(const std::string& segment) {
  return url::percentEncode(segment, url::AllowedSet::unreserved);
}

Json parseBody(const HttpResponse& response, const std::string& step) {
  Json json = Json::parse(response.body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    throw CloudError(code::internalError, step + ": the server's answer is not a JSON object");
  }
  return json;
}

Json encodeValue(const CloudValue& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) return Json{{"string", v}};
        if constexpr (std::is_same_v<T, std::int64_t>) return Json{{"number", v}};
        if constexpr (std::is_same_v<T, Date>) return Json{{"date", v.secondsSince1970}};
        if constexpr (std::is_same_v<T, Bytes>) return Json{{"bytes", base64Encode(v)}};
      },
      value);
}

std::optional<CloudValue> decodeValue(const Json& json) {
  if (!json.is_object() || json.size() != 1) return std::nullopt;
  const auto entry = json.begin();
  const std::string& kind = entry.key();
  const Json& value = entry.value();
  if (kind == "string" && value.is_string()) return CloudValue(value.get<std::string>());
  if (kind == "number" && value.is_number_integer()) return CloudValue(value.get<std::int64_t>());
  if (kind == "date" && value.is_number()) return CloudValue(Date::fromSecondsSince1970(value.get<double>()));
  if (kind == "bytes" && value.is_string()) {
    if (std::optional<Bytes> bytes = base64Decode(value.get<std::string>())) return CloudValue(std::move(*bytes));
  }
  return std::nullopt;
}

// A record name the server can hold as a document id: '_' starts the
// server's own documents.
bool isStorableName(const std::string& name) {
  return !name.empty() && name.front() != '_';
}

}  // namespace

CouchCloudDatabase::CouchCloudDatabase(CouchCloudDatabaseConfiguration configuration,
                                       std::shared_ptr<CloudCredentialStoring> credentials,
                                       std::shared_ptr<HttpTransport> http)
    : configuration_(std::move(configuration)), credentials_(std::move(credentials)), http_(std::move(http)) {}

std::optional<HttpBasicAuth> CouchCloudDatabase::login(bool reload) {
  if (!reload) {
    MutexLock lock(mutex_);
    if (cachedLogin_) return cachedLogin_;
  }
  std::optional<CloudCredentials> stored = credentials_->readCredentials();
  std::optional<HttpBasicAuth> auth;
  if (stored) auth = HttpBasicAuth{stored->user, stored->password};
  MutexLock lock(mutex_);
  cachedLogin_ = auth;
  return auth;
}

HttpResponse CouchCloudDatabase::send(const std::string& method, const std::string& path,
                                      const CancellationToken& cancellation, std::string body) {
  std::optional<HttpBasicAuth> auth = login(false);
  if (!auth) throw CloudError(code::notAuthenticated, "no login for the sync server is stored");
  HttpRequest request{method, configuration_.server.text() + "/" + path, std::move(body), "application/json", auth};
  try {
    return http_->perform(request, cancellation);
  } catch (const HttpTransportError& error) {
    throw errorForTransport(error, method + " request");
  }
}

void CouchCloudDatabase::checkZone(const std::string& zoneName) const {
  if (zoneName != configuration_.zoneName) {
    throw CloudError(code::zoneNotFound, "the zone is not the one this database is configured for");
  }
}

CloudAccount CouchCloudDatabase::account(const CancellationToken& cancellation) {
  std::optional<HttpBasicAuth> auth = login(true);
  if (!auth) return {};
  HttpResponse session = send("GET", "_session", cancellation);
  if (session.status == 401 || session.status == 403) return {};
  if (!succeeded(session.status)) throw errorForStatus(session.status, "the session check");
  Json sessionJson = parseBody(session, "the session check");
  const Json* name = nullptr;
  if (auto ctx = sessionJson.find("userCtx"); ctx != sessionJson.end() && ctx->is_object()) {
    if (auto n = ctx->find("name"); n != ctx->end() && n->is_string()) name = &*n;
  }
  if (name == nullptr || name->get<std::string>() != auth->user) return {};

  HttpResponse welcome = send("GET", "", cancellation);
  if (!succeeded(welcome.status)) throw errorForStatus(welcome.status, "the server check");
  Json welcomeJson = parseBody(welcome, "the server check");
  auto uuid = welcomeJson.find("uuid");
  if (uuid == welcomeJson.end() || !uuid->is_string()) {
    throw CloudError(code::internalError, "the server does not say its identity");
  }
  return {CloudAccountStatus::available, CloudAccountIdentity{uuid->get<std::string>(), auth->user}};
}

std::optional<std::string> CouchCloudDatabase::readIncarnation(const std::string& zoneName,
                                                               const CancellationToken& cancellation) {
  HttpResponse response = send("GET", escaped(zoneName) + "/" + markerPath, cancellation);
  if (response.status == 404) return std::nullopt;
  if (!succeeded(response.status)) throw errorForStatus(response.status, "reading the zone marker");
  Json marker = parseBody(response, "reading the zone marker");
  auto incarnation = marker.find("incarnation");
  if (incarnation == marker.end() || !incarnation->is_string()) return std::nullopt;
  return incarnation->get<std::string>();
}

std::vector<std::string> CouchCloudDatabase::allRecordZones(const CancellationToken& cancellation) {
  if (readIncarnation(configuration_.zoneName, cancellation)) return {configuration_.zoneName};
  return {};
}

void CouchCloudDatabase::saveZone(const std::string& zoneName, const CancellationToken& cancellation) {
  checkZone(zoneName);
  HttpResponse created = send("PUT", escaped(zoneName), cancellation);
  // 412: the database exists already.
  if (!succeeded(created.status) && created.status != 412) throw errorForStatus(created.status, "creating the zone");
  if (readIncarnation(zoneName, cancellation)) return;
  Json marker = {{"incarnation", Uuid::random().lowercased()}};
  HttpResponse written = send("PUT", escaped(zoneName) + "/" + markerPath, cancellation, marker.dump());
  // 409: another machine wrote its marker first; that one stands.
  if (!succeeded(written.status) && written.status != 409) {
    throw errorForStatus(written.status, "writing the zone marker");
  }
}

void CouchCloudDatabase::deleteZone(const std::string& zoneName, const CancellationToken& cancellation) {
  checkZone(zoneName);
  HttpResponse response = send("DELETE", escaped(zoneName), cancellation);
  if (!succeeded(response.status) && response.status != 404) throw errorForStatus(response.status, "deleting the zone");
}

CloudRecord CouchCloudDatabase::recordFromDocument(const std::string& zoneName, const Json& document) {
  auto id = document.find("_id");
  auto type = document.find("type");
  auto values = document.find("values");
  if (id == document.end() || !id->is_string() || type == document.end() || !type->is_string() ||
      values == document.end() || !values->is_object()) {
    throw CloudError(code::serverRejectedRequest, "a document on the server is no record");
  }
  CloudRecord record;
  record.recordID = {id->get<std::string>(), zoneName};
  record.recordType = type->get<std::string>();
  if (auto rev = document.find("_rev"); rev != document.end() && rev->is_string()) {
    record.changeTag = rev->get<std::string>();
  }
  for (const auto& [key, value] : values->items()) {
    std::optional<CloudValue> decoded = decodeValue(value);
    if (!decoded) throw CloudError(code::serverRejectedRequest, "a record on the server holds an unreadable value");
    record.encryptedValues.emplace(key, std::move(*decoded));
  }
  if (auto attachments = document.find("_attachments"); attachments != document.end() && attachments->is_object()) {
    if (auto asset = attachments->find(assetName); asset != attachments->end()) {
      auto data = asset->find("data");
      std::optional<Bytes> bytes;
      if (data != asset->end() && data->is_string()) bytes = base64Decode(data->get<std::string>());
      if (!bytes) throw CloudError(code::serverRejectedRequest, "a record's asset came without its data");
      createPrivateDirectories(configuration_.assetCacheDirectory);
      restrictDirectoryToOwner(configuration_.assetCacheDirectory);
      // One file per record: a newer copy replaces the older one.
      std::filesystem::path file =
          configuration_.assetCacheDirectory / (escaped(record.recordID.recordName) + ".asset");
      writeFileAtomically(file, *bytes);
      record.asset = file;
    }
  }
  return record;
}

CloudZoneChanges CouchCloudDatabase::fetchZoneChanges(const std::string& zoneName,
                                                      const std::optional<CloudChangeToken>& since, int limit,
                                                      const CancellationToken& cancellation) {
  checkZone(zoneName);
  if (limit < 1) throw CloudError(code::serverRejectedRequest, "a page must hold at least one change");
  std::optional<std::string> incarnation = readIncarnation(zoneName, cancellation);
  if (!incarnation) throw CloudError(code::zoneNotFound, "the zone does not exist");
  if (since && since->incarnation != *incarnation) {
    throw CloudError(code::userDeletedZone, "the zone was deleted since the change token was made");
  }
  std::string query = "_changes?include_docs=true&attachments=true&limit=" + std::to_string(limit);
  if (since) query += "&since=" + escaped(since->lastSequence);
  HttpResponse response = send("GET", escaped(zoneName) + "/" + query, cancellation);
  if (response.status == 404) throw CloudError(code::zoneNotFound, "the zone does not exist");
  if (!succeeded(response.status)) throw errorForStatus(response.status, "reading the zone's changes");
  Json feed = parseBody(response, "reading the zone's changes");
  // The zone may have been made again while the feed was read: its new feed
  // answers an old sequence with nothing, which must not pass as "no changes".
  if (readIncarnation(zoneName, cancellation) != incarnation) {
    throw CloudError(code::userDeletedZone, "the zone was deleted while its changes were read");
  }
  auto results = feed.find("results");
  auto lastSeq = feed.find("last_seq");
  if (results == feed.end() || !results->is_array() || lastSeq == feed.end()) {
    throw CloudError(code::internalError, "the server's change feed is malformed");
  }

  CloudZoneChanges changes;
  for (const Json& change : *results) {
    auto id = change.find("id");
    if (id == change.end() || !id->is_string()) continue;
    std::string name = id->get<std::string>();
    if (!isStorableName(name)) continue;
    CloudRecordID recordID{name, zoneName};
    auto doc = change.find("doc");
    if (auto deleted = change.find("deleted");
        deleted != change.end() && deleted->is_boolean() && deleted->get<bool>()) {
      std::string type;
      if (doc != change.end() && doc->is_object()) {
        if (auto t = doc->find("type"); t != doc->end() && t->is_string()) type = t->get<std::string>();
      }
      changes.deletions.push_back({recordID, type});
      continue;
    }
    if (doc == change.end() || !doc->is_object()) {
      changes.failures.emplace_back(recordID, CloudError(code::internalError, "a change came without its document"));
      continue;
    }
    try {
      changes.modifications.push_back(recordFromDocument(zoneName, *doc));
    } catch (const CloudError& error) {
      changes.failures.emplace_back(recordID, error);
    }
  }
  changes.moreComing = static_cast<int>(results->size()) >= limit;
  if (auto pending = feed.find("pending"); pending != feed.end() && pending->is_number_integer()) {
    changes.moreComing = pending->get<std::int64_t>() > 0;
  }
  changes.nextToken = {*incarnation, lastSeq->is_string() ? lastSeq->get<std::string>() : lastSeq->dump()};
  return changes;
}

CloudSaveResult CouchCloudDatabase::saveRecord(const CloudRecord& record, const CancellationToken& cancellation) {
  const std::string& zoneName = record.recordID.zoneName;
  checkZone(zoneName);
  const std::string& name = record.recordID.recordName;
  if (!isStorableName(name)) return CloudError(code::serverRejectedRequest, "the record name cannot be stored");

  Json document = {{"type", record.recordType}, {"values", Json::object()}};
  for (const auto& [key, value] : record.encryptedValues) document["values"][key] = encodeValue(value);
  if (record.changeTag) document["_rev"] = *record.changeTag;
  // Leaving the attachment out of a save removes it from the new revision.
  if (record.asset) {
    std::optional<Bytes> bytes;
    try {
      bytes = readFileIfExists(*record.asset);
    } catch (const std::filesystem::filesystem_error&) {
    }
    if (!bytes) return CloudError(code::internalError, "the record's asset file cannot be read");
    document["_attachments"] = {
        {assetName, {{"content_type", "application/octet-stream"}, {"data", base64Encode(*bytes)}}}};
  }
  std::string path = escaped(zoneName) + "/" + escaped(name);
  HttpResponse response = send("PUT", path, cancellation, document.dump());
  if (response.status == 401 || response.status == 403 || response.status == 503) {
    throw errorForStatus(response.status, "saving a record");
  }
  if (response.status == 404) return CloudError(code::zoneNotFound, "the zone does not exist");
  if (response.status == 409) {
    HttpResponse current = send("GET", path + "?attachments=true", cancellation);
    if (current.status == 404) return CloudError::serverRecordChanged(nullptr);
    if (!succeeded(current.status)) throw errorForStatus(current.status, "reading the server's copy of a record");
    try {
      return CloudError::serverRecordChanged(
          std::make_shared<const CloudRecord>(recordFromDocument(zoneName, parseBody(current, "reading a record"))));
    } catch (const CloudError&) {
      return CloudError::serverRecordChanged(nullptr);
    }
  }
  if (!succeeded(response.status)) return errorForStatus(response.status, "saving a record");
  Json answer = parseBody(response, "saving a record");
  auto rev = answer.find("rev");
  if (rev == answer.end() || !rev->is_string()) {
    return CloudError(code::internalError, "the server did not say the saved record's revision");
  }
  CloudRecord saved = record;
  saved.changeTag = rev->get<std::string>();
  return saved;
}

}  // namespace pellary
