/*
 * Shared base for the coordinator tests, with builders for clips and payloads. SetUp makes a
 * coordinator over fakes that the test also holds, so a test queues replies in the transport,
 * fills the repository, runs a pass and inspects both afterwards. Statuses arrive through one
 * stream that published empties, so a call returns what came since the one before.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/store/keys/crypto_box.h"
#include "core/sync/tabrel_sync_coordinator.h"
#include "tests/support/fake_sync_collaborators.h"

namespace pellary::testing {

inline const Bytes syncTabrelKey(32, 0x42);

// The content hash is built from the uuid, so clips with different uuids never look like the same
// content. A test that needs a local and a remote form of one clip passes the same uuid twice.
inline Clip syncClip(double modifiedAt, std::int64_t useCount = 1, std::optional<Uuid> uuid = std::nullopt) {
  Clip clip;
  clip.uuid = uuid.value_or(Uuid::random());
  clip.createdAt = Date::fromSecondsSince1970(1'700'000'000);
  clip.modifiedAt = Date::fromSecondsSince1970(modifiedAt);
  clip.useCount = useCount;
  clip.kind = ClipKind::text;
  clip.previewText = "preview";
  clip.fullText = "full text";
  clip.byteSize = 9;
  clip.contentHash = "hash-" + clip.uuid.lowercased();
  return clip;
}

inline ClipPayload syncPayload(const Clip& clip, std::string text = "full text") {
  return {clip, {{"public.utf8-plain-text", Bytes(text.begin(), text.end()), std::nullopt}}};
}

// A coordinator over the fake repository and transport, sealing under a
// fixed key, with a clock the test sets and one status stream.
class TabrelSyncCoordinatorTest : public ::testing::Test {
 protected:
  void SetUp() override { make(); }

  // The old coordinator goes before the new one is built, so two never work on the same fakes. A
  // test that replaces repository has to call this again, and any changes it enqueues must come
  // after.
  void make(SyncSelectionPolicy policy = {}) {
    coordinator.reset();
    coordinator = std::make_unique<TabrelSyncCoordinator>(repository, transport, cipher, std::move(policy),
                                                          SyncConflictResolver{},
                                                          [this] { return Date::fromSecondsSince1970(clock.load()); });
    statuses.emplace(coordinator->status());
    // The hub's stopped status every new subscriber gets first.
    statuses->tryNext();
  }

  // What was published since the last look.
  std::vector<TabrelSyncStatus> published() {
    std::vector<TabrelSyncStatus> all;
    while (std::optional<TabrelSyncStatus> status = statuses->tryNext()) all.push_back(*status);
    return all;
  }
  static std::vector<TabrelSyncState> states(const std::vector<TabrelSyncStatus>& statuses) {
    std::vector<TabrelSyncState> result;
    for (const TabrelSyncStatus& status : statuses) result.push_back(status.state);
    return result;
  }

  // The future from std::async waits for the pass when destroyed, so a held exchange must be
  // released before the future goes out of scope.
  std::future<void> synchronizeInBackground() {
    return std::async(std::launch::async, [this] { coordinator->synchronize(); });
  }

  std::optional<std::uint64_t> revisionOf(const SyncChange& change) const {
    auto pending = coordinator->pendingChanges();
    auto it = pending.find(change);
    if (it == pending.end()) return std::nullopt;
    return it->second;
  }

  // A sealed record as another computer sends it.
  EncryptedCloudRecord remote(const ClipPayload& payload) const { return cipher.seal(payload); }

  std::shared_ptr<FakeSyncRepository> repository = std::make_shared<FakeSyncRepository>();
  std::shared_ptr<FakeSyncTransport> transport = std::make_shared<FakeSyncTransport>();
  CloudPayloadCipher cipher{TabrelKey(syncTabrelKey), std::make_shared<OpenSslCryptoBox>()};
  // Atomic because a background pass may read it while the test sets it. It is declared before the
  // coordinator, whose clock callback reads it, and so outlives it.
  std::atomic<double> clock{1'800'000'000};
  std::unique_ptr<TabrelSyncCoordinator> coordinator;
  std::optional<SyncStatusStream> statuses;
};

}  // namespace pellary::testing
