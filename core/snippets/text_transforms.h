/*
 * Declares the text transforms as small final classes of one shape: a constructor without
 * arguments, applies to accept or refuse a clip kind, and transform to build a new string from the
 * given one. The classes add no fields and both methods are const, so one call leaves nothing
 * behind for the next. Since transform receives only the text, the kind has to be checked through
 * applies beforehand.
 */
#pragma once

#include <string>
#include <string_view>

#include "core/foundation/export.h"
#include "core/snippets/clip_transform.h"

namespace pellary {

// Case, white-space, line and slug transforms. None fails; title case and
// slugify follow the current locale, the others give the same text everywhere.

class PELLARY_CORE_EXPORT PlainTextTransform final : public NamedClipTransform {
 public:
  PlainTextTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// Works on the two ends of the whole text; spaces around inner line breaks stay.
class PELLARY_CORE_EXPORT TrimTransform final : public NamedClipTransform {
 public:
  TrimTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// Makes one line of many, unlike CollapseWhitespaceTransform, which leaves line breaks alone.
class PELLARY_CORE_EXPORT RemoveLineBreaksTransform final : public NamedClipTransform {
 public:
  RemoveLineBreaksTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class PELLARY_CORE_EXPORT UppercaseTransform final : public NamedClipTransform {
 public:
  UppercaseTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class PELLARY_CORE_EXPORT LowercaseTransform final : public NamedClipTransform {
 public:
  LowercaseTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class PELLARY_CORE_EXPORT TitleCaseTransform final : public NamedClipTransform {
 public:
  TitleCaseTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// A line break alone does not start a sentence; only ".", "!" or "?" does, besides the start of
// the text.
class PELLARY_CORE_EXPORT SentenceCaseTransform final : public NamedClipTransform {
 public:
  SentenceCaseTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// The result holds only a-z, 0-9 and single inner hyphens, and can be empty.
class PELLARY_CORE_EXPORT SlugifyTransform final : public NamedClipTransform {
 public:
  SlugifyTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class PELLARY_CORE_EXPORT CollapseWhitespaceTransform final : public NamedClipTransform {
 public:
  CollapseWhitespaceTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// Sorts by code point, not by the rules of a language: "Zebra" comes before "apple".
class PELLARY_CORE_EXPORT SortLinesTransform final : public NamedClipTransform {
 public:
  SortLinesTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// Repeated lines need not be neighbours, and lines that differ only in case both stay.
class PELLARY_CORE_EXPORT DeduplicateLinesTransform final : public NamedClipTransform {
 public:
  DeduplicateLinesTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class PELLARY_CORE_EXPORT ReverseTextTransform final : public NamedClipTransform {
 public:
  ReverseTextTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// Only a number at the start of a line is removed; numbers further in stay.
class PELLARY_CORE_EXPORT RemoveLineNumbersTransform final : public NamedClipTransform {
 public:
  RemoveLineNumbersTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

}  // namespace pellary
