#include "app/runtime/clipboard_reader.h"

#include <filesystem>
#include <system_error>

#include "app/runtime/clipboard_type_mapping.h"
#include "core/clip/clipboard_capture_pipeline.h"
#include "core/foundation/ascii.h"
#include "core/foundation/url.h"

namespace pellary::app {
namespace {

bool isFileScheme(const std::optional<std::string>& scheme) {
  return scheme && asciiEqualsIgnoringCase(*scheme, "file");
}

}  // namespace

AppKitClipboardReader::AppKitClipboardReader(std::shared_ptr<Pasteboard> pasteboard,
                                             std::shared_ptr<const AppKitClipboardSourceResolver> sourceResolver,
                                             Clock now)
    : pasteboard_(std::move(pasteboard)), sourceResolver_(std::move(sourceResolver)), now_(std::move(now)) {}

ClipboardRead AppKitClipboardReader::read() const {
  ClipboardRead read = representationsOf(*pasteboard_->contents());
  // Taken after the representations: a change while reading shows as a
  // count other than the one the caller saw before.
  read.changeCount = pasteboard_->changeCount();
  if (sourceResolver_) read.source = sourceResolver_->currentSource();
  read.capturedAt = now_();
  return read;
}

ClipboardRead AppKitClipboardReader::read(const PasteboardContents& contents) const {
  ClipboardRead read = representationsOf(contents);
  read.changeCount = contents.changeCount;
  if (sourceResolver_) read.source = sourceResolver_->currentSource();
  read.capturedAt = now_();
  return read;
}

ClipboardRead AppKitClipboardReader::representationsOf(const PasteboardContents& contents) const {
  ClipboardRead read;
  read.availableTypes.insert(contents.types.begin(), contents.types.end());
  if (contents.oversize) {
    // Reading stopped at the size limit: the size alone, so that the capture
    // pipeline turns the change away as too large.
    read.representations.emplace_back(contents.oversize->type, std::nullopt, std::nullopt, contents.oversize->byteSize);
    return read;
  }

  for (const std::string& type : ClipboardCapturePipeline::supportedTypes()) {
    if (!read.availableTypes.contains(type)) continue;
    if (type == clipboard_types::fileUrl) {
      if (auto representation = readFileURL(contents, type)) {
        read.representations.push_back(std::move(*representation));
        continue;
      }
    }
    if (auto data = contents.dataForType(type)) read.representations.emplace_back(type, std::move(*data));
  }
  return read;
}

std::optional<ClipboardRepresentationRead> AppKitClipboardReader::readFileURL(const PasteboardContents& contents,
                                                                              const std::string& type) const {
  std::optional<std::string> text = contents.stringForType(type);
  if (!text) return std::nullopt;
  return fileURLRepresentation(*text);
}

std::optional<ClipboardRepresentationRead> AppKitClipboardReader::fileURLRepresentation(const std::string& text) {
  std::optional<url::Components> components = url::parse(text);
  if (!components) return std::nullopt;

  std::string path = text;
  std::optional<std::int64_t> byteSize;
  if (isFileScheme(components->scheme)) {
    if (auto filePath = url::pathFromFileUrl(text)) {
      path = *filePath;
    } else if (auto decoded = url::percentDecode(components->path)) {
      path = *decoded;
    }
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error) byteSize = static_cast<std::int64_t>(size);
  }
  return ClipboardRepresentationRead(clipboard_types::fileUrl, bytesFromString(text), path, byteSize);
}

}  // namespace pellary::app
