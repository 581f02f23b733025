/*
 * Checks the seeded corpus of clipboard reads and then drives it through ClipboardCapturePipeline.
 * The first tests establish that the corpus depends on the seed and ordinal alone and that special
 * shapes appear at known ordinals. The pipeline test derives the expected outcome of each case
 * from its contents and compares it with what the pipeline returns. This works because each case
 * also carries the protected marker it should be ignored for, if it has one.
 */
#include "core/qa/clipboard_fuzz_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/clip/clipboard_capture_pipeline.h"
#include "core/clip/protected_markers.h"
#include "core/foundation/digest.h"

namespace pellary {
namespace {

// Holds the markers in the order of protectedMarkerTypeList; the tests below index into it, so
// that order matters to them.
const std::vector<std::string> sortedMarkers(protectedMarkerTypeList.begin(), protectedMarkerTypeList.end());

// One line per case: each representation as type|hex data|path|size.
std::string describeRepresentations(const std::vector<QAClipboardFuzzCase>& cases) {
  std::string out;
  for (const QAClipboardFuzzCase& c : cases) {
    std::string line;
    for (const ClipboardRepresentationRead& r : c.read.representations) {
      if (!line.empty()) line += ';';
      line += r.uti + "|" + (r.data ? hexEncode(*r.data) : "-") + "|" + r.path.value_or("-") + "|" +
              std::to_string(r.byteSize);
    }
    out += line + "\n";
  }
  return out;
}

// One extra, missing or reordered draw in the corpus shifts the values after it and so changes the
// digest.
TEST(ClipboardFuzzCorpus, DrawsTheReferenceStream) {
  // Digest of the same corpus from an independent SplitMix64 implementation.
  EXPECT_EQ(sha256Hex(describeRepresentations(QAClipboardFuzzCorpus::make(2024, 40))),
            "8719dfe72453e067f0293c0c8092b1374305ccce6c266545051c60f1205412a7");
}

TEST(ClipboardFuzzCorpus, IsReproducibleAndPrefixStable) {
  const auto longer = QAClipboardFuzzCorpus::make(99, 60);
  EXPECT_EQ(QAClipboardFuzzCorpus::make(99, 60), longer);
  // The requested count must not influence the draws: the first 25 cases are the same whether 25
  // or 60 are made. A failing ordinal can thus be reproduced with a shorter corpus.
  const auto shorter = QAClipboardFuzzCorpus::make(99, 25);
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), longer.begin()));
  EXPECT_TRUE(QAClipboardFuzzCorpus::make(99, 0).empty());
  for (std::size_t i = 0; i < longer.size(); ++i) EXPECT_EQ(longer[i].ordinal, static_cast<std::int64_t>(i));
}

TEST(ClipboardFuzzCorpus, OrdinalsFollowTheirDivisors) {
  const auto cases = QAClipboardFuzzCorpus::make(7, 31);

  // Ordinal 0 is a multiple of every divisor, so this one case combines the special shapes: no
  // source, an oversized item and all markers at once.
  const ClipboardRead& first = cases[0].read;
  EXPECT_EQ(first.changeCount, 1);
  EXPECT_EQ(first.capturedAt, Date::fromSecondsSince1970(0));
  EXPECT_EQ(first.source, ClipboardSource{});
  ASSERT_FALSE(first.representations.empty());
  // The oversized item has a path and a stated size but no data, so the corpus need not allocate
  // that many bytes.
  EXPECT_EQ(first.representations.back(),
            ClipboardRepresentationRead("public.file-url", std::nullopt, "/qa/oversized-0", 52'428'801));
  for (const std::string& marker : sortedMarkers) EXPECT_TRUE(first.availableTypes.contains(marker));
  EXPECT_EQ(cases[0].expectedProtectedMarker, "Pasteboard generator type");

  const ClipboardRead& second = cases[1].read;
  EXPECT_EQ(second.changeCount, 2);
  EXPECT_EQ(second.capturedAt, Date::fromSecondsSince1970(1));
  EXPECT_EQ(second.source, (ClipboardSource{"com.example.source.1", "QA Source 1"}));

  // Pairs of ordinal and marker index. The index is the ordinal divided by 5, modulo the six
  // markers: 20 gives 4, and 30 gives 6, which wraps to 0.
  const std::size_t markerIndexByOrdinal[][2] = {{5, 1}, {10, 2}, {15, 3}, {20, 4}, {25, 5}, {30, 0}};
  for (const auto& [ordinal, index] : markerIndexByOrdinal) {
    EXPECT_TRUE(cases[ordinal].read.availableTypes.contains(sortedMarkers[index])) << ordinal;
  }
  // Either half of a source can be missing on its own, here the first field and in case 22 the
  // second.
  EXPECT_EQ(cases[14].read.source, (ClipboardSource{std::nullopt, "QA Source 2"}));
  EXPECT_EQ(cases[22].read.source, (ClipboardSource{"com.example.source.2", std::nullopt}));
}

TEST(ClipboardFuzzCorpus, ExpectedMarkerIsTheSmallestOffered) {
  for (const QAClipboardFuzzCase& c : QAClipboardFuzzCorpus::make(11, 200)) {
    // Works out the marker again from the offered types. With no marker among them smallest stays
    // empty, which must match a case that expects none.
    std::optional<std::string> smallest;
    for (const std::string& type : c.read.availableTypes) {
      if (isProtectedMarkerType(type) && (!smallest || type < *smallest)) smallest = type;
    }
    EXPECT_EQ(c.expectedProtectedMarker, smallest) << c.ordinal;
    for (const ClipboardRepresentationRead& r : c.read.representations) {
      EXPECT_LE(r.data ? r.data->size() : 0u, 64u) << c.ordinal;
    }
  }
}

