/*
 * Maps a record zone onto a CouchDB database over HTTP: records are documents, assets are
 * attachments and changes come from the _changes feed. Requests go through send, which adds the
 * login, waits out a busy server and notes its clock. A marker document holds the zone's random
 * incarnation and a write count per writer; change tokens carry both, so a fetch notices a zone
 * that was made again or restored from an older copy. Saves leave a count owed, which countWrites
 * settles after a batch or at the next fetch. The mutex guards the cached state and is not held
 * during requests.
 */
#include "core/sync/cloud/cloud_database.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/foundation/base64.h"
#include "core/foundation/file_io.h"
#include "core/foundation/url.h"
#include "core/foundation/uuid.h"

namespace pellary {

namespace {

namespace code = cloud_error_code;

// CouchDB leaves _local documents out of the change feed and out of replication, so writing the
// marker does not show up as a change to the clients that read the feed.
constexpr const char* markerPath = "_local/pellary-zone";
constexpr const char* assetName = "asset";

// A refused connection or unknown host becomes networkUnavailable; after a timeout or reset, where
// the request may already have reached the server, it is networkFailure. An answer that is too
// long becomes limitExceeded, which fetchChanges and readDocuments catch in order to ask for less
// at a time.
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
    case HttpFailure::responseTooLarge:
      return CloudError(code::limitExceeded, step + ": " + error.what());
    case HttpFailure::other:
      break;
  }
  return CloudError(code::networkFailure, step + ": " + error.what());
}

CloudError errorForStatus(const HttpResponse& response, const std::string& step) {
  const long status = response.status;
  const std::string detail = step + " answered HTTP " + std::to_string(status);
  int c = CloudError::codeForHttpStatus(status);
  // This code takes the server's Retry-After along, so the caller can see how long it was asked to
  // wait.
  if (c == code::serviceUnavailable) return CloudError::serviceUnavailable(detail, response.retryAfterSeconds);
  // A 4xx without a more exact code is a refusal of this one request, not a failure of the server.
  // isRecordRefusal depends on the difference: a refusal costs one record, an internalError can
  // end the whole fetch.
  if (c == code::internalError && status >= 400 && status < 500) c = code::serverRejectedRequest;
  return CloudError(c, detail);
}

bool succeeded(long status) {
  return status >= 200 && status < 300;
}

// Escapes one path segment. A slash inside a name must not split the path: "a/b" becomes "a%2Fb"
// and stays one document id.
std::string escaped(const std::string& segment) {
  return url::percentEncode(segment, url::AllowedSet::unreserved);
}

// Callers check the status first, so an error page is reported by its status and not as bad JSON.
// The answer of _bulk_docs is an array, which is why saveDocuments does its own parsing.
Json parseBody(const HttpResponse& response, const std::string& step) {
  Json json = Json::parse(response.body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    throw CloudError(code::internalError, step + ": the server's answer is not a JSON object");
  }
  return json;
}

// Wraps the value in an object whose one key names its kind, as in {"number":5}. Without the key a
// date and a number would both come back as a bare JSON number, and bytes could not be told from a
// string.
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

// The reverse of encodeValue. A second key, an unknown kind, a payload of the wrong JSON type or
// bad base64 gives none, and recordFromDocument then refuses the whole record. A number must be an
// integer while a date may have a fraction: {"number":1.5} is refused, {"date":1.5} is accepted.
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

