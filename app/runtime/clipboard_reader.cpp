/*
 * Builds a ClipboardRead from pasteboard contents in two steps: representationsOf gathers types
 * and data, then sourceOf names the application. The two read overloads differ in their change
 * count: one asks the live pasteboard after gathering, the other takes the count stored in the
 * contents it was given. File URLs take a detour through readFileURL and fileURLRepresentation,
 * which add a path and a size on disk to the URL text. The reader's own members are not changed by
 * a read.
 */
#include "app/runtime/clipboard_reader.h"

#include <filesystem>
#include <system_error>

#include "app/runtime/clipboard_type_mapping.h"
#include "core/clip/clipboard_capture_pipeline.h"
#include "core/foundation/ascii.h"
#include "core/foundation/numbers.h"
#include "core/foundation/url.h"

namespace pellary::app {
namespace {

bool isFileScheme(const std::optional<std::string>& scheme) {
  return scheme && asciiEqualsIgnoringCase(*scheme, "file");
}

}  // namespace

ClipboardReader::ClipboardReader(std::shared_ptr<Pasteboard> pasteboard,
                                 std::shared_ptr<const X11ClipboardSourceResolver> sourceResolver, Clock now)
    : pasteboard_(std::move(pasteboard)), sourceResolver_(std::move(sourceResolver)), now_(std::move(now)) {}

ClipboardRead ClipboardReader::read() const {
  const std::shared_ptr<const PasteboardContents> contents = pasteboard_->contents();
  ClipboardRead read = representationsOf(*contents);
  // Taken after the representations: a change while reading shows as a
  // count other than the one the caller saw before.
  read.changeCount = pasteboard_->changeCount();
  read.source = sourceOf(*contents);
  read.capturedAt = now_();
  return read;
}

ClipboardRead ClipboardReader::read(const PasteboardContents& contents) const {
  ClipboardRead read = representationsOf(contents);
  read.changeCount = contents.changeCount;
  read.source = sourceOf(contents);
  read.capturedAt = now_();
  return read;
}

ClipboardSource ClipboardReader::sourceOf(const PasteboardContents& contents) const {
  // Bridged contents, or a reader built without a resolver, give an empty source; the owner is not
  // looked up.
  if (!sourceResolver_ || contents.bridged) return {};
  return sourceResolver_->sourceFor(contents.owner);
}

ClipboardRead ClipboardReader::representationsOf(const PasteboardContents& contents) const {
  ClipboardRead read;
  read.availableTypes.insert(contents.types.begin(), contents.types.end());
  if (contents.oversize) {
    // Reading stopped at the size limit: the size alone, so that the capture
    // pipeline turns the change away as too large.
    read.representations.emplace_back(contents.oversize->type, std::nullopt, std::nullopt, contents.oversize->byteSize);
    return read;
  }

  // The pipeline's list sets the order, not the clipboard's. A type offered without data stays in
  // availableTypes but gets no representation.
  for (const std::string& type : ClipboardCapturePipeline::supportedTypes()) {
    if (!read.availableTypes.contains(type)) continue;
    // When the text does not parse as a URL, control falls through to the plain read below, so the
    // bytes are kept without a path.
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

std::optional<ClipboardRepresentationRead> ClipboardReader::readFileURL(const PasteboardContents& contents,
                                                                        const std::string& type) const {
  std::optional<std::string> text = contents.stringForType(type);
  if (!text) return std::nullopt;
  return fileURLRepresentation(*text);
}

namespace {

struct FileOfURL {
  std::string path;
  std::optional<std::int64_t> byteSize;
};

std::optional<FileOfURL> fileOfURL(const std::string& text) {
  std::optional<url::Components> components = url::parse(text);
  if (!components) return std::nullopt;
  FileOfURL file{text, std::nullopt};
  if (isFileScheme(components->scheme)) {
    if (auto filePath = url::pathFromFileUrl(text)) {
      file.path = *filePath;
    } else if (auto decoded = url::percentDecode(components->path)) {
      file.path = *decoded;
    }
    // The error_code overload keeps a missing or unreadable file from throwing; its size just
    // stays empty.
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(file.path, error);
    if (!error) file.byteSize = static_cast<std::int64_t>(size);
  }
  return file;
}

}  // namespace

// Two files of 100 and 50 bytes give the first one's path and a size of 150. A single line that
// fails to parse rejects the whole text.
std::optional<ClipboardRepresentationRead> ClipboardReader::fileURLRepresentation(const std::string& text) {
  // Several files: one URL a line. The first names the path; the sizes add up.
  const std::vector<std::string> urls =
      text.find('\n') == std::string::npos ? std::vector<std::string>{text} : clipboard_types::urisOf(text);
  // Text with a line break can still hold no URI, for instance only comments and blank lines.
  if (urls.empty()) return std::nullopt;
  std::optional<FileOfURL> first;
  std::optional<std::int64_t> byteSize;
  for (const std::string& url : urls) {
    std::optional<FileOfURL> file = fileOfURL(url);
    if (!file) return std::nullopt;
    // A file of unknown size adds nothing, and if no size is known the total stays empty rather
    // than 0. The sum saturates instead of overflowing.
    if (file->byteSize) byteSize = saturatingAdd(byteSize.value_or(0), *file->byteSize);
    if (!first) first = std::move(file);
  }
  // The list was not empty and each URL parsed, so first is set here.
  return ClipboardRepresentationRead(clipboard_types::fileUrl, bytesFromString(text), first->path, byteSize);
}

}  // namespace pellary::app
