#pragma once

#include <string>
#include <string_view>

#include "core/snippets/clip_transform.h"

namespace pellary {

// Case, white-space, line and slug transforms. None fails; title case and
// slugify follow the current locale, the others give the same text everywhere.

class PlainTextTransform final : public NamedClipTransform {
 public:
  PlainTextTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class TrimTransform final : public NamedClipTransform {
 public:
  TrimTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class RemoveLineBreaksTransform final : public NamedClipTransform {
 public:
  RemoveLineBreaksTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class UppercaseTransform final : public NamedClipTransform {
 public:
  UppercaseTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class LowercaseTransform final : public NamedClipTransform {
 public:
  LowercaseTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class TitleCaseTransform final : public NamedClipTransform {
 public:
  TitleCaseTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class SentenceCaseTransform final : public NamedClipTransform {
 public:
  SentenceCaseTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class SlugifyTransform final : public NamedClipTransform {
 public:
  SlugifyTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class CollapseWhitespaceTransform final : public NamedClipTransform {
 public:
  CollapseWhitespaceTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class SortLinesTransform final : public NamedClipTransform {
 public:
  SortLinesTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class DeduplicateLinesTransform final : public NamedClipTransform {
 public:
  DeduplicateLinesTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class ReverseTextTransform final : public NamedClipTransform {
 public:
  ReverseTextTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class RemoveLineNumbersTransform final : public NamedClipTransform {
 public:
  RemoveLineNumbersTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

}  // namespace pellary