// The number a change-feed position starts with ("42", "42-g1AAA…"); none
// when it has none.
std::optional<std::uint64_t> leadingNumber(const std::string& sequence) {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (char c : sequence) {
    // Eighteen digits stay below 10^18, well inside 64 bits, so the multiplication cannot wrap. A
    // longer run is cut to its first eighteen digits.
    if (c < '0' || c > '9' || digits == 18) break;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

// A failure of one record (not of the whole call): the record is unusable
// and the others go on.
bool isRecordRefusal(const CloudError& error) {
  // Other codes, such as a lost network or a refused login, would hit the next record as well, so
  // callers let them end the call.
  return error.code() == code::serverRejectedRequest || error.code() == code::limitExceeded;
}

// A record name the server can hold as a document id: '_' starts the
// server's own documents.
bool isStorableName(const std::string& name) {
  // The emptiness test keeps front() off an empty string. An empty name would also make the
  // request path end at the zone, so that it addressed the database and not a document.
  return !name.empty() && name.front() != '_';
}

}  // namespace

CouchCloudDatabase::CouchCloudDatabase(CouchCloudDatabaseConfiguration configuration,
                                       std::shared_ptr<CloudCredentialStoring> credentials,
                                       std::shared_ptr<HttpTransport> http)
    : configuration_(std::move(configuration)), credentials_(std::move(credentials)), http_(std::move(http)) {}

// Without reload the cached login is used if there is one; an empty cache asks the store again
// each time. With reload the store's answer replaces the cache even when it is none, so a login
// deleted from the store is forgotten. Because send does not reload, a login changed in the store
// takes effect here once account has run.
std::optional<HttpBasicAuth> CouchCloudDatabase::login(bool reload) {
  if (!reload) {
    MutexLock lock(mutex_);
    if (cachedLogin_) return cachedLogin_;
  }
  // Read outside the lock, because the store may block. Two threads can both get here; the one
  // that finishes last sets the cache.
  std::optional<CloudCredentials> stored = credentials_->readCredentials();
  std::optional<HttpBasicAuth> auth;
  if (stored) auth = HttpBasicAuth{stored->user, stored->password};
  MutexLock lock(mutex_);
  cachedLogin_ = auth;
  return auth;
}

// Packs a plain request for the other overload. The path has no leading slash, since the slash
// after the server address is added there.
HttpResponse CouchCloudDatabase::send(const std::string& method, const std::string& path,
                                      const CancellationToken& cancellation, std::string body) {
  HttpRequest request;
  request.method = method;
  request.url = path;
  request.body = std::move(body);
  return send(std::move(request), cancellation);
}

// The request's URL is a path below the server; the login is added here.
HttpResponse CouchCloudDatabase::send(HttpRequest request, const CancellationToken& cancellation) {
  // Looked up before anything is sent, so that a computer without a login fails with
  // notAuthenticated and no traffic.
  request.auth = login(false);
  if (!request.auth) throw CloudError(code::notAuthenticated, "no login for the sync server is stored");
  // Joined once, ahead of the loop, so that a repeated request keeps the same URL. An empty path
  // gives the server's root, which account uses to read the server's uuid.
  request.url = configuration_.server.text() + "/" + request.url;
  request.contentType = "application/json";
  // The counter holds the retries already made. With busyRetries at 2 up to three requests go out:
  // attempts 0 and 1 may wait and go round again, attempt 2 returns whatever it got.
  for (int attempt = 0;; ++attempt) {
    HttpResponse response;
    try {
      response = http_->perform(request, cancellation);
    } catch (const HttpTransportError& error) {
      throw errorForTransport(error, request.method + " request");
    }
    // The date is stored with a reading of the steady clock, so serverTime can carry it forward
    // even if the local wall clock is changed meanwhile.
    if (response.date) {
      MutexLock lock(mutex_);
      lastServerDate_.emplace(*response.date, std::chrono::steady_clock::now());
    }
    // Saves are conditional on their revisions, so asking again is safe for
    // every request: one the server did take after all comes back a conflict.
    const std::optional<double> wait = response.retryAfterSeconds;
    // Only a 503 that names a delay within the configured limit is waited for. One without a
    // delay, with a longer one or after the last retry goes back to the caller as an ordinary
    // response.
    if (response.status != 503 || !wait || attempt >= configuration_.busyRetries ||
        *wait > static_cast<double>(configuration_.longestBusyWait.count())) {
      return response;
    }
    // The delay may have a fraction: 1.5 becomes 1500 milliseconds. A false answer from waitFor is
    // taken as cancellation, so a long wait does not hold up a stopped sync.
    if (!cancellation.waitFor(std::chrono::milliseconds(static_cast<std::int64_t>(*wait * 1000)))) {
      throw CloudError(code::operationCancelled, request.method + " request: cancelled");
    }
  }
}

// An object of this class serves one zone. A foreign name is refused here, before a request could
// create, read or delete another database.
void CouchCloudDatabase::checkZone(const std::string& zoneName) const {
  if (zoneName != configuration_.zoneName) {
    throw CloudError(code::zoneNotFound, "the zone is not the one this database is configured for");
  }
}

// Reports an available account after three steps: a login is stored, the session names that same
// user, and the server states its uuid. No login, or a refused one, gives the default account;
// other HTTP failures are thrown. The identity joins uuid and user, so the same user name on
// another server is a different account.
CloudAccount CouchCloudDatabase::account(const CancellationToken& cancellation) {
  // Reloads on purpose: the requests below then use the login that is stored now, and its user is
  // the one compared with the session.
  std::optional<HttpBasicAuth> auth = login(true);
  if (!auth) return {};
  HttpResponse session = send("GET", "_session", cancellation);
  if (session.status == 401 || session.status == 403) return {};
  if (!succeeded(session.status)) throw errorForStatus(session, "the session check");
  Json sessionJson = parseBody(session, "the session check");
  // Points into sessionJson, which therefore has to outlive the comparison below.
  const Json* name = nullptr;
  if (auto ctx = sessionJson.find("userCtx"); ctx != sessionJson.end() && ctx->is_object()) {
    if (auto n = ctx->find("name"); n != ctx->end() && n->is_string()) name = &*n;
  }
  // CouchDB can answer the session check with success and a null name when nobody is logged in, so
  // the status alone does not prove that the login was accepted.
  if (name == nullptr || name->get<std::string>() != auth->user) return {};

  HttpResponse welcome = send("GET", "", cancellation);
  if (!succeeded(welcome.status)) throw errorForStatus(welcome, "the server check");
  Json welcomeJson = parseBody(welcome, "the server check");
  auto uuid = welcomeJson.find("uuid");
  if (uuid == welcomeJson.end() || !uuid->is_string()) {
    throw CloudError(code::internalError, "the server does not say its identity");
  }
  return {CloudAccountStatus::available, CloudAccountIdentity{uuid->get<std::string>(), auth->user}};
}

// Gives none both for a 404, which covers an absent database as well as an absent marker, and for
// a marker without a string incarnation. Callers treat these alike, as no usable zone. The whole
// document is kept because countWrites and renewIncarnation need its revision when they write it
// back.
std::optional<CouchCloudDatabase::Marker> CouchCloudDatabase::readMarker(const std::string& zoneName,
                                                                         const CancellationToken& cancellation) {
  HttpResponse response = send("GET", escaped(zoneName) + "/" + markerPath, cancellation);
  if (response.status == 404) return std::nullopt;
  if (!succeeded(response.status)) throw errorForStatus(response, "reading the zone marker");
  Marker marker;
  marker.document = parseBody(response, "reading the zone marker");
  auto incarnation = marker.document.find("incarnation");
  if (incarnation == marker.document.end() || !incarnation->is_string()) return std::nullopt;
  marker.incarnation = incarnation->get<std::string>();
  // Markers made before writes were counted have none: every count is 0.
  if (auto writes = marker.document.find("writes"); writes != marker.document.end() && writes->is_object()) {
    for (const auto& [writer, count] : writes->items()) {
      // A count of another type is left out, and a writer that is not in the map counts as 0 in
      // later lookups.
      if (count.is_number_unsigned()) marker.writeCounts.emplace(writer, count.get<std::uint64_t>());
    }
  }
  return marker;
}

std::optional<std::string> CouchCloudDatabase::readIncarnation(const std::string& zoneName,
                                                               const CancellationToken& cancellation) {
  std::optional<Marker> marker = readMarker(zoneName, cancellation);
  if (!marker) return std::nullopt;
  return std::move(marker->incarnation);
}

// Compares what this process and the change token remember of earlier writes with the counts in
// the marker. If the token says 7 for a writer and the marker 5, the server has lost writes and
// the call ends in renewIncarnation's error. Otherwise it settles which writer id this process
// goes on with and returns the stored state.
CouchCloudDatabase::WriteCount CouchCloudDatabase::checkWriteCounts(const std::string& zoneName, const Marker& marker,
                                                                    const std::optional<CloudChangeToken>& since,
                                                                    const CancellationToken& cancellation) {
  WriteCount mine;
  {
    MutexLock lock(mutex_);
    // A count kept for another incarnation is not used: it was held in a marker that has since
    // been replaced, and would look like lost writes here.
    if (writeCount_ && writeCount_->incarnation == marker.incarnation) mine = *writeCount_;
  }
  mine.incarnation = marker.incarnation;
  // What this process counted and what the stored position remembers may
  // name different writers (saves made before the first fetch): both must
  // still be counted.
  std::vector<std::pair<std::string, std::uint64_t>> remembered;
  if (!mine.writer.empty()) remembered.emplace_back(mine.writer, mine.count);
  // The token carries the writer id across restarts. A process that has none yet takes over the
  // token's writer and count; for the same writer the higher count wins. If the writers differ,
  // this process keeps its own and the token's is merely checked below.
  if (since && since->incarnation == marker.incarnation && !since->writer.empty()) {
    remembered.emplace_back(since->writer, since->writeCount);
    if (mine.writer.empty()) {
      mine.writer = since->writer;
      mine.count = since->writeCount;
    } else if (mine.writer == since->writer) {
      mine.count = std::max(mine.count, since->writeCount);
    }
  }
  for (const auto& [writer, count] : remembered) {
    auto held = marker.writeCounts.find(writer);
    // A writer absent from the marker counts as 0, so a remembered 1 is already a loss, while a
    // remembered 0 passes.
    if ((held == marker.writeCounts.end() ? 0 : held->second) < count) {
      // Does not come back: renewIncarnation ends by throwing, so nothing below runs for a zone
      // that lost writes.
      renewIncarnation(zoneName, marker, "the zone went back to an older copy that lacks this computer's writes",
                       cancellation);
    }
  }
  if (mine.writer.empty()) mine.writer = Uuid::random().lowercased();
  // Taken afresh, since another thread may have counted or noted saves while the marker was
  // compared. For the same writer the count is therefore only raised, and the owed flag is left as
  // it stands.
  MutexLock lock(mutex_);
  if (writeCount_ && writeCount_->incarnation == mine.incarnation && writeCount_->writer == mine.writer) {
    writeCount_->count = std::max(writeCount_->count, mine.count);
  } else {
    // Saves noted before the incarnation was known are this one's.
    const bool owed = writeCount_ && writeCount_->incarnation.empty() && writeCount_->owed;
    // Replaces a state that belongs to no incarnation yet or to another one. Saves owed to another
    // incarnation are dropped with it.
    writeCount_ = mine;
    // The copy in mine may carry an older flag from the first lock, so the value just read under
    // this lock is put in its place.
    writeCount_->owed = owed;
  }
  return *writeCount_;
}

// Sets a flag and does not add up records: a batch of fifty saves, or several single saves between
// two counts, raises the marker by one. Before the first fetch the state has neither incarnation
// nor writer; countWrites or checkWriteCounts fills them in.
void CouchCloudDatabase::noteSaves() {
  MutexLock lock(mutex_);
  if (!writeCount_) writeCount_ = WriteCount{};
  writeCount_->owed = true;
}

// Raises this writer's number in the marker by one when saves are owed. Each round takes the debt,
// reads the marker and writes it back; a 409 restores the debt and starts the next round. It
// returns quietly when nothing is owed, or when the zone is gone or was made again.
void CouchCloudDatabase::countWrites(const std::string& zoneName, const CancellationToken& cancellation) {
  // Another save or count may change the marker meanwhile: its revision
  // tells, and the count is read again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    WriteCount mine;
    {
      MutexLock lock(mutex_);
      if (!writeCount_ || !writeCount_->owed) return;
      mine = *writeCount_;
      // Saves from now on wait for the next count.
      writeCount_->owed = false;
    }
    // Gives the debt back when a round fails, since it was cleared before the requests. If the
    // state has moved to another incarnation by then, the debt no longer applies and the flag is
    // left alone.
    auto stillOwed = [this, incarnation = mine.incarnation] {
      MutexLock lock(mutex_);
      if (writeCount_ && writeCount_->incarnation == incarnation) writeCount_->owed = true;
    };
    std::optional<Marker> marker;
    try {
      marker = readMarker(zoneName, cancellation);
    } catch (...) {
      stillOwed();
      throw;
    }
    // Gone, or made again: the next fetch starts the zone over anyway.
    if (!marker || (!mine.incarnation.empty() && mine.incarnation != marker->incarnation)) return;
    // Saves made before the first fetch have no incarnation yet, so they are taken to belong to
    // the marker just read.
    mine.incarnation = marker->incarnation;
    if (mine.writer.empty()) mine.writer = Uuid::random().lowercased();
    auto held = marker->writeCounts.find(mine.writer);
    // Goes one above the higher of the two counts, so the number cannot fall: held 5 and own 3
    // give 6, an absent writer and own 0 give 1.
    const std::uint64_t next = std::max(held == marker->writeCounts.end() ? 0 : held->second, mine.count) + 1;
    // Starts from the document as it was read, so that its revision goes back with it and the
    // counts of other writers are kept.
    Json document = marker->document;
    if (!document.contains("writes") || !document["writes"].is_object()) document["writes"] = Json::object();
    document["writes"][mine.writer] = next;
    HttpResponse written;
    try {
      written = send("PUT", escaped(zoneName) + "/" + markerPath, cancellation, document.dump());
    } catch (...) {
      stillOwed();
      throw;
    }
    // Somebody else changed the marker after it was read. Writing this copy over theirs would lose
    // their count, so the next round reads it again.
    if (written.status == 409) {
      stillOwed();
      continue;
    }
    if (!succeeded(written.status)) {
      stillOwed();
      throw errorForStatus(written, "counting writes in the zone marker");
    }
    // While the request ran, another thread may have moved the state to a different incarnation.
    // That state is the newer one and stays.
    MutexLock lock(mutex_);
    if (writeCount_ && !writeCount_->incarnation.empty() && writeCount_->incarnation != mine.incarnation) return;
    // Saves noted while the marker was being written are not part of this count, so their debt has
    // to survive the assignment below.
    const bool owed = writeCount_ && writeCount_->owed;
    // Another thread may have stored a higher count for the same writer. Keeping the higher one
    // matters because checkWriteCounts compares this number with the marker.
    if (writeCount_ && writeCount_->writer == mine.writer) mine.count = std::max(writeCount_->count, next);
    mine.count = std::max(mine.count, next);
    mine.owed = owed;
    writeCount_ = mine;
    return;
  }
  throw CloudError(code::networkFailure, "the zone marker kept changing while writes were counted");
}

