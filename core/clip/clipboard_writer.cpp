/*
 * Turns stored entries into clipboard representations and writes them through the client. Both
 * write overloads first settle what to offer and then meet in commit, which performs the write,
 * reports its change count and stamps the receipt. An entry with nothing to offer throws before
 * the client is called, so the clipboard is left as it was.
 */
#include "core/clip/clipboard_writer.h"

#include "core/clip/type_identifiers.h"
#include "core/foundation/text.h"

namespace pellary {

namespace {

constexpr const char* plainTextUti = type_identifier::utf8PlainText;

std::vector<ClipRepresentation> completeRepresentations(const ClipPayload& payload) {
  std::vector<ClipRepresentation> out;
  for (const auto& r : payload.representations) {
    // An entry with neither bytes nor a path has nothing to write. The full text steps in only
    // when no representation survives, so one usable image is written without the text beside it.
    if (r.data || r.path) out.push_back(r);
  }
  if (out.empty() && payload.clip.fullText) {
    out.push_back(TabrelClipboardWriter::plainTextRepresentation(*payload.clip.fullText));
  }
  return out;
}

}  // namespace

TabrelClipboardWriter::TabrelClipboardWriter(std::shared_ptr<ClipboardPasteboardClient> client, Clock now,
                                             OwnWriteCallback onOwnWrite)
    : client_(std::move(client)), now_(std::move(now)), onOwnWrite_(std::move(onOwnWrite)) {}

ClipRepresentation TabrelClipboardWriter::plainTextRepresentation(const std::string& text) {
  return ClipRepresentation{plainTextUti, bytesFromString(text), std::nullopt};
}

std::string TabrelClipboardWriter::plainText(const ClipPayload& payload) {
  if (payload.clip.fullText) return *payload.clip.fullText;
  // This order decides, not the payload's: with HTML listed before UTF-8 plain text, the plain
  // text still wins. Bytes that do not decode give way to the same representation's path, and
  // without one the next type is tried.
  for (const char* uti : {type_identifier::utf8PlainText, type_identifier::utf8PlainString, type_identifier::html,
                          type_identifier::rtf}) {
    for (const auto& r : payload.representations) {
      if (r.uti != uti) continue;
      // Only the first representation of each type counts.
      if (r.data) {
        if (auto decoded =
                text::decodeUtf8(std::string_view(reinterpret_cast<const char*>(r.data->data()), r.data->size()))) {
          return *decoded;
        }
      }
      if (r.path) return *r.path;
      break;
    }
  }
  // As a last resort any type's path will do, the first in payload order.
  for (const auto& r : payload.representations) {
    if (r.path) return *r.path;
  }
  throw ClipboardWriterError::plainTextUnavailable();
}

ClipboardWriteReceipt TabrelClipboardWriter::write(const ClipPayload& payload, ClipboardWriteMode mode) {
  const std::vector<ClipRepresentation> representations = mode == ClipboardWriteMode::plainText
                                                              ? std::vector{plainTextRepresentation(plainText(payload))}
                                                              : completeRepresentations(payload);
  if (representations.empty()) throw ClipboardWriterError::noWritableRepresentation();
  return commit(representations);
}

ClipboardWriteReceipt TabrelClipboardWriter::write(const std::vector<ClipPayload>& payloads,
                                                   const std::string& separator, ClipboardWriteMode mode) {
  if (payloads.empty()) throw ClipboardWriterError::noWritableRepresentation();
  // The mode counts only for a single entry. Several are joined as plain text in either mode: "a"
  // and "b" with separator ", " become "a, b". One entry without plain text fails the whole write.
  if (payloads.size() == 1) return write(payloads.front(), mode);
  std::string joined;
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    if (i > 0) joined += separator;
    joined += plainText(payloads[i]);
  }
  return commit({plainTextRepresentation(joined)});
}

ClipboardWriteReceipt TabrelClipboardWriter::commit(const std::vector<ClipRepresentation>& representations) {
  const std::int64_t changeCount = client_->write(representations);
  // Reported only after the client returns, so a write that throws is not announced as our own.
  if (onOwnWrite_) onOwnWrite_(changeCount);
  return ClipboardWriteReceipt{changeCount, now_()};
}

}  // namespace pellary
