/*
 * Carries content between clipboard reads, the integration service's input and the capture event
 * that ingestion takes. Outside input goes through two steps in order: keptServiceRepresentations
 * filters, normalises and measures it or throws, then serviceCaptureEvent packs what was kept. The
 * second step relies on the first for a list that is not empty and is in capture order. The
 * functions share no state.
 */
#include "app/runtime/tabrel_integration_callbacks.h"

#include <optional>
#include <string>
#include <utility>

#include "app/runtime/clipboard_reader.h"
#include "core/clip/clipboard_capture_pipeline.h"
#include "core/clip/type_identifiers.h"
#include "core/foundation/numbers.h"
#include "core/foundation/text.h"
#include "core/foundation/url.h"

namespace pellary::app {
namespace {

[[noreturn]] void fail(PellaryIntegrationError::Code code) {
  throw PellaryIntegrationError(code);
}

// A file URL from its text, else from an absolute path; the bytes as they
// are when they are no URL text (as a read keeps them).
std::optional<ClipboardRepresentationRead> normalisedFileURL(const ClipRepresentation& representation) {
  // Data wins when a path is there too. A relative path, or one with a NUL byte inside, leaves
  // this unset, so without data the representation is dropped.
  std::optional<std::string> text;
  if (representation.data) {
    text = text::decodeUtf8(
        std::string_view(reinterpret_cast<const char*>(representation.data->data()), representation.data->size()));
  } else if (representation.path && !representation.path->empty() && representation.path->front() == '/' &&
             representation.path->find('\0') == std::string::npos) {
    text = url::fileUrlFromPath(*representation.path);
  }
  if (text) {
    if (auto read = ClipboardReader::fileURLRepresentation(*text)) return read;
  }
  if (representation.data) return ClipboardRepresentationRead(representation.uti, representation.data);
  return std::nullopt;
}

std::optional<ClipboardRepresentationRead> normalised(const ClipRepresentation& representation) {
  if (representation.uti == type_identifier::fileURL) return normalisedFileURL(representation);
  // A path of any other type would be taken for a blob file of the store.
  if (!representation.data) return std::nullopt;
  return ClipboardRepresentationRead(representation.uti, representation.data);
}

}  // namespace

ServiceClipboardInput serviceInputFromRead(const ClipboardRead& read) {
  ServiceClipboardInput input;
  input.availableTypes = read.availableTypes;
  input.representations.reserve(read.representations.size());
  for (const ClipboardRepresentationRead& representation : read.representations) {
    input.representations.push_back(ClipRepresentation{representation.uti, representation.data, representation.path});
  }
  return input;
}

std::vector<ClipboardRepresentationRead> keptServiceRepresentations(const ServiceClipboardInput& input,
                                                                    std::int64_t maximumByteSize) {
  // One declared marker refuses the whole input, even when other representations in it could be
  // used.
  for (const std::string& marker : ClipboardCapturePipeline::protectedMarkerTypes()) {
    if (input.availableTypes.contains(marker)) fail(PellaryIntegrationError::Code::protectedClipboardContent);
  }
  std::vector<ClipboardRepresentationRead> kept;
  // The outer loop sets the order of the result, so the input's own order does not matter across
  // types. The break comes only after a success: with supported types A, B and input B, A without
  // data, A with data, the result is the second A, then B.
  for (const std::string& type : ClipboardCapturePipeline::supportedTypes()) {
    for (const ClipRepresentation& representation : input.representations) {
      if (representation.uti != type) continue;
      if (auto read = normalised(representation)) {
        kept.push_back(std::move(*read));
        break;
      }
    }
  }
  if (kept.empty()) fail(PellaryIntegrationError::Code::noSafeRepresentation);
  std::int64_t total = 0;
  // A saturated sum stays at the maximum, where a wrapped one could turn negative and pass the
  // limit below. A total equal to the limit is kept: with a limit of 100, sizes 60 and 40 pass, 60
  // and 41 throw.
  for (const ClipboardRepresentationRead& representation : kept) total = saturatingAdd(total, representation.byteSize);
  if (total > maximumByteSize) fail(PellaryIntegrationError::Code::noSafeRepresentation);
  return kept;
}

ClipboardCaptureEvent serviceCaptureEvent(std::vector<ClipboardRepresentationRead> kept, ClipboardSource source,
                                          Date capturedAt) {
  ClipboardCaptureEvent event;
  // An empty list would make front() undefined. The hash and the sizes are read before the last
  // loop moves the contents out.
  event.contentHash = ClipboardCapturePipeline::contentHash(kept.front());
  event.disposition = ClipboardCaptureDisposition::newContent;
  for (const ClipboardRepresentationRead& representation : kept) {
    event.byteSize = saturatingAdd(event.byteSize, representation.byteSize);
  }
  event.snapshot.changeCount = 0;
  event.snapshot.capturedAt = capturedAt;
  event.snapshot.source = std::move(source);
  for (ClipboardRepresentationRead& representation : kept) {
    event.snapshot.representations.push_back(ClipRepresentation{
        std::move(representation.uti), std::move(representation.data), std::move(representation.path)});
  }
  return event;
}

}  // namespace pellary::app