// Writes a marker with a new incarnation and then throws userDeletedZone. Tokens made under the
// old incarnation no longer match, so other computers start over as well. The new document has no
// writes, which sets the counts back to 0 together with the incarnation they belong to. It never
// returns normally.
void CouchCloudDatabase::renewIncarnation(const std::string& zoneName, Marker marker, const std::string& why,
                                          const CancellationToken& cancellation) {
  const std::string old = marker.incarnation;
  for (int attempt = 0; attempt < 8; ++attempt) {
    Json document = {{"incarnation", Uuid::random().lowercased()}};
    // Only the revision is carried over; it names the copy being replaced, so that a 409 can stand
    // for a change made in between.
    if (auto rev = marker.document.find("_rev"); rev != marker.document.end()) document["_rev"] = *rev;
    HttpResponse written = send("PUT", escaped(zoneName) + "/" + markerPath, cancellation, document.dump());
    if (succeeded(written.status)) break;
    if (written.status != 409) throw errorForStatus(written, "renewing the zone marker");
    // After a conflict the marker is read again. If its incarnation is unchanged, something else
    // in it changed, such as a write count, and the next round tries with the newer revision.
    std::optional<Marker> current = readMarker(zoneName, cancellation);
    // Another computer renewed it (or the zone went) meanwhile.
    if (!current || current->incarnation != old) break;
    marker = std::move(*current);
  }
  throw CloudError(code::userDeletedZone, why);
}

// Estimates the server's present time from the last Date header plus the time passed since, with
// half a second for the part the header cuts off. A header saying second 100, read 3.2 seconds
// ago, gives 103.7. None until a response has brought a date.
std::optional<Date> CouchCloudDatabase::serverTime() const {
  MutexLock lock(mutex_);
  if (!lastServerDate_) return std::nullopt;
  const auto& [date, at] = *lastServerDate_;
  // The header counts whole seconds: the answer was made within the second after.
  return date + 0.5 + std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count();
}

// Looks for the configured zone alone and does not list other databases on the server. A database
// without a readable marker does not count as a zone.
std::vector<std::string> CouchCloudDatabase::allRecordZones(const CancellationToken& cancellation) {
  if (readIncarnation(configuration_.zoneName, cancellation)) return {configuration_.zoneName};
  return {};
}

// Can be repeated: a database or marker that exists already is kept. The database has to come
// first, because the marker is a document inside it.
void CouchCloudDatabase::saveZone(const std::string& zoneName, const CancellationToken& cancellation) {
  checkZone(zoneName);
  HttpResponse created = send("PUT", escaped(zoneName), cancellation);
  // 412: the database exists already.
  if (!succeeded(created.status) && created.status != 412) throw errorForStatus(created, "creating the zone");
  // A marker that is already there must stay. A new incarnation would make the tokens of other
  // computers stale and send them back to the start.
  if (readIncarnation(zoneName, cancellation)) return;
  Json marker = {{"incarnation", Uuid::random().lowercased()}};
  HttpResponse written = send("PUT", escaped(zoneName) + "/" + markerPath, cancellation, marker.dump());
  // 409: another machine wrote its marker first; that one stands.
  if (!succeeded(written.status) && written.status != 409) {
    throw errorForStatus(written, "writing the zone marker");
  }
}

