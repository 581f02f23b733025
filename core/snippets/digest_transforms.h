/*
 * Declares the transforms that yield digests and counts, and one that passes its text through.
 * Callers are expected to ask applies about the clip's kind and then hand the text to transform,
 * which is const and returns a new string. The classes are final and add no fields of their own.
 */
#pragma once

#include <string>
#include <string_view>

#include "core/foundation/export.h"
#include "core/snippets/clip_transform.h"

namespace pellary {

// Transforms that replace the text by a fact about it. None fails.

class PELLARY_CORE_EXPORT MD5Transform final : public NamedClipTransform {
 public:
  MD5Transform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class PELLARY_CORE_EXPORT SHA1Transform final : public NamedClipTransform {
 public:
  SHA1Transform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class PELLARY_CORE_EXPORT SHA256Transform final : public NamedClipTransform {
 public:
  SHA256Transform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class PELLARY_CORE_EXPORT CharacterCountTransform final : public NamedClipTransform {
 public:
  CharacterCountTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// Counts runs of non-blank characters, so punctuation standing alone between spaces is a word too:
// "a - b" gives 3.
class PELLARY_CORE_EXPORT WordCountTransform final : public NamedClipTransform {
 public:
  WordCountTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// Unlike its neighbours, it returns the text as it came.
class PELLARY_CORE_EXPORT QRCodePayloadTransform final : public NamedClipTransform {
 public:
  QRCodePayloadTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

}  // namespace pellary
