/*
 * Builds clipboard reads together with the protected marker each should be reported for. make()
 * runs one seeded generator through makeCase, which draws random representations from a fixed type
 * pool and then adds special features by the ordinal's remainders, so those recur at known
 * ordinals whatever the seed. protectedMarkerCases draws nothing and gives one plain case per
 * marker. The order and number of draws are part of the result: one draw more or less shifts the
 * rest of the stream.
 */
#include "core/qa/clipboard_fuzz_corpus.h"

#include <stdexcept>

#include "core/clip/protected_markers.h"
#include "core/clip/type_identifiers.h"
#include "core/qa/deterministic_generators.h"

namespace pellary {
namespace {

constexpr std::int64_t oversizeByteSize = ClipboardCapturePolicy::defaultMaximumByteSize + 1;

std::string exampleIdentifier(std::string_view label) {
  return std::string(qaExamplePrefix) + "." + std::string(label);
}

const std::vector<std::string>& sortedMarkers() {
  // Nothing is sorted here: the order is that of protectedMarkerTypeList, and smallestMarkerIn
  // finds the smallest marker only while that list is ascending.
  static const std::vector<std::string> markers(protectedMarkerTypeList.begin(), protectedMarkerTypeList.end());
  return markers;
}

// The seven capturable types, six unusual ones, then the six markers.
const std::vector<std::string>& typePool() {
  static const std::vector<std::string> pool = [] {
    namespace uti = type_identifier;
    std::vector<std::string> types{uti::fileURL, uti::png,           uti::tiff,           uti::rtf,
                                   uti::html,    uti::utf8PlainText, uti::utf8PlainString};
    types.insert(types.end(), {"", uti::image, "public.url", "com.apple.flat-rtfd", exampleIdentifier("empty-payload"),
                               exampleIdentifier("uti.\xF0\x9F\x9A\x80")});
    types.insert(types.end(), sortedMarkers().begin(), sortedMarkers().end());
    return types;
  }();
  return pool;
}

ClipboardRepresentationRead randomRepresentation(QADeterministicFuzzGenerator& generator, const std::string& type) {
  const std::uint64_t mode = generator.next() % 4;
  const std::uint64_t length = generator.next() % 65;
  // Drawn before the mode is looked at, although modes 1 and 3 drop the bytes. The length runs
  // from 0 to 64, so mode 0 can give data that is present but empty, unlike mode 3, which gives
  // none.
  Bytes bytes = generator.data(static_cast<std::size_t>(length));
  const auto size = static_cast<std::int64_t>(length);
  switch (mode) {
    case 0:
      return ClipboardRepresentationRead(type, std::move(bytes), std::nullopt, size);
    case 1: {
      std::string path = "/qa/" + std::to_string(generator.next()) + ".item";
      // Taken before the path is moved away in the call below. The size is the length of the path
      // text, so "/qa/7.item" gives 10.
      const auto pathSize = static_cast<std::int64_t>(path.size());
      return ClipboardRepresentationRead(type, std::nullopt, std::move(path), pathSize);
    }
    case 2:
      return ClipboardRepresentationRead(type, std::move(bytes),
                                         "/qa/both-" + std::to_string(generator.next()) + ".item", size);
    default:
      return ClipboardRepresentationRead(type, std::nullopt, std::nullopt, 0);
  }
}

std::optional<std::string> smallestMarkerIn(const std::set<std::string>& types) {
  for (const std::string& marker : sortedMarkers()) {
    if (types.contains(marker)) return marker;
  }
  return std::nullopt;
}

QAClipboardFuzzCase makeCase(QADeterministicFuzzGenerator& generator, std::int64_t i) {
  const std::vector<std::string>& pool = typePool();
  const std::vector<std::string>& markers = sortedMarkers();

  ClipboardRead read;
  const std::uint64_t count = generator.next() % 9;
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::string& type = pool[generator.next() % pool.size()];
    read.representations.push_back(randomRepresentation(generator, type));
  }
  // The large size is only declared, with a path and no bytes, so the case costs no memory. It
  // comes at ordinals 0, 17, 34 and so on.
  if (i % 17 == 0) {
    read.representations.emplace_back(type_identifier::fileURL, std::nullopt, "/qa/oversized-" + std::to_string(i),
                                      oversizeByteSize);
  }
  // Runs after the oversize entry is added, so that its type is offered too. A type drawn twice
  // keeps both representations but is listed once.
  for (const ClipboardRepresentationRead& representation : read.representations) {
    read.availableTypes.insert(representation.uti);
  }
  // Goes through the markers in turn: ordinal 0 takes index 0, 5 takes 1, 25 takes 5 and 30 takes
  // 0 again. The marker is only offered, without a representation of its own.
  if (i % 5 == 0) read.availableTypes.insert(markers[static_cast<std::size_t>((i / 5) % 6)]);
  if (i % 29 == 0) read.availableTypes.insert(markers.begin(), markers.end());

  // The two source fields go missing independently: ordinal 7 has only a name, 11 only a bundle
  // ID, and 0 and 77 have neither.
  if (i % 7 != 0) read.source.bundleID = exampleIdentifier("source." + std::to_string(i % 4));
  if (i % 11 != 0) read.source.appName = "QA Source " + std::to_string(i % 4);
  read.changeCount = i + 1;
  read.capturedAt = Date::fromSecondsSince1970(static_cast<double>(i));

  QAClipboardFuzzCase fuzzCase;
  fuzzCase.ordinal = i;
  // Worked out from the finished set, not from the ordinal, because the type pool holds markers
  // too and a random draw may have added one. It must come before the read is moved.
  fuzzCase.expectedProtectedMarker = smallestMarkerIn(read.availableTypes);
  fuzzCase.read = std::move(read);
  return fuzzCase;
}

}  // namespace

std::vector<QAClipboardFuzzCase> QAClipboardFuzzCorpus::make(std::uint64_t seed, std::int64_t count) {
  // Checked first, since a negative count would turn into a huge size in reserve().
  if (count < 0) throw std::invalid_argument("the clipboard fuzz corpus needs a count of 0 or more");
  QADeterministicFuzzGenerator generator(seed);
  std::vector<QAClipboardFuzzCase> cases;
  cases.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) cases.push_back(makeCase(generator, i));
  return cases;
}

std::vector<QAClipboardFuzzCase> QAClipboardFuzzCorpus::protectedMarkerCases(const Clock& now) {
  std::vector<QAClipboardFuzzCase> cases;
  const std::vector<std::string>& markers = sortedMarkers();
  for (std::size_t i = 0; i < markers.size(); ++i) {
    const std::string content = "protected";
    QAClipboardFuzzCase fuzzCase;
    fuzzCase.ordinal = static_cast<std::int64_t>(i);
    fuzzCase.read.changeCount = static_cast<std::int64_t>(i) + 1;
    fuzzCase.read.capturedAt = now();
    fuzzCase.read.source = ClipboardSource{exampleIdentifier("qa"), "QA"};
    fuzzCase.read.representations.emplace_back(type_identifier::utf8PlainString, Bytes(content.begin(), content.end()),
                                               std::nullopt, static_cast<std::int64_t>(content.size()));
    // The marker appears only among the offered types, while the one representation is ordinary
    // text, so a reader that looks at representations alone would miss it.
    fuzzCase.read.availableTypes = {markers[i], type_identifier::utf8PlainString};
    fuzzCase.expectedProtectedMarker = markers[i];
    cases.push_back(std::move(fuzzCase));
  }
  return cases;
}

}  // namespace pellary