namespace {

// A database of its own, so that the marks outlast deleteZone, which deletes the zone's database
// alone. For the zone "a" it is "a-erased".
std::string erasuresDatabase(const std::string& zoneName) {
  return zoneName + "-erased";
}

}  // namespace

// CouchDB answers when compaction has started, so a return does not mean that the old revisions
// are gone. Statuses other than 401 and 403 are passed over, while transport errors still come out
// of send.
void CouchCloudDatabase::compactZone(const std::string& zoneName, const CancellationToken& cancellation) {
  checkZone(zoneName);
  // A refusal leaves the old revisions where they are, as before; one of
  // this login is worth telling its user.
  HttpResponse response = send("POST", escaped(zoneName) + "/_compact", cancellation, "{}");
  if (response.status == 401 || response.status == 403) throw errorForStatus(response, "compacting the zone");
}

std::optional<CloudRecord> CouchCloudDatabase::fetchRecord(const std::string& zoneName, const std::string& recordName,
                                                           const CancellationToken& cancellation) {
  checkZone(zoneName);
  // A name that cannot be stored cannot be on the server either, so it reads as absent without a
  // request.
  if (!isStorableName(recordName)) return std::nullopt;
  HttpResponse response = send("GET", escaped(zoneName) + "/" + escaped(recordName), cancellation);
  if (response.status == 404) return std::nullopt;
  if (!succeeded(response.status)) throw errorForStatus(response, "reading a record");
  try {
    return recordFromDocument(zoneName, parseBody(response, "reading a record"), cancellation);
  } catch (const CloudError& error) {
    // A document that is no usable record reads as absent. internalError is let through as well,
    // because parseBody uses it for an answer that is not a JSON object. Login and network errors,
    // also those from the asset's download, still reach the caller.
    if (!isRecordRefusal(error) && error.code() != code::internalError) throw;
    return std::nullopt;
  }
}

// Has to run before deleteZone: the mark is named after the incarnation, and a zone that is
// already gone has none, so the call then returns without a mark.
void CouchCloudDatabase::markZoneErased(const std::string& zoneName,
                                        const std::function<Json(const std::string& incarnation)>& proofFor,
                                        const CancellationToken& cancellation) {
  checkZone(zoneName);
  std::optional<std::string> incarnation = readIncarnation(zoneName, cancellation);
  if (!incarnation) return;
  const std::string database = escaped(erasuresDatabase(zoneName));
  HttpResponse created = send("PUT", database, cancellation);
  // 412: the database exists already.
  if (!succeeded(created.status) && created.status != 412) {
    throw errorForStatus(created, "making the record of erased tabrels");
  }
  Json mark = {{"erasedAt", Date::now().secondsSince1970}, {"proof", proofFor(*incarnation)}};
  // With the incarnation as document id, marking the same zone twice meets the first mark and
  // gives a 409. The first mark and its time stand.
  HttpResponse written = send("PUT", database + "/" + escaped(*incarnation), cancellation, mark.dump());
  // 409: marked already.
  if (!succeeded(written.status) && written.status != 409) {
    throw errorForStatus(written, "marking the tabrel as erased");
  }
}

// Lists the marks left by markZoneErased, each with the incarnation it was made for and its proof.
// The proof is passed on unchecked; judging it is the caller's part.
std::vector<CloudZoneErasure> CouchCloudDatabase::zoneErasures(const std::string& zoneName,
                                                               const CancellationToken& cancellation) {
  checkZone(zoneName);
  // Enough for every erase a user makes; a server that offers more only
  // makes this computer look at fewer of them.
  constexpr int mostMarks = 64;
  HttpResponse response = send(
      "GET", escaped(erasuresDatabase(zoneName)) + "/_all_docs?include_docs=true&limit=" + std::to_string(mostMarks),
      cancellation);
  // None kept, or none this login may read: nothing to go by.
  if (response.status == 404 || response.status == 401 || response.status == 403) return {};
  if (!succeeded(response.status)) throw errorForStatus(response, "reading the record of erased tabrels");
  Json all = parseBody(response, "reading the record of erased tabrels");
  std::vector<CloudZoneErasure> erasures;
  auto rows = all.find("rows");
  if (rows == all.end() || !rows->is_array()) return erasures;
  for (const Json& row : *rows) {
    if (!row.is_object()) continue;
    auto id = row.find("id");
    auto doc = row.find("doc");
    // CouchDB lists design documents here too. Their ids start with '_', so isStorableName drops
    // them.
    if (id == row.end() || !id->is_string() || !isStorableName(id->get<std::string>())) continue;
    // Stays JSON null when the row has no document or the document no proof; the mark is still
    // listed.
    Json proof;
    if (doc != row.end() && doc->is_object()) {
      if (auto p = doc->find("proof"); p != doc->end()) proof = *p;
    }
    erasures.push_back({id->get<std::string>(), std::move(proof)});
  }
  return erasures;
}

std::optional<std::string> CouchCloudDatabase::zoneIncarnation(const std::string& zoneName,
                                                               const CancellationToken& cancellation) {
  checkZone(zoneName);
  return readIncarnation(zoneName, cancellation);
}

// A 404 counts as success, so a delete whose answer was lost can be repeated. Marks of erased
// zones are in another database and remain.
void CouchCloudDatabase::deleteZone(const std::string& zoneName, const CancellationToken& cancellation) {
  checkZone(zoneName);
  HttpResponse response = send("DELETE", escaped(zoneName), cancellation);
  if (!succeeded(response.status) && response.status != 404) throw errorForStatus(response, "deleting the zone");
}

// Turns a document into a record and, if it has an asset, also writes the asset's file into the
// cache. A malformed document throws a record refusal, so callers can skip that record and go on.
// The values are decoded before the attachment is looked at, so a record with an unreadable value
// leaves no file.
CloudRecord CouchCloudDatabase::recordFromDocument(const std::string& zoneName, const Json& document,
                                                   const CancellationToken& cancellation) {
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
  // The revision becomes the change tag, which documentFor sends back on the next save and the
  // asset's download needs as well.
  if (auto rev = document.find("_rev"); rev != document.end() && rev->is_string()) {
    record.changeTag = rev->get<std::string>();
  }
  for (const auto& [key, value] : values->items()) {
    std::optional<CloudValue> decoded = decodeValue(value);
    if (!decoded) throw CloudError(code::serverRejectedRequest, "a record on the server holds an unreadable value");
    record.encryptedValues.emplace(key, std::move(*decoded));
  }
  if (auto attachments = document.find("_attachments"); attachments != document.end() && attachments->is_object()) {
    if (auto asset = attachments->find(assetName); asset != attachments->end() && asset->is_object()) {
      // Repeated for each asset, because removeCachedAssets deletes the whole directory. The file
      // name below is the escaped record name, so a slash in it cannot lead to another directory.
      createPrivateDirectories(configuration_.assetCacheDirectory);
      restrictDirectoryToOwner(configuration_.assetCacheDirectory);
      // One file per record: a newer copy replaces the older one.
      std::filesystem::path file =
          configuration_.assetCacheDirectory / (escaped(record.recordID.recordName) + ".asset");
      // CouchDB either includes the attachment as base64 or sends a stub that states its length.
      // Only the stub needs a second request.
      if (auto data = asset->find("data"); data != asset->end()) {
        std::optional<Bytes> bytes;
        if (data->is_string()) bytes = base64Decode(data->get<std::string>());
        if (!bytes) throw CloudError(code::serverRejectedRequest, "a record's asset came without its data");
        writeFileAtomically(file, *bytes);
      } else {
        auto length = asset->find("length");
        // The length bounds the download and the revision selects which copy is fetched, so a stub
        // without either is refused.
        if (length == asset->end() || !length->is_number_unsigned() || !record.changeTag) {
          throw CloudError(code::serverRejectedRequest, "a record's asset does not say its size");
        }
        const std::uint64_t announced = length->get<std::uint64_t>();
        // Compared before the download starts, so an asset that is too large costs no transfer.
        if (announced > configuration_.maximumAssetBytes) {
          throw CloudError(code::limitExceeded, "a record's asset is larger than this client accepts");
        }
        downloadAsset(zoneName, record.recordID.recordName, *record.changeTag, announced, file, cancellation);
      }
      // Set after the file is complete, so a record that is returned does not name a half-written
      // one.
      record.asset = file;
    }
  }
  return record;
}

