/*
 * Builds pairs of clip versions that differ in identity, modification time and use count. One
 * seeded generator serves all pairs in ordinal order, so changing the draws of one pair changes
 * those after it.
 */
#include "core/qa/sync_conflict_fuzz_corpus.h"

#include <stdexcept>

#include "core/qa/deterministic_generators.h"

namespace pellary {

namespace {

constexpr std::uint64_t offsetSpan = 2'000'001;  // −1,000,000 … 1,000,000 seconds
constexpr std::int64_t offsetOrigin = 1'000'000;
constexpr std::uint64_t useCountSpan = 1'000'001;

std::int64_t drawOffset(QADeterministicFuzzGenerator& generator) {
  // The cast comes before the subtraction, which would wrap in unsigned arithmetic: a remainder of
  // 0 gives −1,000,000 and 2,000,000 gives 1,000,000.
  return static_cast<std::int64_t>(generator.next() % offsetSpan) - offsetOrigin;
}

QASyncConflictInput makeInput(QADeterministicFuzzGenerator& generator, std::int64_t ordinal) {
  static const Uuid allOnes = *Uuid::parse("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF");
  QASyncConflictInput input;
  input.localUUID = generator.uuid();
  input.remoteUUID = generator.uuid();
  if (input.remoteUUID == input.localUUID) input.remoteUUID = allOnes;

  const std::int64_t localOffset = drawOffset(generator);
  // An equal-time pair reuses the local offset and skips a draw, so ordinals 0, 3 and 6 take 35
  // steps and the others 36.
  const std::int64_t remoteOffset = ordinal % 3 == 0 ? localOffset : drawOffset(generator);
  input.localModifiedAt = Date::fromSecondsSince1970(static_cast<double>(localOffset));
  input.remoteModifiedAt = Date::fromSecondsSince1970(static_cast<double>(remoteOffset));

  // Both counts are drawn independently from 0 to 1,000,000, so either side may be ahead whatever
  // the times say.
  input.localUseCount = static_cast<std::int64_t>(generator.next() % useCountSpan);
  input.remoteUseCount = static_cast<std::int64_t>(generator.next() % useCountSpan);
  return input;
}

}  // namespace

std::vector<QASyncConflictInput> QASyncConflictFuzzCorpus::make(std::uint64_t seed, std::int64_t count) {
  if (count < 0) throw std::invalid_argument("the sync-conflict corpus needs a count of 0 or more");
  QADeterministicFuzzGenerator generator(seed);
  std::vector<QASyncConflictInput> inputs;
  inputs.reserve(static_cast<std::size_t>(count));
  for (std::int64_t ordinal = 0; ordinal < count; ++ordinal) inputs.push_back(makeInput(generator, ordinal));
  return inputs;
}

}  // namespace pellary
