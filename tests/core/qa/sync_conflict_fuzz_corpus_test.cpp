/*
 * Checks that a seed and a count give a repeatable list of sync conflicts, each a local and a
 * remote version with its own date, identity and use count. One test replays the generator's draws
 * by hand, so a change in their order shows up. The last one checks the ranges and then feeds the
 * pairs to the conflict resolver from both sides.
 */
#include "core/qa/sync_conflict_fuzz_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/qa/deterministic_generators.h"
#include "core/sync/cloud_record.h"

namespace pellary {
namespace {

TEST(SyncConflictFuzzCorpus, IsReproducibleAndPrefixStable) {
  const auto longer = QASyncConflictFuzzCorpus::make(31, 90);
  EXPECT_EQ(QASyncConflictFuzzCorpus::make(31, 90), longer);
  const auto shorter = QASyncConflictFuzzCorpus::make(31, 40);
  ASSERT_EQ(shorter.size(), 40u);
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), longer.begin()));
  EXPECT_TRUE(QASyncConflictFuzzCorpus::make(31, 0).empty());
  // Another seed must change the list, or the seed would have no effect.
  EXPECT_NE(QASyncConflictFuzzCorpus::make(32, 90), longer);
}

TEST(SyncConflictFuzzCorpus, DrawsInTheDocumentedOrder) {
  // The first two inputs rebuilt from the generator: 35 draws for input 0
  // (equal times), 36 for input 1.
  QADeterministicFuzzGenerator generator(5);
  // Each draw is a statement of its own, which fixes the order; drawn inside one call's arguments,
  // the values could come in another order.
  const Uuid local0 = generator.uuid();
  const Uuid remote0 = generator.uuid();
  // The remainder runs from 0 to 2'000'000, so the offset covers -1'000'000 to 1'000'000 with both
  // ends included: a remainder of 250'000 gives -750'000. The cast comes before the subtraction to
  // keep it signed.
  const auto offset0 = static_cast<std::int64_t>(generator.next() % 2'000'001) - 1'000'000;
  const auto localUses0 = static_cast<std::int64_t>(generator.next() % 1'000'001);
  const auto remoteUses0 = static_cast<std::int64_t>(generator.next() % 1'000'001);
  const Uuid local1 = generator.uuid();
  const Uuid remote1 = generator.uuid();
  const auto localOffset1 = static_cast<std::int64_t>(generator.next() % 2'000'001) - 1'000'000;
  // Input 1 draws a second offset where input 0 reused its first, which is the one extra draw.
  const auto remoteOffset1 = static_cast<std::int64_t>(generator.next() % 2'000'001) - 1'000'000;

  const auto inputs = QASyncConflictFuzzCorpus::make(5, 2);
  EXPECT_EQ(inputs[0], (QASyncConflictInput{Date::fromSecondsSince1970(static_cast<double>(offset0)), local0,
                                            Date::fromSecondsSince1970(static_cast<double>(offset0)), remote0,
                                            localUses0, remoteUses0}));
  EXPECT_EQ(inputs[1].localUUID, local1);
  EXPECT_EQ(inputs[1].remoteUUID, remote1);
  EXPECT_EQ(inputs[1].localModifiedAt, Date::fromSecondsSince1970(static_cast<double>(localOffset1)));
  EXPECT_EQ(inputs[1].remoteModifiedAt, Date::fromSecondsSince1970(static_cast<double>(remoteOffset1)));
}

TEST(SyncConflictFuzzCorpus, EveryThirdPairTiesAndIdentitiesDiffer) {
  const auto inputs = QASyncConflictFuzzCorpus::make(0, 300);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const QASyncConflictInput& input = inputs[i];
    if (i % 3 == 0) {
      EXPECT_EQ(input.localModifiedAt, input.remoteModifiedAt) << i;
    }
    // With equal times only the identities are left to decide the winner, so a pair sharing both
    // would have none to choose.
    EXPECT_NE(input.localUUID, input.remoteUUID) << i;
    for (Date t : {input.localModifiedAt, input.remoteModifiedAt}) {
      EXPECT_GE(t.secondsSince1970, -1'000'000);
      EXPECT_LE(t.secondsSince1970, 1'000'000);
    }
    for (std::int64_t uses : {input.localUseCount, input.remoteUseCount}) {
      EXPECT_GE(uses, 0);
      EXPECT_LE(uses, 1'000'000);
    }
    // The resolver is symmetric: seen from the other side, the other version wins.
    const auto winner =
        SyncConflictResolver::winner(input.localModifiedAt, input.localUUID, input.remoteModifiedAt, input.remoteUUID);
    const auto mirrored =
        SyncConflictResolver::winner(input.remoteModifiedAt, input.remoteUUID, input.localModifiedAt, input.localUUID);
    EXPECT_NE(winner, mirrored) << i;
    // The larger count is kept, not the sum: 3 and 5 give 5, and merging that again with either
    // side still gives 5.
    EXPECT_EQ(SyncConflictResolver::mergedUseCount(input.localUseCount, input.remoteUseCount),
              std::max(input.localUseCount, input.remoteUseCount));
  }
}

}  // namespace
}  // namespace pellary