// Streams the attachment into the cache, held to the size its document
// announced, so an asset never sits in memory whole.
void CouchCloudDatabase::downloadAsset(const std::string& zoneName, const std::string& name,
                                       const std::string& revision, std::uint64_t length,
                                       const std::filesystem::path& file, const CancellationToken& cancellation) {
  // The bytes go to a neighbouring file first. Renaming within one directory then replaces the
  // older copy in one step, and a broken download leaves that copy as it was.
  std::filesystem::path partial = file;
  partial += ".partial";
  std::error_code ignored;
  // Clears what an interrupted run may have left. Usually there is nothing to remove, so the error
  // code is not looked at.
  std::filesystem::remove(partial, ignored);
  HttpRequest request;
  request.method = "GET";
  // Pinned to the revision whose document gave the length; a newer revision could hold an asset of
  // another size.
  request.url = escaped(zoneName) + "/" + escaped(name) + "/" + assetName + "?rev=" + escaped(revision);
  // Caps the answer at the announced size. A transport error for a longer one becomes
  // limitExceeded, which costs this record and not the page.
  request.maximumResponseBytes = length;
  request.bodyFile = partial;
  HttpResponse response = send(std::move(request), cancellation);
  // The revision may have been replaced and compacted since its document was read. As a refusal
  // this affects one record and the others go on.
  if (response.status == 404) {
    throw CloudError(code::serverRejectedRequest, "a record's asset is missing on the server");
  }
  if (!succeeded(response.status)) throw errorForStatus(response, "reading a record's asset");
  // The cap above catches too many bytes, this test too few: 900 received of 1000 announced
  // removes the partial file and keeps it from being renamed into place.
  if (std::filesystem::file_size(partial) != length) {
    std::filesystem::remove(partial, ignored);
    throw CloudError(code::serverRejectedRequest, "a record's asset is shorter than its document says");
  }
  std::filesystem::rename(partial, file);
}

// Reads one page of the feed in one of three ways. With documents and no isKnown they arrive
// inside the page. With isKnown the page brings names and revisions, and readDocuments then
// fetches those not held here. Without documents, each change that is not a deletion is recorded
// as a failure. Refusals land in failures, while other errors end the page.
CloudZoneChanges CouchCloudDatabase::readChangesPage(const std::string& zoneName,
                                                     const std::optional<CloudChangeToken>& since, int limit,
                                                     bool withDocuments, const std::string& incarnation,
                                                     const CancellationToken& cancellation, std::size_t& entries,
                                                     const KnownRevision* isKnown) {
  // With known revisions, the documents are read after the page, and only
  // those this computer does not hold.
  const bool documentsAfter = withDocuments && isKnown != nullptr;
  std::string query = "_changes?limit=" + std::to_string(limit);
  if (withDocuments && !documentsAfter) query += "&include_docs=true";
  if (since) query += "&since=" + escaped(since->lastSequence);
  HttpResponse response = send("GET", escaped(zoneName) + "/" + query, cancellation);
  if (response.status == 404) throw CloudError(code::zoneNotFound, "the zone does not exist");
  // CouchDB refuses a sequence it cannot read.
  if (response.status == 400 && since) {
    throw CloudError(code::changeTokenExpired, "the server does not know the position the feed was read up to");
  }
  if (!succeeded(response.status)) throw errorForStatus(response, "reading the zone's changes");
  Json feed = parseBody(response, "reading the zone's changes");
  // The raw text is no longer needed once it is parsed. Freeing it keeps the page from being held
  // twice while records are built and assets downloaded.
  response.body.clear();
  response.body.shrink_to_fit();
  auto results = feed.find("results");
  auto lastSeq = feed.find("last_seq");
  if (results == feed.end() || !results->is_array() || lastSeq == feed.end()) {
    throw CloudError(code::internalError, "the server's change feed is malformed");
  }

  // Counts the rows before any are skipped. A page with nothing but design documents gives no
  // changes but is not an empty page, and fetchChanges needs to tell the two apart.
  entries = results->size();
  CloudZoneChanges changes;
  std::vector<CloudRecordID> unknown;
  for (const Json& change : *results) {
    auto id = change.find("id");
    if (id == change.end() || !id->is_string()) continue;
    std::string name = id->get<std::string>();
    if (!isStorableName(name)) continue;
    CloudRecordID recordID{name, zoneName};
    auto doc = change.find("doc");
    if (auto deleted = change.find("deleted");
        deleted != change.end() && deleted->is_boolean() && deleted->get<bool>()) {
      // Stays empty unless the page brought the deleted document and that document still has a
      // type.
      std::string type;
      if (doc != change.end() && doc->is_object()) {
        if (auto t = doc->find("type"); t != doc->end() && t->is_string()) type = t->get<std::string>();
      }
      changes.deletions.push_back({recordID, type});
      continue;
    }
    if (documentsAfter) {
      std::string revision;
      // In the feed's default style the first entry is the document's winning revision, the one an
      // ordinary read returns.
      if (auto revs = change.find("changes"); revs != change.end() && revs->is_array() && !revs->empty()) {
        if (auto rev = revs->front().find("rev"); rev != revs->front().end() && rev->is_string()) {
          revision = rev->get<std::string>();
        }
      }
      // A row without a readable revision counts as unknown, so it is fetched once too often
      // rather than passed over.
      if (revision.empty() || !(*isKnown)(recordID, revision)) unknown.push_back(std::move(recordID));
      continue;
    }
    // fetchChanges gets here for a change that is too long even alone. The failure stands in for
    // the record while the token moves past it.
    if (!withDocuments) {
      changes.failures.emplace_back(
          recordID, CloudError(code::limitExceeded, "a record on the server is larger than this client accepts"));
      continue;
    }
    if (doc == change.end() || !doc->is_object()) {
      changes.failures.emplace_back(recordID, CloudError(code::internalError, "a change came without its document"));
      continue;
    }
    try {
      changes.modifications.push_back(recordFromDocument(zoneName, *doc, cancellation));
    } catch (const CloudError& error) {
      if (!isRecordRefusal(error)) throw;
      changes.failures.emplace_back(recordID, error);
    }
  }
  // Returns at once unless the loop above collected unknown records.
  readDocuments(zoneName, unknown, changes, cancellation);
  // A first guess from the page's size: 50 rows for a limit of 50 may have more behind them, 49 do
  // not. The server's own pending count replaces the guess when it is given.
  changes.moreComing = static_cast<int>(results->size()) >= limit;
  if (auto pending = feed.find("pending"); pending != feed.end() && pending->is_number_integer()) {
    changes.moreComing = pending->get<std::int64_t>() > 0;
  }
  // A page that brings nothing cannot promise more: asking again would
  // loop for as long as the server says so.
  if (results->empty()) changes.moreComing = false;
  changes.nextToken.incarnation = incarnation;
  // The position may be a string or a number. dump writes the number 42 as "42", so both forms can
  // be sent back and read by leadingNumber.
  changes.nextToken.lastSequence = lastSeq->is_string() ? lastSeq->get<std::string>() : lastSeq->dump();
  return changes;
}

