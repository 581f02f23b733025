/*
 * Checks that a seed and a count give a repeatable list of store transactions, and that a real
 * clip store treats each one as its expectation says. The first tests look at the cases alone:
 * their ordinals, their shapes and the generator draws behind them. The last one saves them in
 * order into a database with a blob folder and compares rows and files before and after each save.
 */
#include "core/qa/store_transaction_fuzz_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "core/qa/deterministic_generators.h"
#include "core/store/database/database_clip_store.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

using Expectation = QAStoreTransactionExpectation;

TEST(StoreTransactionFuzzCorpus, IsReproducibleAndPrefixStable) {
  const auto longer = QAStoreTransactionFuzzCorpus::make(11, 64);
  EXPECT_EQ(QAStoreTransactionFuzzCorpus::make(11, 64), longer);
  const auto shorter = QAStoreTransactionFuzzCorpus::make(11, 20);
  ASSERT_EQ(shorter.size(), 20u);
  // This form of std::equal takes its length from the first range only, so the second must be at
  // least as long: 20 cases against 64 here.
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), longer.begin()));
  EXPECT_TRUE(QAStoreTransactionFuzzCorpus::make(11, 0).empty());
  for (std::size_t i = 0; i < longer.size(); ++i) EXPECT_EQ(longer[i].ordinal, static_cast<std::int64_t>(i));
}

TEST(StoreTransactionFuzzCorpus, ShapesFollowTheOrdinal) {
  // Nine cases reach ordinal 8, where the shape of ordinal 0 comes round again.
  const auto cases = QAStoreTransactionFuzzCorpus::make(0, 9);
  const ClipRepresentation empty{"public.utf8-plain-string", std::nullopt, std::nullopt};
  for (std::int64_t i : {1, 2, 3, 5, 6, 7}) {
    EXPECT_EQ(cases[i].expectation, Expectation::commits) << i;
    ASSERT_EQ(cases[i].payload.representations.size(), 1u);
    EXPECT_TRUE(cases[i].payload.representations[0].data.has_value());
  }
  EXPECT_EQ(cases[4].expectation, Expectation::rejectsBeforeCommit);
  ASSERT_EQ(cases[4].payload.representations.size(), 2u);
  // The refusal at ordinal 4 comes from one representation listed twice, not from an empty one as
  // at 0 and 8.
  EXPECT_EQ(cases[4].payload.representations[0], cases[4].payload.representations[1]);
  for (std::int64_t i : {0, 8}) {
    EXPECT_EQ(cases[i].expectation, Expectation::rejectsBeforeCommit) << i;
    EXPECT_EQ(cases[i].payload.representations, std::vector<ClipRepresentation>{empty}) << i;
  }
  // Dates are 10'000 seconds plus the ordinal: 10'000 for case 0, 10'008 for case 8.
  EXPECT_EQ(cases[0].payload.clip.createdAt, Date::fromSecondsSince1970(10'000));
  EXPECT_EQ(cases[8].payload.clip.modifiedAt, Date::fromSecondsSince1970(10'008));
}

TEST(StoreTransactionFuzzCorpus, BuildsEachClipFromItsDraws) {
  // 17 draws a case: the identity (16), then the number in the text.
  QADeterministicFuzzGenerator generator(77);
  // Case 0's 17 draws are thrown away, so the next identity drawn is that of case 1. Leaving one
  // out would shift every value after it.
  generator.uuid();
  generator.next();
  const Uuid id = generator.uuid();
  const std::string text = "qa-transaction-1-" + std::to_string(generator.next());

  const Clip clip = QAStoreTransactionFuzzCorpus::make(77, 2)[1].payload.clip;
  EXPECT_EQ(clip.uuid, id);
  EXPECT_EQ(clip.id, std::nullopt);
  EXPECT_EQ(clip.previewText, text);
  EXPECT_EQ(clip.fullText, text);
  // The text is plain ASCII, so its characters and bytes come to the same number.
  EXPECT_EQ(clip.characterCount, static_cast<std::int64_t>(text.size()));
  EXPECT_EQ(clip.byteSize, static_cast<std::int64_t>(text.size()));
  EXPECT_EQ(clip.contentHash, "qa-hash-" + id.lowercased());
  EXPECT_EQ(clip.sourceBundleID, "com.example.qa");
  EXPECT_EQ(clip.sourceAppName, "QA");
  EXPECT_EQ(clip.kind, ClipKind::text);
  EXPECT_EQ(clip.useCount, 0);
  EXPECT_FALSE(clip.isPinned || clip.isMasked || clip.syncExcluded);
  EXPECT_FALSE(clip.lastUsedAt || clip.category || clip.expiresAt || clip.ttlSource || clip.storagePath);
}

// Counts regular files at any depth. A missing folder counts as 0, since the iterator would throw
// on it and the blob folder may not exist yet. Directories add nothing, as false adds 0.
std::size_t filesUnder(const std::filesystem::path& folder) {
  if (!std::filesystem::exists(folder)) return 0;
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) count += entry.is_regular_file();
  return count;
}

// Saved one case at a time into a real store: what should commit is stored
// whole, what should be refused leaves neither a row nor a blob file. A tiny
// inline limit sends every committed representation to a blob file, so a
// refused save that wrote one first would show.
TEST(StoreTransactionFuzzCorpus, SavesCaseByCaseIntoARealStore) {
  // Declared before the store, so the store is destroyed first, while the folder object still
  // exists.
  testing::TemporaryDirectory folder;
  const auto blobs = folder.path() / "blobs";
  DatabaseClipStore store(folder.path() / "tabrel.sqlite", blobs, Bytes(32, 0x21), Bytes(32, 0x22), 1);

  std::int64_t committed = 0;
  for (const QAStoreTransactionCase& c : QAStoreTransactionFuzzCorpus::make(0, 16)) {
    // Both counts are taken afresh for each case, so a stray row or file is reported against the
    // ordinal that left it.
    const std::size_t filesBefore = filesUnder(blobs);
    const auto countBefore = store.statistics().entryCount;
    if (c.expectation == Expectation::commits) {
      const Clip saved = store.save(c.payload);
      ++committed;
      EXPECT_EQ(saved.uuid, c.payload.clip.uuid) << c.ordinal;
      const auto stored = store.clip(c.payload.clip.uuid);
      ASSERT_TRUE(stored.has_value()) << c.ordinal;
      EXPECT_EQ(stored->representations, c.payload.representations) << c.ordinal;
      EXPECT_EQ(stored->clip.contentHash, c.payload.clip.contentHash) << c.ordinal;
      // Each committing case checked above holds a single representation, hence exactly one new
      // file.
      EXPECT_EQ(filesUnder(blobs), filesBefore + 1) << c.ordinal;
    } else {
      EXPECT_THROW(store.save(c.payload), DatabaseClipStoreError) << c.ordinal;
      EXPECT_FALSE(store.clip(c.payload.clip.uuid).has_value()) << c.ordinal;
      // The total would also show a row stored under some other identity, which the lookup above
      // would miss.
      EXPECT_EQ(store.statistics().entryCount, countBefore) << c.ordinal;
      EXPECT_EQ(filesUnder(blobs), filesBefore) << c.ordinal;
    }
  }
  // Four of the 16 cases are refused: ordinals 0, 4 and 8, as checked above, and one more among 9
  // to 15.
  EXPECT_EQ(committed, 12);
  EXPECT_EQ(store.statistics().entryCount, 12);
}

}  // namespace
}  // namespace pellary
