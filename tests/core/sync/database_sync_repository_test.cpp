/*
 * Drives remote clips, deletions, settings and version records through the repository and checks
 * what reaches the clip store and the defaults file. A typical test seeds the store directly,
 * calls the repository, then reads the outcome back through the store, the repository or plain
 * SQL. Several tests build a second repository over the same store and defaults, because a value
 * it can read must have been persisted and not just kept in the first object. The failure tests at
 * the end check that a refused call leaves no partial write, and that finished calls survive an
 * exception thrown after them.
 */
#include "core/sync/database_sync_repository.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/core/store/database/shared_clip_store.h"

namespace pellary {
namespace {

using testing::inlineText;
using testing::largeImage;
using testing::makeClip;

// One keyed store for the whole file (SharedClipStoreTest), a fresh
// defaults file for every test.
class DatabaseSyncRepositoryTest : public testing::SharedClipStoreTest {
 protected:
  // The base class prepares store_ first. The folder has to exist before the defaults are opened,
  // since their file path is taken from it.
  void SetUp() override {
    SharedClipStoreTest::SetUp();
    defaultsFolder = std::make_unique<testing::TemporaryDirectory>("pellary-sync-defaults");
    defaults = DefaultsStore::shared(defaultsFolder->path() / "defaults.json");
  }

  // Gives back a new object at each call, over the same store_ and defaults. Two calls in one test
  // therefore share what was written to disk, but not what the first object held in memory. The
  // allowlist is handed in here, so a test that checks a changed allowlist must keep using one
  // repository.
  std::unique_ptr<DatabaseSyncRepository> repository(std::vector<std::string> allowlist = {"^ok$"}) {
    return std::make_unique<DatabaseSyncRepository>(store_, std::move(allowlist), defaults);
  }

