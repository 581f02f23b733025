/*
 * Checks the state a cloud sync engine keeps, without a server. The pending lists must act as
 * ordered sets, and the state must survive a trip through JSON text while malformed input is
 * refused. A batch is then cut from a list of pending IDs by asking a callback for each record,
 * and a zone scope is asked which zones it covers. Each test builds its own values, so they share
 * nothing.
 */
#include "core/sync/cloud/cloud_sync_engine_state.h"

#include <gtest/gtest.h>

#include "core/sync/cloud/cloud_sync_engine.h"

namespace pellary {
namespace {

TEST(CloudSyncEngineState, PendingChangesAreSetsInTheOrderTheyCame) {
  CloudSyncEngineState state;
  state.addZoneSave("tabrel");
  state.addZoneSave("tabrel");
  state.addRecordSave({"clip-b", "tabrel"});
  state.addRecordSave({"clip-a", "tabrel"});
  // Repeating an ID neither adds it again nor moves it: the list stays clip-b, clip-a.
  state.addRecordSave({"clip-b", "tabrel"});
  EXPECT_EQ(state.pendingZoneSaves, std::vector<std::string>{"tabrel"});
  EXPECT_EQ(state.pendingRecordSaves, (std::vector<CloudRecordID>{{"clip-b", "tabrel"}, {"clip-a", "tabrel"}}));
  state.removeRecordSave({"clip-b", "tabrel"});
  // Removing an ID that isn't pending changes nothing.
  state.removeRecordSave({"clip-x", "tabrel"});
  EXPECT_EQ(state.pendingRecordSaves, (std::vector<CloudRecordID>{{"clip-a", "tabrel"}}));
}

TEST(CloudSyncEngineState, RoundTripsThroughJson) {
  CloudSyncEngineState state;
  state.addZoneSave("tabrel");
  state.addRecordSave({"settings", "tabrel"});
  state.changeTokens["tabrel"] = {"6f1c", "42"};
  state.account = CloudAccountIdentity{"uuid-1", "ann"};
  // Dumping to text and parsing again tests the written form, not just the in-memory Json value.
  EXPECT_EQ(fromJson<CloudSyncEngineState>(parseJson(toJson(state).dump())), state);
  EXPECT_EQ(fromJson<CloudSyncEngineState>(toJson(CloudSyncEngineState{})), CloudSyncEngineState{});
  // With the count of this computer's writes the server should hold.
  state.changeTokens["tabrel"].writer = "a1b2";
  // The writer and its count travel together; a writer without a count is refused in the next
  // test.
  state.changeTokens["tabrel"].writeCount = 7;
  EXPECT_EQ(fromJson<CloudSyncEngineState>(parseJson(toJson(state).dump())), state);
}

TEST(CloudSyncEngineState, AnythingElseFailsToDecode) {
  for (const char* text :
       {"[]", "{}", R"({"pendingZoneSaves":[],"pendingRecordSaves":[]})",
        R"({"pendingZoneSaves":"tabrel","pendingRecordSaves":[],"changeTokens":{}})",
        R"({"pendingZoneSaves":[],"pendingRecordSaves":[{"recordName":"a"}],"changeTokens":{}})",
        R"({"pendingZoneSaves":[],"pendingRecordSaves":[],"changeTokens":{"t":{"incarnation":1}}})",
        R"({"pendingZoneSaves":[],"pendingRecordSaves":[],)"
        R"("changeTokens":{"t":{"incarnation":"i","lastSequence":"1","writer":"w"}}})",
        R"({"pendingZoneSaves":[],"pendingRecordSaves":[],)"
        R"("changeTokens":{"t":{"incarnation":"i","lastSequence":"1","writer":"w","writeCount":-1}}})",
        R"({"pendingZoneSaves":[],"pendingRecordSaves":[],"changeTokens":{},"account":{}})"}) {
    SCOPED_TRACE(text);
    // Every text is valid JSON, so the error must come from decoding the state, not from parsing.
    EXPECT_THROW(fromJson<CloudSyncEngineState>(parseJson(text)), JsonDecodingError);
  }
}

TEST(CloudRecordZoneChangeBatch, TakesPendingSavesInOrderUpToItsSizeAndCountsSkippedOnes) {
  std::vector<CloudRecordID> pending;
  for (int i = 0; i < 7; ++i) pending.push_back({"clip-" + std::to_string(i), "tabrel"});
  auto provider = [](const CloudRecordID& id) -> std::optional<CloudRecord> {
    if (id.recordName == "clip-1") return std::nullopt;  // nothing waits under this one
    CloudRecord record;
    record.recordID = id;
    record.recordType = "Clip";
    return record;
  };
  // With a limit of 3, clip-0 is taken, clip-1 skipped, then clip-2 and clip-3 fill the batch.
  // Four IDs were attempted for three records, and clip-4 onwards is left alone.
  std::optional<CloudRecordZoneChangeBatch> batch = CloudRecordZoneChangeBatch::make(pending, provider, 3);
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->recordsToSave.size(), 3u);
  EXPECT_EQ(batch->recordsToSave[0].recordID.recordName, "clip-0");
  EXPECT_EQ(batch->recordsToSave[2].recordID.recordName, "clip-3");
  EXPECT_EQ(batch->attemptedRecordIDs, (std::vector<CloudRecordID>(pending.begin(), pending.begin() + 4)));
  // Nothing pending gives no batch at all, not an empty one.
  EXPECT_FALSE(CloudRecordZoneChangeBatch::make({}, provider));
}

TEST(CloudZoneScope, AllZonesOrTheListedOnes) {
  EXPECT_TRUE(CloudZoneScope{}.contains("tabrel"));
  CloudZoneScope listed{std::vector<std::string>{"tabrel"}};
  EXPECT_TRUE(listed.contains("tabrel"));
  EXPECT_FALSE(listed.contains("other"));
}

}  // namespace
}  // namespace pellary
