#pragma once

#include <string>

#include "core/snippets/clip_transform.h"

namespace pellary {

// Encoding and escaping for other media, and JSON/YAML re-writing.
// Base64, HTML entities, hex and shell escape never fail; URL encode and JSON
// string escape fail with unsupportedInput on text that is not UTF-8; the
// JSON and YAML transforms fail with invalidJSON or invalidYAML.

class Base64EncodeTransform final : public ClipTransform {
 public:
  std::string id() const override;
  std::string name() const override;
  std::string systemImageName() const override;
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class URLEncodeTransform final : public ClipTransform {
 public:
  std::string id() const override;
  std::string name() const override;
  std::string systemImageName() const override;
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class HTMLEntitiesEncodeTransform final : public ClipTransform {
 public:
  std::string id() const override;
  std::string name() const override;
  std::string systemImageName() const override;
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class HexEncodeTransform final : public ClipTransform {
 public:
  std::string id() const override;
  std::string name() const override;
  std::string systemImageName() const override;
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class JSONPrettyPrintTransform final : public ClipTransform {
 public:
  std::string id() const override;
  std::string name() const override;
  std::string systemImageName() const override;
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class JSONMinifyTransform final : public ClipTransform {
 public:
  std::string id() const override;
  std::string name() const override;
  std::string systemImageName() const override;
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class JSONToYAMLTransform final : public ClipTransform {
 public:
  std::string id() const override;
  std::string name() const override;
  std::string systemImageName() const override;
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class YAMLToJSONTransform final : public ClipTransform {
 public:
  std::string id() const override;
  std::string name() const override;
  std::string systemImageName() const override;
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class ShellEscapeTransform final : public ClipTransform {
 public:
  std::string id() const override;
  std::string name() const override;
  std::string systemImageName() const override;
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class JSONStringEscapeTransform final : public ClipTransform {
 public:
  std::string id() const override;
  std::string name() const override;
  std::string systemImageName() const override;
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

}  // namespace pellary
