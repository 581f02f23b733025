/*
 * Turns a selection into the input the Services router takes and saves it in the background.
 * serviceInput collects the offered types and the readable data on the calling thread, so the
 * background task needs only its own copies of the input and the router. The outcome, with
 * exceptions turned into failures, goes to the completion.
 */
#include "app/shell/automation/selection_services_provider.h"

#include <utility>

#include "core/clip/clipboard_capture_pipeline.h"
#include "core/clip/type_identifiers.h"
#include "core/foundation/ascii.h"
#include "core/foundation/url.h"

namespace pellary::app {
namespace {

// Gives nothing unless the text parses as a URL, has the file scheme in either letter case and
// yields a path. An https address offered under the file URL type fails the scheme test, and
// serviceInput then keeps it as plain bytes.
std::optional<ClipRepresentation> fileURLRepresentation(const PasteboardContents& selection) {
  const std::optional<std::string> text = selection.stringForType(type_identifier::fileURL);
  if (!text) return std::nullopt;
  const std::optional<url::Components> components = url::parse(*text);
  if (!components || !components->scheme || !asciiEqualsIgnoringCase(*components->scheme, "file")) {
    return std::nullopt;
  }
  std::optional<std::string> path = url::pathFromFileUrl(*text);
  if (!path) return std::nullopt;
  return ClipRepresentation{type_identifier::fileURL, bytesFromString(*text), std::move(path)};
}

}  // namespace

SelectionServicesProvider::SelectionServicesProvider(ServicesCommandRouter router) : router_(std::move(router)) {}

ServiceClipboardInput SelectionServicesProvider::serviceInput(const PasteboardContents& selection) {
  ServiceClipboardInput input;
  // Types without a representation are listed too, so the router can judge the selection by all it
  // offered.
  input.availableTypes.insert(selection.types.begin(), selection.types.end());
  for (const std::string& type : ClipboardCapturePipeline::supportedTypes()) {
    if (type == type_identifier::fileURL) {
      if (std::optional<ClipRepresentation> file = fileURLRepresentation(selection)) {
        input.representations.push_back(std::move(*file));
        continue;
      }
    }
    if (std::optional<Bytes> data = selection.dataForType(type)) {
      input.representations.push_back(ClipRepresentation{type, std::move(data), std::nullopt});
    }
  }
  return input;
}

void SelectionServicesProvider::saveInPellary(const PasteboardContents& selection,
                                              const std::function<void(std::function<void()>)>& runInBackground,
                                              Completion done) const {
  ServiceClipboardInput input = serviceInput(selection);
  if (input.representations.empty()) {
    done(unreadableSelectionFailure());
    return;
  }
  runInBackground([router = router_, input = std::move(input), done = std::move(done)] {
    try {
      router.saveInPellary(input);
    } catch (...) {
      done(automationFailure(std::current_exception()));
      return;
    }
    // Outside the try block, so an exception from the completion is not taken for a failed save
    // and reported a second time.
    done(std::nullopt);
  });
}

}  // namespace pellary::app
