/*
 * Declares the transforms that encode or escape text and those that convert JSON and YAML. Each
 * one takes the whole text and returns a new string, reporting refused input by exception, so a
 * caller never receives a partial result. The classes hold no fields of their own, and one object
 * can serve many calls.
 */
#pragma once

#include <string>

#include "core/foundation/export.h"
#include "core/snippets/clip_transform.h"

namespace pellary {

// Encoding and escaping for other media, and JSON/YAML re-writing.
// Base64, HTML entities, hex and shell escape never fail; URL encode and JSON
// string escape fail with unsupportedInput on text that is not UTF-8; the
// JSON and YAML transforms fail with invalidJSON or invalidYAML.

class PELLARY_CORE_EXPORT Base64EncodeTransform final : public NamedClipTransform {
 public:
  Base64EncodeTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class PELLARY_CORE_EXPORT URLEncodeTransform final : public NamedClipTransform {
 public:
  URLEncodeTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// Escapes text that already holds references once more: "&lt;" becomes "&amp;lt;".
class PELLARY_CORE_EXPORT HTMLEntitiesEncodeTransform final : public NamedClipTransform {
 public:
  HTMLEntitiesEncodeTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// Works on the UTF-8 bytes, not on characters, so one accented letter contributes more than one
// byte.
class PELLARY_CORE_EXPORT HexEncodeTransform final : public NamedClipTransform {
 public:
  HexEncodeTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class PELLARY_CORE_EXPORT JSONPrettyPrintTransform final : public NamedClipTransform {
 public:
  JSONPrettyPrintTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// Takes the same path as the pretty printer; only the flag given to the writer differs.
class PELLARY_CORE_EXPORT JSONMinifyTransform final : public NamedClipTransform {
 public:
  JSONMinifyTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// Shares the depth-limited JSON reader, because the YAML encoder walks the value recursively.
class PELLARY_CORE_EXPORT JSONToYAMLTransform final : public NamedClipTransform {
 public:
  JSONToYAMLTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// Asks for pretty-printed output; JSONMinifyTransform can shorten it afterwards.
class PELLARY_CORE_EXPORT YAMLToJSONTransform final : public NamedClipTransform {
 public:
  YAMLToJSONTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// The result is one quoted shell word, quotes included.
class PELLARY_CORE_EXPORT ShellEscapeTransform final : public NamedClipTransform {
 public:
  ShellEscapeTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// The result keeps its double quotes, so it can be pasted as a complete JSON value.
class PELLARY_CORE_EXPORT JSONStringEscapeTransform final : public NamedClipTransform {
 public:
  JSONStringEscapeTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

}  // namespace pellary
