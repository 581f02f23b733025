#pragma once

#include <string>

#include "core/foundation/export.h"
#include "core/snippets/clip_transform.h"

namespace pellary {

// Light-weight conversions of marked-up text. The Markdown, HTML and RTF
// conversions are fixed chains of regular-expression replacements that know
// no document tree and never fail on their input; CSV to Markdown table
// parses the CSV and fails with invalidCSV.

class PELLARY_CORE_EXPORT MarkdownToPlainTextTransform final : public NamedClipTransform {
 public:
  MarkdownToPlainTextTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class PELLARY_CORE_EXPORT HTMLToMarkdownTransform final : public NamedClipTransform {
 public:
  HTMLToMarkdownTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class PELLARY_CORE_EXPORT RTFToMarkdownTransform final : public NamedClipTransform {
 public:
  RTFToMarkdownTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class PELLARY_CORE_EXPORT CSVToMarkdownTableTransform final : public NamedClipTransform {
 public:
  CSVToMarkdownTableTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

}  // namespace pellary
