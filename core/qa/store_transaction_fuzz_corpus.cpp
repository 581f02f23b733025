/*
 * Builds text clips to save, each with the outcome the save should have. The ordinal alone decides
 * whether a payload is well formed, while the seed supplies the identifier and part of the text.
 */
#include "core/qa/store_transaction_fuzz_corpus.h"

#include <stdexcept>
#include <string>

#include "core/clip/type_identifiers.h"
#include "core/qa/clipboard_fuzz_corpus.h"
#include "core/qa/deterministic_generators.h"

namespace pellary {

namespace {

constexpr double firstCaseTime = 10'000;  // seconds after 1970

QAStoreTransactionCase makeCase(QADeterministicFuzzGenerator& generator, std::int64_t ordinal) {
  const Uuid id = generator.uuid();
  // The ordinal keeps texts distinct within a corpus even if the drawn number repeats. With the
  // identifier's 16 steps this makes 17 per case whatever its outcome, so case 2 starts after 34
  // steps.
  const std::string text = "qa-transaction-" + std::to_string(ordinal) + "-" + std::to_string(generator.next());
  const Bytes bytes = bytesFromString(text);

  std::vector<ClipRepresentation> representations;
  QAStoreTransactionExpectation expectation = QAStoreTransactionExpectation::commits;
  const ClipRepresentation inlineText{std::string(type_identifier::utf8PlainString), bytes, std::nullopt};
  // Ordinals 1, 2 and 3 commit, 4 repeats a type, 5, 6 and 7 commit, and 8 has a representation
  // without content, as 0 does.
  if (ordinal % 4 != 0) {
    representations = {inlineText};
  } else if (ordinal % 8 == 4) {
    representations = {inlineText, inlineText};
    expectation = QAStoreTransactionExpectation::rejectsBeforeCommit;
  } else {
    representations = {ClipRepresentation{std::string(type_identifier::utf8PlainString), std::nullopt, std::nullopt}};
    expectation = QAStoreTransactionExpectation::rejectsBeforeCommit;
  }

  // Times rise by one second per case: ordinal 5 gives 10,005 seconds.
  const Date time = Date::fromSecondsSince1970(static_cast<double>(ordinal) + firstCaseTime);
  Clip clip;
  clip.uuid = id;
  clip.createdAt = time;
  clip.modifiedAt = time;
  clip.useCount = 0;
  clip.sourceBundleID = std::string(qaExamplePrefix) + ".qa";
  clip.sourceAppName = "QA";
  clip.kind = ClipKind::text;
  clip.previewText = text;
  clip.fullText = text;
  clip.characterCount = static_cast<std::int64_t>(text.size());  // ASCII: one byte per character
  clip.byteSize = static_cast<std::int64_t>(text.size());
  // A label made from the identifier, not a digest of the text, so it cannot be checked against
  // the content.
  clip.contentHash = "qa-hash-" + id.lowercased();
  return QAStoreTransactionCase{ordinal, ClipPayload{std::move(clip), std::move(representations)}, expectation};
}

}  // namespace

std::vector<QAStoreTransactionCase> QAStoreTransactionFuzzCorpus::make(std::uint64_t seed, std::int64_t count) {
  if (count < 0) throw std::invalid_argument("the store-transaction corpus needs a count of 0 or more");
  QADeterministicFuzzGenerator generator(seed);
  std::vector<QAStoreTransactionCase> cases;
  cases.reserve(static_cast<std::size_t>(count));
  for (std::int64_t ordinal = 0; ordinal < count; ++ordinal) cases.push_back(makeCase(generator, ordinal));
  return cases;
}

}  // namespace pellary