  // Declared before defaults, so it is destroyed after them: the directory object outlives this
  // fixture's handle on the file inside it.
  std::unique_ptr<testing::TemporaryDirectory> defaultsFolder;
  std::shared_ptr<DefaultsStore> defaults;
};

// The initialisers are positional, so a change in the order of RetentionRule's fields changes
// these rules without a word where the types still fit. This one has no key and a ttl of 86'400.
const RetentionRule globalRule{std::nullopt, RetentionScope::global, std::nullopt, RetentionAction::store,
                               86'400.0,     std::nullopt,           true};
// Has a key but no ttl, which lets the refusal test below copy it and set a bad ttl as the single
// difference.
const RetentionRule imageRule{std::nullopt, RetentionScope::kind, "image", RetentionAction::never, std::nullopt, 10,
                              false};

// The two clips have different uuids and the same hash, so the match can come from the hash alone.
// The local clip keeps its identity and takes the remote times.
TEST_F(DatabaseSyncRepositoryTest, UnknownIdentityWithAKnownHashBumpsTheLocalClip) {
  const Clip local = store_->save({makeClip("shared-hash", 1'000), {inlineText("a")}});
  Clip remote = makeClip("shared-hash", 2'000);
  // Differs from the 2'000 given to makeClip, so a mix-up between the last use and the other times
  // would show.
  remote.lastUsedAt = Date{2'500};

  repository()->applyRemoteClip({remote, {inlineText("a")}});

  // A single uuid in the list proves that the remote identity was not added beside the local one.
  EXPECT_EQ(store_->allClipUUIDs(), std::vector<Uuid>{local.uuid});
  const Clip bumped = store_->clip(local.uuid)->clip;
  EXPECT_EQ(bumped.createdAt, remote.createdAt);
  EXPECT_EQ(bumped.modifiedAt, remote.modifiedAt);
  EXPECT_EQ(bumped.lastUsedAt, remote.lastUsedAt);
  // The count goes up by one from the local value; the remote clip's own count is not copied or
  // added.
  EXPECT_EQ(bumped.useCount, local.useCount + 1);
}

// Here the uuid matches and the hash does not. The clip's columns are overwritten, while whatever
// describes local storage stays: the id, the storage path and the representations.
TEST_F(DatabaseSyncRepositoryTest, KnownIdentityTakesEveryColumnButKeepsRepresentationsAndStoragePath) {
  const ClipRepresentation image = largeImage(9);
  const Clip local = store_->save({makeClip("local", 1'000), {image}});
  // Without a path of its own the local clip could not show that the sender's path is ignored, so
  // the test stops here if the image was stored inline.
  ASSERT_TRUE(local.storagePath.has_value());

  Clip remote = makeClip("remote-hash", 5'000);
  remote.uuid = local.uuid;
  // The sender's id must not replace the local one, which is put back into the expected clip
  // below.
  remote.id = 999;
  remote.useCount = 3;
  remote.kind = ClipKind::text;
  remote.previewText = "remote preview";
  remote.isPinned = true;
  remote.syncExcluded = true;
  remote.storagePath = "ff/not-a-file-here";
  repository()->applyRemoteClip({remote, {inlineText("other content")}});

  const auto stored = store_->clip(local.uuid);
  ASSERT_TRUE(stored.has_value());
  // Starting from the remote clip and restoring two fields makes the comparison cover the whole
  // Clip, so a column that applyRemoteClip forgets to copy fails the test.
  Clip expected = remote;
  expected.id = local.id;
  expected.storagePath = local.storagePath;
  EXPECT_EQ(stored->clip, expected);
  // The image remains although the sender delivered text and the clip's kind now says text: for a
  // known uuid the incoming representations are dropped.
  EXPECT_EQ(stored->representations, std::vector<ClipRepresentation>{image});
}

// Both clips arrive with a path that means something on the sending computer alone. The path
// stored here has to follow from the content: none for short inline text, and the blob's own path
// for a large image.
TEST_F(DatabaseSyncRepositoryTest, NewRemoteClipStartsWithoutTheSendersStoragePath) {
  Clip small = makeClip("small");
  small.storagePath = "aa/senders-blob";
  Clip large = makeClip("large");
  large.storagePath = "aa/senders-blob";
  auto repo = repository();
  repo->applyRemoteClip({small, {inlineText("small")}});
  repo->applyRemoteClip({large, {largeImage(3)}});

  EXPECT_EQ(store_->clip(small.uuid)->clip.storagePath, std::nullopt);
  const auto stored = store_->clip(large.uuid);
  ASSERT_TRUE(stored.has_value());
  // The expected path is worked out from the image itself, so the result depends on the content
  // and not on the sender's text.
  EXPECT_EQ(stored->clip.storagePath, testing::blobPathOf(largeImage(3)));
  EXPECT_EQ(stored->representations, std::vector<ClipRepresentation>{largeImage(3)});
  EXPECT_EQ(repo->localCount(), 2);
}

// Covers three starting points for a deletion received: a clip that is present, a uuid the store
// has not seen, and a clip already deleted here. A fourth clip is left alone to show that nothing
// else goes.
TEST_F(DatabaseSyncRepositoryTest, RemoteDeletionKeepsTheLaterTombstone) {
  const Clip kept = store_->save({makeClip("kept"), {inlineText("k")}});
  const Clip deleted = store_->save({makeClip("deleted"), {inlineText("d")}});
  const Clip tombstoned = store_->save({makeClip("tombstoned"), {inlineText("t")}});
  // The true asks for a tombstone, whose time is read straight after as the value that must
  // survive.
  store_->deleteClip(tombstoned.uuid, true);
  const auto tombstoneTime = store_->tombstoneDeletedAt(tombstoned.uuid);
  const Uuid neverHere = Uuid::random();

  auto repo = repository();
  repo->applyRemoteDeletion(deleted.uuid, Date{1000});
  // A deletion of an unknown clip still leaves its time behind, so the deletion is remembered even
  // though there was nothing to remove.
  repo->applyRemoteDeletion(neverHere, Date{2000});
  // Older than the deletion made here: that one's time stays.
  repo->applyRemoteDeletion(tombstoned.uuid, Date{1});

  EXPECT_EQ(repo->allClipUUIDs(), std::vector<Uuid>{kept.uuid});
  // One row for this uuid; the later deletion below then moves the time of an identity that
  // already has its tombstone.
  EXPECT_EQ(tombstoneCount(deleted.uuid), 1);
  EXPECT_EQ(repo->deletedAt(deleted.uuid), Date{1000});
  EXPECT_EQ(repo->deletedAt(neverHere), Date{2000});
  EXPECT_EQ(repo->deletedAt(tombstoned.uuid), tombstoneTime);
  // A later deletion received moves the time on.
  repo->applyRemoteDeletion(deleted.uuid, Date{3000});
  EXPECT_EQ(repo->deletedAt(deleted.uuid), Date{3000});
}

TEST_F(DatabaseSyncRepositoryTest, ReadsTheStoredDeletionTime) {
  const Clip clip = store_->save({makeClip("gone"), {inlineText("g")}});
  // The store dates the deletion itself, so the exact time is unknown here. Reading the clock on
  // both sides gives the range it must fall in.
  const Date before = Date::now();
  store_->deleteClip(clip.uuid, true);
  const Date after = Date::now();

  auto repo = repository();
  const auto deletedAt = repo->deletedAt(clip.uuid);
  ASSERT_TRUE(deletedAt.has_value());
  EXPECT_GE(*deletedAt, before);
  EXPECT_LE(*deletedAt, after);

  // The fraction .875 is seven eighths, which a double holds exactly, so the time can be compared
  // for equality after its trip through the column.
  const Date written = Date::fromSecondsSince1970(1'234'567.875);
  execute("UPDATE deleted_clips SET deleted_at = ? WHERE uuid = ?", {written.secondsSince1970, clip.uuid.text()});
  EXPECT_EQ(repo->deletedAt(clip.uuid), written);
  // A uuid without a tombstone reads as no value, which differs from a deletion dated 1970.
  EXPECT_EQ(repo->deletedAt(Uuid::random()), std::nullopt);
}

// The clips are saved without representations, as the identities are all that count here. Random
// uuids rarely come in order, so the expected list is sorted by the same text the result is
// ordered by.
TEST_F(DatabaseSyncRepositoryTest, ListsIdentitiesInAscendingTextOrder) {
  std::vector<Uuid> saved;
  for (const char* hash : {"one", "two", "three", "four"}) saved.push_back(store_->save({makeClip(hash), {}}).uuid);
  std::sort(saved.begin(), saved.end(), [](const Uuid& a, const Uuid& b) { return a.text() < b.text(); });
  EXPECT_EQ(repository()->allClipUUIDs(), saved);
}

TEST_F(DatabaseSyncRepositoryTest, WhatTheServerHoldsIsKeptUpdatedAndForgotten) {
  const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
  // Both sides are sorted before they are compared, so the test does not depend on the order in
  // which syncedVersions lists its rows.
  auto sorted = [](std::vector<SyncedClipVersion> versions) {
    std::sort(versions.begin(), versions.end(),
              [](const auto& x, const auto& y) { return x.uuid.text() < y.uuid.text(); });
    return versions;
  };
  // The store is shared with the other tests, so versions left by an earlier one are cleared
  // before anything is recorded.
  repository()->forgetSyncedVersions();
  // Each statement uses a new repository, so the versions have to travel through the store. The
  // first list is written or updated, the second names identities to drop. After both calls a has
  // its new time and count 4, b is untouched though the second call did not mention it, and c is
  // gone.
  repository()->recordSyncedVersions(
      {{a, Date{1'700'000'000.123}, 3, false}, {b, Date{1'700'000'001}, 0, true}, {c, Date{5}, 1, false}}, {});
  // A later pass moves one on and learns another is gone.
  repository()->recordSyncedVersions({{a, Date{1'700'000'002.5}, 4, false}}, {c});

  EXPECT_EQ(sorted(repository()->syncedVersions()),
            sorted({{a, Date{1'700'000'002.5}, 4, false}, {b, Date{1'700'000'001}, 0, true}}));
  repository()->forgetSyncedVersions();
  EXPECT_TRUE(repository()->syncedVersions().empty());
}

// With no change time in the defaults the settings are dated 1970. Rules come from the store and
// the allowlist from the constructor.
TEST_F(DatabaseSyncRepositoryTest, UnchangedSettingsCountAsChangedAt1970) {
  store_->replaceRetentionRules({globalRule});
  const SyncSettingsPayload settings = repository({"^a$", "^b$"})->settings();
  ASSERT_EQ(settings.retentionRules.size(), 1u);
  EXPECT_EQ(settings.retentionRules[0].scope, RetentionScope::global);
  EXPECT_EQ(settings.retentionRules[0].ttl, 86'400.0);
  EXPECT_EQ(settings.safePatternAllowlist, (std::vector<std::string>{"^a$", "^b$"}));
  EXPECT_EQ(settings.modifiedAt, Date::fromSecondsSince1970(0));

  // A value of the wrong type under the key is treated like a missing one: the text gives 1970 and
  // no error.
  defaults->set(std::string(DatabaseSyncRepository::settingsModifiedAtKey), DefaultsValue::fromString("soon"));
  EXPECT_EQ(repository()->settings().modifiedAt, Date::fromSecondsSince1970(0));
}

TEST_F(DatabaseSyncRepositoryTest, SettingsChangeTimeOutlivesTheRepository) {
  const Date changed = Date::fromSecondsSince1970(1'700'000'123.25);
  repository()->markSettingsChanged({"^new$"}, changed);
  // A new repository reads the time back, so it must have come from the defaults file. The next
  // check reads the same number without the repository.
  EXPECT_EQ(repository()->settings().modifiedAt, changed);
  EXPECT_EQ(defaults->number(DatabaseSyncRepository::settingsModifiedAtKey), changed.secondsSince1970);

  auto repo = repository();
  repo->markSettingsChanged({"^x$"}, Date{5});
  // The allowlist is read from the object that was told of the change. The constructor gave it
  // another list, so the new one has replaced that.
  EXPECT_EQ(repo->settings().safePatternAllowlist, std::vector<std::string>{"^x$"});
}

// The time stored is the one received. Dating the settings with the moment they were applied would
// make a received change look like a newer local one.
TEST_F(DatabaseSyncRepositoryTest, AppliesRemoteSettingsAndKeepsTheirTime) {
  store_->replaceRetentionRules({globalRule, imageRule});
  const Date remoteTime = Date::fromSecondsSince1970(1'800'000'000);
  auto repo = repository();
  repo->applyRemoteSettings({{}, {"^remote$"}, remoteTime});

  // The payload has no rules, and both local rules are gone: the received list replaces the local
  // one and is not merged into it.
  EXPECT_TRUE(store_->retentionRules().empty());
  EXPECT_EQ(repo->settings(), (SyncSettingsPayload{{}, {"^remote$"}, remoteTime}));
  EXPECT_EQ(repository()->settings().modifiedAt, remoteTime);

  repo->applyRemoteSettings({{imageRule}, {}, remoteTime + 1});
  ASSERT_EQ(store_->retentionRules().size(), 1u);
  EXPECT_EQ(store_->retentionRules()[0].key, "image");
}

// Settings have three parts: rules in the store, an allowlist and a change time. If the rules are
// refused, none of the three may move, whatever the order in which they are written.
TEST_F(DatabaseSyncRepositoryTest, RefusedRemoteSettingsChangeNothing) {
  store_->replaceRetentionRules({globalRule});
  const Date localTime = Date{100};
  auto repo = repository({"^local$"});
  repo->markSettingsChanged({"^local$"}, localTime);
  // Read back from the store and not taken from globalRule, so the comparison includes whatever
  // the store fills in when it saves a rule.
  const auto rulesBefore = store_->retentionRules();

  RetentionRule tooLong = imageRule;
  tooLong.ttl = 1e30;
  RetentionRule endless = imageRule;
  endless.ttl = std::numeric_limits<double>::infinity();
  RetentionRule negative = imageRule;
  negative.ttl = -5;
  struct Case {
    const char* name;
    std::vector<RetentionRule> rules;
  };
  // Where a good rule stands before the bad one, as in the first and third cases, the good one
  // must not be left behind. In the last case each rule is fine alone and only the pair is
  // refused.
  for (const Case& c : {Case{"lifetime beyond the column", {imageRule, tooLong}}, Case{"infinite lifetime", {endless}},
                        Case{"negative lifetime", {globalRule, negative}},
                        Case{"two rules for one scope and key", {imageRule, imageRule}}}) {
    EXPECT_ANY_THROW(repo->applyRemoteSettings({c.rules, {"^remote$"}, Date{200}})) << c.name;
    EXPECT_EQ(store_->retentionRules(), rulesBefore) << c.name;
    EXPECT_EQ(repo->settings(), (SyncSettingsPayload{rulesBefore, {"^local$"}, localTime})) << c.name;
    // A new repository checks the persisted time, after the line above has checked what the first
    // object reports.
    EXPECT_EQ(repository()->settings().modifiedAt, localTime) << c.name;
  }
}

// Grouping calls with applyTogether does not make them one all-or-nothing unit. The exception from
// the work reaches the caller, yet the clip and the deletion applied before it stay.
TEST_F(DatabaseSyncRepositoryTest, WorkTogetherKeepsEachCallWholeAndWhatSucceeded) {
  store_->replaceRetentionRules({globalRule});
  const auto rulesBefore = store_->retentionRules();
  const Clip deleted = store_->save({makeClip("together-deleted", 1'000), {inlineText("d")}});
  const Clip remote = makeClip("together-remote", 2'000);
  auto repo = repository();
  EXPECT_THROW(repo->applyTogether([&] {
    repo->applyRemoteClip({remote, {inlineText("r")}});
    // Refused rules fail their call alone and change nothing.
    EXPECT_ANY_THROW(repo->applyRemoteSettings({{imageRule, imageRule}, {"^remote$"}, Date{200}}));
    repo->applyRemoteDeletion(deleted.uuid, Date{3'000});
    // This thread's calls read what the work wrote.
    EXPECT_TRUE(repo->clip(remote.uuid).has_value());
    EXPECT_FALSE(repo->clip(deleted.uuid).has_value());
    throw std::runtime_error("the work fails after its calls");
  }),
               std::runtime_error);

  EXPECT_TRUE(store_->clip(remote.uuid).has_value());
  EXPECT_FALSE(store_->clip(deleted.uuid).has_value());
  EXPECT_TRUE(repo->deletedAt(deleted.uuid).has_value());
  // The refused call sat between two that succeeded, so its rules must be absent while the writes
  // on both sides of it are kept.
  EXPECT_EQ(store_->retentionRules(), rulesBefore);
}

}  // namespace
}  // namespace pellary