TEST(ClipboardFuzzCorpus, ProtectedMarkerCasesCoverEveryMarker) {
  double time = 100;
  // The clock is passed in and captures time by reference, so setting time to 200 below changes
  // the next call's dates while the representations stay equal.
  const auto cases = QAClipboardFuzzCorpus::protectedMarkerCases([&] { return Date::fromSecondsSince1970(time); });
  ASSERT_EQ(cases.size(), 6u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].ordinal, static_cast<std::int64_t>(i));
    EXPECT_EQ(cases[i].expectedProtectedMarker, sortedMarkers[i]);
    EXPECT_EQ(cases[i].read.availableTypes, (std::set<std::string>{sortedMarkers[i], "public.utf8-plain-string"}));
    EXPECT_EQ(cases[i].read.representations.at(0).byteSize, 9);
    EXPECT_EQ(cases[i].read.capturedAt, Date::fromSecondsSince1970(100));
  }
  time = 200;
  const auto later = QAClipboardFuzzCorpus::protectedMarkerCases([&] { return Date::fromSecondsSince1970(time); });
  EXPECT_NE(later, cases);
  EXPECT_EQ(later[0].read.representations, cases[0].read.representations);
}

// Every case goes through one pipeline with the default policy; each outcome
// must be the one its shape calls for.
TEST(ClipboardFuzzCorpus, PipelineGivesEveryCaseItsOutcome) {
  // The pipeline is shared by the whole loop because it reports content it captured earlier as a
  // duplicate. The seen set mirrors that memory.
  ClipboardCapturePipeline pipeline{ClipboardCapturePolicy{}};
  const std::vector<std::string>& supported = ClipboardCapturePipeline::supportedTypes();
  std::set<std::string> seen;
  int captured = 0;
  int markers = 0;
  int oversize = 0;
  for (const QAClipboardFuzzCase& c : QAClipboardFuzzCorpus::make(20'240'601, 500)) {
    const ClipboardCaptureOutcome outcome = pipeline.process(c.read);
    // The marker takes precedence over the other outcomes: ordinal 0 is oversized as well, yet
    // must be ignored for its marker. Skipping the rest also keeps its hash out of seen, so the
    // same content in a later unmarked case still counts as new.
    if (c.expectedProtectedMarker) {
      ++markers;
      EXPECT_EQ(outcome, ClipboardCaptureOutcome::ignored(
                             ClipboardCaptureIgnoreReason::protectedMarker(*c.expectedProtectedMarker)))
          << c.ordinal;
      continue;
    }
    // Predicts what the pipeline keeps: for each supported type the first representation with it,
    // in the order of supportedTypes rather than of the clipboard. The pointers refer into c and
    // last for this iteration.
    std::vector<const ClipboardRepresentationRead*> kept;
    for (const std::string& type : supported) {
      auto found = std::find_if(c.read.representations.begin(), c.read.representations.end(),
                                [&](const ClipboardRepresentationRead& r) { return r.uti == type; });
      if (found != c.read.representations.end()) kept.push_back(&*found);
    }
    // Sizes of unsupported or repeated types do not count towards the limit. The comparison below
    // is strict, so a total equal to the maximum is still captured.
    std::int64_t total = 0;
    for (const auto* r : kept) total += r->byteSize;

    if (kept.empty()) {
      EXPECT_EQ(outcome.reason(), ClipboardCaptureIgnoreReason::noSupportedRepresentation()) << c.ordinal;
    } else if (total > ClipboardCapturePolicy::defaultMaximumByteSize) {
      ++oversize;
      EXPECT_EQ(outcome.reason(), ClipboardCaptureIgnoreReason::exceedsMaximumByteSize(
                                      total, ClipboardCapturePolicy::defaultMaximumByteSize))
          << c.ordinal;
    } else {
      ++captured;
      ASSERT_TRUE(outcome.isCaptured()) << c.ordinal;
      const ClipboardCaptureEvent& event = outcome.event();
      // Must stop the test on a mismatch, since the loop below indexes both lists by the same k.
      ASSERT_EQ(event.snapshot.representations.size(), kept.size());
      for (std::size_t k = 0; k < kept.size(); ++k) {
        EXPECT_EQ(event.snapshot.representations[k], (ClipRepresentation{kept[k]->uti, kept[k]->data, kept[k]->path}));
      }
      EXPECT_EQ(event.byteSize, total);
      // The hash covers the first kept representation alone, so two cases that agree there are
      // duplicates even if their other representations differ.
      EXPECT_EQ(event.contentHash, ClipboardCapturePipeline::contentHash(*kept.front()));
      const bool isNew = seen.insert(event.contentHash).second;
      EXPECT_EQ(event.disposition,
                isNew ? ClipboardCaptureDisposition::newContent : ClipboardCaptureDisposition::duplicate);
      EXPECT_EQ(event.snapshot.source, c.read.source);
    }
  }
  // The corpus must exercise every branch, duplicates included.
  EXPECT_GT(captured, 0);
  EXPECT_GT(markers, 0);
  EXPECT_GT(oversize, 0);
  // Each captured case adds at most one hash, so fewer hashes than captures proves that a
  // duplicate occurred.
  EXPECT_LT(seen.size(), static_cast<std::size_t>(captured));

  for (const QAClipboardFuzzCase& c : QAClipboardFuzzCorpus::protectedMarkerCases()) {
    // A new pipeline per case ensures that the outcome comes from the marker and not from an
    // earlier read.
    ClipboardCapturePipeline fresh{ClipboardCapturePolicy{}};
    EXPECT_EQ(fresh.process(c.read), ClipboardCaptureOutcome::ignored(
                                         ClipboardCaptureIgnoreReason::protectedMarker(*c.expectedProtectedMarker)));
  }
}

}  // namespace
}  // namespace pellary