// Gives the numeric start of the zone's current position, to be compared with a token's. None when
// there is no number to read, and fetchChanges then skips both comparisons.
std::optional<std::uint64_t> CouchCloudDatabase::updateSequence(const std::string& zoneName,
                                                                const CancellationToken& cancellation) {
  HttpResponse info = send("GET", escaped(zoneName), cancellation);
  if (info.status == 404) throw CloudError(code::zoneNotFound, "the zone does not exist");
  if (!succeeded(info.status)) throw errorForStatus(info, "reading the zone's state");
  Json state = parseBody(info, "reading the zone's state");
  auto seq = state.find("update_seq");
  if (seq == state.end()) return std::nullopt;
  return leadingNumber(seq->is_string() ? seq->get<std::string>() : seq->dump());
}

// Fetches the named documents in one request and adds them to the page. Each named record can end
// as a modification, a failure or, if it was deleted meanwhile, a deletion.
void CouchCloudDatabase::readDocuments(const std::string& zoneName, const std::vector<CloudRecordID>& recordIDs,
                                       CloudZoneChanges& changes, const CancellationToken& cancellation) {
  if (recordIDs.empty()) return;
  Json keys = Json::array();
  for (const CloudRecordID& id : recordIDs) keys.push_back(id.recordName);
  HttpResponse response;
  try {
    response = send("POST", escaped(zoneName) + "/_all_docs?include_docs=true", cancellation,
                    Json{{"keys", std::move(keys)}}.dump());
  } catch (const CloudError& error) {
    // Only an answer that is too long is worth splitting; other errors would meet the halves as
    // well.
    if (error.code() != code::limitExceeded) throw;
    // Too long together: in halves, down to a record that is too long alone.
    if (recordIDs.size() == 1) {
      changes.failures.emplace_back(
          recordIDs.front(),
          CloudError(code::limitExceeded, "a record on the server is larger than this client accepts"));
      return;
    }
    // At least two records are left here, so neither half is empty and the recursion ends: five
    // split into 2 and 3, and so on down to one. The first half is read first, which keeps the
    // order.
    const auto middle = recordIDs.begin() + static_cast<std::ptrdiff_t>(recordIDs.size() / 2);
    readDocuments(zoneName, {recordIDs.begin(), middle}, changes, cancellation);
    readDocuments(zoneName, {middle, recordIDs.end()}, changes, cancellation);
    return;
  }
  if (response.status == 404) throw CloudError(code::zoneNotFound, "the zone does not exist");
  if (!succeeded(response.status)) throw errorForStatus(response, "reading the zone's records");
  Json all = parseBody(response, "reading the zone's records");
  response.body.clear();
  response.body.shrink_to_fit();
  auto rows = all.find("rows");
  if (rows == all.end() || !rows->is_array()) {
    throw CloudError(code::internalError, "the server's list of records is malformed");
  }
  for (const Json& row : *rows) {
    // The key repeats the name that was asked for, so a failure can be tied to its record even if
    // the document itself is unusable.
    auto key = row.find("key");
    if (key == row.end() || !key->is_string()) continue;
    CloudRecordID recordID{key->get<std::string>(), zoneName};
    auto doc = row.find("doc");
    if (doc != row.end() && doc->is_object()) {
      try {
        changes.modifications.push_back(recordFromDocument(zoneName, *doc, cancellation));
      } catch (const CloudError& error) {
        if (!isRecordRefusal(error)) throw;
        changes.failures.emplace_back(recordID, error);
      }
      continue;
    }
    // Deleted since the page was read.
    if (auto value = row.find("value"); value != row.end() && value->is_object()) {
      if (auto deleted = value->find("deleted");
          deleted != value->end() && deleted->is_boolean() && deleted->get<bool>()) {
        // The type is left empty: CouchDB sends no document for a deleted one in this list.
        changes.deletions.push_back({recordID, {}});
      }
    }
  }
}

CloudZoneChanges CouchCloudDatabase::fetchZoneChanges(const std::string& zoneName,
                                                      const std::optional<CloudChangeToken>& since, int limit,
                                                      const CancellationToken& cancellation) {
  return fetchChanges(zoneName, since, limit, nullptr, cancellation);
}

CloudZoneChanges CouchCloudDatabase::fetchZoneChanges(const std::string& zoneName,
                                                      const std::optional<CloudChangeToken>& since, int limit,
                                                      const KnownRevision& isKnown,
                                                      const CancellationToken& cancellation) {
  // An empty function is turned into a null pointer, so it means "no filter" and is not called.
  return fetchChanges(zoneName, since, limit, isKnown ? &isKnown : nullptr, cancellation);
}

