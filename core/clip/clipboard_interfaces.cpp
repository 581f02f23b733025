/*
 * Builds the clipboard writer's errors, each pairing a code with a fixed message, and maps a
 * clipboard source to and from JSON. Only a refused representation carries a type identifier; as
 * equality compares code and identifier, two errors of one of the other kinds are equal.
 */
#include "core/clip/clipboard_interfaces.h"

namespace pellary {

ClipboardWriterError ClipboardWriterError::pasteboardRejectedRepresentation(std::string uti) {
  return ClipboardWriterError(Code::pasteboardRejectedRepresentation, std::move(uti),
                              "The clipboard refused a representation.");
}

ClipboardWriterError ClipboardWriterError::clipboardOwnershipRefused() {
  return ClipboardWriterError(Code::clipboardOwnershipRefused, {},
                              "Another application kept the clipboard, so the entry was not copied. Try again.");
}

ClipboardWriterError ClipboardWriterError::noWritableRepresentation() {
  return ClipboardWriterError(Code::noWritableRepresentation, {}, "There is nothing to write to the clipboard.");
}

ClipboardWriterError ClipboardWriterError::plainTextUnavailable() {
  return ClipboardWriterError(Code::plainTextUnavailable, {}, "An entry has no plain text to write.");
}

Json JsonCodec<ClipboardSource>::encode(const ClipboardSource& s, const JsonCoding&) {
  Json j = Json::object();
  // An absent name is left out rather than written as null, so a source with neither encodes as an
  // empty object.
  if (s.bundleID) j["bundleID"] = *s.bundleID;
  if (s.appName) j["appName"] = *s.appName;
  return j;
}

ClipboardSource JsonCodec<ClipboardSource>::decode(const Json& j, const JsonCoding&) {
  using namespace json;
  object(j, "A clipboard source");
  return ClipboardSource{getOptional(j, "bundleID", asString), getOptional(j, "appName", asString)};
}

}  // namespace pellary