// Fetches one page and makes sure that it belongs to the zone the token was made for. The marker
// is read before and after the feed, so a zone replaced in between is noticed. Write counts are
// checked, then owed saves counted, then the page read; an empty page is examined for a feed that
// went back. An error returns no token, so the caller keeps its old position.
CloudZoneChanges CouchCloudDatabase::fetchChanges(const std::string& zoneName,
                                                  const std::optional<CloudChangeToken>& since, int limit,
                                                  const KnownRevision* isKnown, const CancellationToken& cancellation) {
  checkZone(zoneName);
  if (limit < 1) throw CloudError(code::serverRejectedRequest, "a page must hold at least one change");
  std::optional<Marker> marker = readMarker(zoneName, cancellation);
  if (!marker) throw CloudError(code::zoneNotFound, "the zone does not exist");
  // Held as an optional so that the last check can compare it directly with readIncarnation's
  // answer, where no marker counts as a change too.
  const std::optional<std::string> incarnation = marker->incarnation;
  if (since && since->incarnation != *incarnation) {
    throw CloudError(code::userDeletedZone, "the zone was deleted since the change token was made");
  }
  // A server that counts fewer of this computer's writes than it made went
  // back to an older copy, even when its feed has caught up since.
  checkWriteCounts(zoneName, *marker, since, cancellation);
  // Must come after checkWriteCounts. countWrites goes above the higher of both counts, so a
  // restored marker with 5 against a remembered 7 would be set to 8, and the loss could no longer
  // be seen.
  try {
    countWrites(zoneName, cancellation);
  } catch (const CloudError& error) {
    // Still owed: the next fetch counts them.
    if (error.code() == code::operationCancelled) throw;
  }
  // A page whose answer is too long is asked for again in halves; a single
  // change that is still too long is passed over as a failed record, so it
  // cannot hold the feed.
  CloudZoneChanges changes;
  std::size_t entries = 0;
  // Halves by integer division: a limit of 100 goes 50, 25, 12, 6, 3, 1. Each attempt starts from
  // the same position, so a shorter page skips nothing and its token covers just what it brought.
  for (int pageLimit = limit;; pageLimit /= 2) {
    try {
      // The assignment happens after a complete read, so what a failed attempt had collected is
      // thrown away with it.
      changes = readChangesPage(zoneName, since, pageLimit, true, *incarnation, cancellation, entries, isKnown);
      break;
    } catch (const CloudError& error) {
      if (error.code() != code::limitExceeded) throw;
      if (pageLimit == 1) {
        // Asks for the same single change without its document, which gives a failure entry and a
        // token that lies behind it.
        changes = readChangesPage(zoneName, since, 1, false, *incarnation, cancellation, entries);
        break;
      }
    }
  }
  // A feed that answers nothing after our position may have gone back: a
  // server restored from an older copy keeps its marker, yet its sequence
  // is behind where this client read up to, and what it lost would never
  // come nor be sent again.
  if (since && changes.modifications.empty() && changes.deletions.empty() && changes.failures.empty()) {
    // Positions are opaque except for the number they start with, so only that is compared:
    // "42-abc" counts as 42.
    std::optional<std::uint64_t> position = leadingNumber(since->lastSequence);
    std::optional<std::uint64_t> serverSequence = updateSequence(zoneName, cancellation);
    // Nothing after a position the zone has moved past: the server does not
    // know the position (it echoes one it cannot read), so nothing new
    // would ever come from it. Asked once more, so that a change made
    // between the two requests is not taken for that.
    if (entries == 0 && serverSequence && (!position || *serverSequence > *position)) {
      std::size_t again = 0;
      (void)readChangesPage(zoneName, since, 1, false, *incarnation, cancellation, again);
      // If the second request does bring a row, a change has just arrived. It is left for the next
      // fetch, because the token returned is that of the first page.
      if (again == 0) {
        throw CloudError(code::changeTokenExpired,
                         "the server does not go on from the position the feed was read up to");
      }
    }
    // A zone at 30 when this client had already read up to 42 has lost updates, so it is given a
    // new incarnation and everyone starts over.
    if (position && serverSequence && *serverSequence < *position) {
      std::optional<Marker> current = readMarker(zoneName, cancellation);
      if (!current) throw CloudError(code::zoneNotFound, "the zone does not exist");
      // Renewed only while the marker is the one read at the start. If another computer has
      // replaced it already, a second renewal would upset the clients that started over from it.
      if (current->incarnation == *incarnation) {
        renewIncarnation(zoneName, std::move(*current), "the zone's change feed went back to an older state",
                         cancellation);
      }
      throw CloudError(code::userDeletedZone, "the zone was deleted while its changes were read");
    }
  }
  // The zone may have been made again while the feed was read: its new feed
  // answers an old sequence with nothing, which must not pass as "no changes".
  if (readIncarnation(zoneName, cancellation) != incarnation) {
    throw CloudError(code::userDeletedZone, "the zone was deleted while its changes were read");
  }
  {
    MutexLock lock(mutex_);
    // The token takes along the writer and its count, which lets a later process check them
    // against the marker in checkWriteCounts. A state of another incarnation is not mixed in.
    if (writeCount_ && writeCount_->incarnation == *incarnation) {
      changes.nextToken.writer = writeCount_->writer;
      changes.nextToken.writeCount = writeCount_->count;
    }
  }
  return changes;
}

// Builds the text of the document to save. Problems of this record are returned and not thrown, so
// saveRecords can put them in the record's slot and go on with the rest.
std::variant<std::string, CloudError> CouchCloudDatabase::documentFor(const CloudRecord& record) {
  if (record.recordID.zoneName != configuration_.zoneName) {
    return CloudError(code::zoneNotFound, "the zone is not the one this database is configured for");
  }
  if (!isStorableName(record.recordID.recordName)) {
    return CloudError(code::serverRejectedRequest, "the record name cannot be stored");
  }
  Json document = {{"_id", record.recordID.recordName}, {"type", record.recordType}, {"values", Json::object()}};
  for (const auto& [key, value] : record.encryptedValues) document["values"][key] = encodeValue(value);
  // Makes the save conditional. CouchDB answers with a conflict if this is not the current
  // revision, or if none is sent although the document exists.
  if (record.changeTag) document["_rev"] = *record.changeTag;
  // Leaving the attachment out of a save removes it from the new revision.
  if (record.asset) {
    std::optional<Bytes> bytes;
    try {
      // The file is read whole, and base64 turns every 3 bytes into 4 characters. That longer text
      // is what counts against the size of a request in saveRecords.
      bytes = readFileIfExists(*record.asset);
    } catch (const std::filesystem::filesystem_error&) {
    }
    // An absent file and an unreadable one both end here. Saving without the attachment instead
    // would remove the asset from the server's copy.
    if (!bytes) return CloudError(code::internalError, "the record's asset file cannot be read");
    document["_attachments"] = {
        {assetName, {{"content_type", "application/octet-stream"}, {"data", base64Encode(*bytes)}}}};
  }
  return document.dump();
}

// Reads the server's present copy and wraps it in a conflict error. The copy is null when the
// record was deleted or cannot be decoded; failures such as a refused login are thrown.
CloudError CouchCloudDatabase::conflictWithServerCopy(const std::string& zoneName, const std::string& name,
                                                      const CancellationToken& cancellation) {
  HttpResponse current = send("GET", escaped(zoneName) + "/" + escaped(name), cancellation);
  if (current.status == 404) return CloudError::serverRecordChanged(nullptr);
  if (!succeeded(current.status)) throw errorForStatus(current, "reading the server's copy of a record");
  try {
    return CloudError::serverRecordChanged(std::make_shared<const CloudRecord>(
        recordFromDocument(zoneName, parseBody(current, "reading a record"), cancellation)));
  } catch (const CloudError& error) {
    if (!isRecordRefusal(error) && error.code() != code::internalError) throw;
    return CloudError::serverRecordChanged(nullptr);
  }
}

// Failures come out in two ways. A refused login or a busy server is thrown, as are transport
// errors, because the next save would meet them too; the rest is returned as this record's result.
// A confirmed save returns the record with its new revision.
CloudSaveResult CouchCloudDatabase::saveRecord(const CloudRecord& record, const CancellationToken& cancellation) {
  const std::string& zoneName = record.recordID.zoneName;
  checkZone(zoneName);
  std::variant<std::string, CloudError> document = documentFor(record);
  if (auto* refusal = std::get_if<CloudError>(&document)) return std::move(*refusal);
  std::string path = escaped(zoneName) + "/" + escaped(record.recordID.recordName);
  HttpResponse response = send("PUT", path, cancellation, std::get<std::string>(std::move(document)));
  if (response.status == 401 || response.status == 403 || response.status == 503) {
    throw errorForStatus(response, "saving a record");
  }
  if (response.status == 404) return CloudError(code::zoneNotFound, "the zone does not exist");
  if (response.status == 409) return conflictWithServerCopy(zoneName, record.recordID.recordName, cancellation);
  if (!succeeded(response.status)) return errorForStatus(response, "saving a record");
  Json answer = parseBody(response, "saving a record");
  auto rev = answer.find("rev");
  if (rev == answer.end() || !rev->is_string()) {
    return CloudError(code::internalError, "the server did not say the saved record's revision");
  }
  // Noted only after the server has named a revision. The count itself is written later, by
  // countWrites.
  noteSaves();
  CloudRecord saved = record;
  // The caller has to keep this copy: its next save needs the new revision, and the old one would
  // give a conflict.
  saved.changeTag = rev->get<std::string>();
  return saved;
}

// Saves in groups and returns one slot per record, in the order given. A slot stays empty if its
// record was not sent, or if its group ended without results for it. An error that stops the run
// goes into failure and is not thrown, so the results of earlier groups still reach the caller.
std::vector<std::optional<CloudSaveResult>> CouchCloudDatabase::saveRecords(const std::vector<CloudRecord>& records,
                                                                            const CancellationToken& cancellation,
                                                                            std::exception_ptr& failure) {
  std::vector<std::optional<CloudSaveResult>> results(records.size());
  std::vector<std::pair<std::size_t, std::string>> group;
  std::size_t groupBytes = 0;
  // A configured value of 0 or less still gives one document per request.
  const std::size_t maximumDocuments = static_cast<std::size_t>(std::max(configuration_.maximumDocumentsPerRequest, 1));
  try {
    for (std::size_t i = 0; i < records.size() && !cancellation.isCancelled(); ++i) {
      std::variant<std::string, CloudError> document = documentFor(records[i]);
      if (auto* refusal = std::get_if<CloudError>(&document)) {
        results[i] = std::move(*refusal);
        continue;
      }
      std::string& text = std::get<std::string>(document);
      // A full group is sent before the next document is added. With a limit of 100 bytes, texts
      // of 60, 50 and 120 go out as three requests: 60 + 50 is too much, and the 120 is sent
      // alone, since an empty group accepts any size.
      if (!group.empty() &&
          (group.size() >= maximumDocuments || groupBytes + text.size() > configuration_.maximumRequestBytes)) {
        saveDocuments(group, records, results, cancellation);
        group.clear();
        groupBytes = 0;
        // The document in hand has not been sent yet, so its slot stays empty like those after it.
        if (cancellation.isCancelled()) break;
      }
      groupBytes += text.size();
      group.emplace_back(i, std::move(text));
    }
    if (!group.empty() && !cancellation.isCancelled()) saveDocuments(group, records, results, cancellation);
  } catch (...) {
    failure = std::current_exception();
  }
  // Evaluated after a failure as well, because groups sent before it may have been saved and still
  // have to be counted.
  const bool anySaved = std::any_of(results.begin(), results.end(), [](const auto& result) {
    return result && std::holds_alternative<CloudRecord>(*result);
  });
  if (anySaved) {
    noteSaves();
    // Counted now rather than at the next fetch, so that a server restored
    // to a copy without these saves is told by the count; a count that
    // fails waits for the next fetch.
    try {
      countWrites(configuration_.zoneName, cancellation);
    } catch (const CloudError&) {
    }
  }
  return results;
}

// Sends one group and fills the slots of its records. Answers are matched by name, and a record
// without one gets an error, so after a readable answer none of the group's slots is empty.
void CouchCloudDatabase::saveDocuments(const std::vector<std::pair<std::size_t, std::string>>& documents,
                                       const std::vector<CloudRecord>& records,
                                       std::vector<std::optional<CloudSaveResult>>& results,
                                       const CancellationToken& cancellation) {
  const std::string& zoneName = configuration_.zoneName;
  std::string body = "{\"docs\":[";
  for (std::size_t k = 0; k < documents.size(); ++k) {
    if (k > 0) body += ',';
    // Each text is already a complete JSON document, so the texts are joined as they are and large
    // assets are not parsed again.
    body += documents[k].second;
  }
  body += "]}";
  HttpResponse response = send("POST", escaped(zoneName) + "/_bulk_docs", cancellation, std::move(body));
  // These statuses concern the whole run, so they are thrown and the slots stay empty. Other
  // failures are written into the slots of this group, and saveRecords goes on with the next.
  if (response.status == 401 || response.status == 403 || response.status == 503) {
    throw errorForStatus(response, "saving records");
  }
  if (!succeeded(response.status)) {
    CloudError error = response.status == 404 ? CloudError(code::zoneNotFound, "the zone does not exist")
                                              : errorForStatus(response, "saving records");
    for (const auto& [index, text] : documents) results[index] = error;
    return;
  }
  Json answer = Json::parse(response.body, nullptr, false);
  if (answer.is_discarded() || !answer.is_array()) {
    throw CloudError(code::internalError, "saving records: the server's answer is not a JSON array");
  }
  std::map<std::string, std::size_t> indexByName;
  // If two records share a name, emplace keeps the first index. The second finds no answer of its
  // own and gets the error of the closing loop.
  for (const auto& [index, text] : documents) indexByName.emplace(records[index].recordID.recordName, index);
  std::vector<std::size_t> conflicts;
  for (const Json& item : answer) {
    if (!item.is_object()) continue;
    auto id = item.find("id");
    if (id == item.end() || !id->is_string()) continue;
    auto found = indexByName.find(id->get<std::string>());
    // Passes over a name that was not sent and a second answer for a slot that is already filled.
    if (found == indexByName.end() || results[found->second]) continue;
    const std::size_t index = found->second;
    auto rev = item.find("rev");
    auto error = item.find("error");
    if (error == item.end() && rev != item.end() && rev->is_string()) {
      CloudRecord saved = records[index];
      saved.changeTag = rev->get<std::string>();
      results[index] = std::move(saved);
    } else if (error != item.end() && error->is_string() && error->get<std::string>() == "conflict") {
      conflicts.push_back(index);
      // Fills the slot for now. If fetching the server's copy throws further down, the record
      // still reads as a conflict, only without that copy.
      results[index] = CloudError::serverRecordChanged(nullptr);
    } else {
      results[index] = CloudError(code::serverRejectedRequest, "the server refused to save a record");
    }
  }
  for (const auto& [index, text] : documents) {
    if (!results[index]) {
      results[index] = CloudError(code::internalError, "the server did not say whether a record was saved");
    }
  }
  // Each conflict carries the server's copy, as a single save's would.
  for (std::size_t index : conflicts) {
    // Runs after all slots are filled, because each conflict costs a request of its own that may
    // throw.
    results[index] = conflictWithServerCopy(zoneName, records[index].recordID.recordName, cancellation);
  }
}

// Paths in records returned earlier lead nowhere after this. The next asset creates the directory
// again, and errors while deleting are ignored.
void CouchCloudDatabase::removeCachedAssets() {
  std::error_code ignored;
  std::filesystem::remove_all(configuration_.assetCacheDirectory, ignored);
}

// The fallback for databases without a batch request: saves one record after another through
// saveRecord. The first exception goes into failure and ends the loop, so that record's slot and
// those after it stay empty, as they do after cancellation.
std::vector<std::optional<CloudSaveResult>> CloudDatabase::saveRecords(const std::vector<CloudRecord>& records,
                                                                       const CancellationToken& cancellation,
                                                                       std::exception_ptr& failure) {
  std::vector<std::optional<CloudSaveResult>> results(records.size());
  for (std::size_t i = 0; i < records.size() && !cancellation.isCancelled(); ++i) {
    try {
      results[i] = saveRecord(records[i], cancellation);
    } catch (...) {
      failure = std::current_exception();
      break;
    }
  }
  return results;
}

}  // namespace pellary
