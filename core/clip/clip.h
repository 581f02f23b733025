// core/clip: the clip model (a clip, its representations, kinds, privacy and
// retention vocabulary) and the path a clipboard change takes into the
// history: the capture pipeline decides what to keep, the privacy detectors
// and classifier decide what is sensitive, ingestion builds the clip and
// saves it through the ClipStore interface, and the writer puts entries
// back. It knows the store only through that interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clip/clip_enums.h"
#include "core/clip/privacy_model.h"
#include "core/foundation/bytes.h"
#include "core/foundation/date.h"
#include "core/foundation/export.h"
#include "core/foundation/hash.h"
#include "core/foundation/json.h"
#include "core/foundation/uuid.h"

namespace pellary {

// Lists carry at most this much of an entry's text, so that a history with a
// text of tens of megabytes lists, searches and draws as fast as any other.
inline constexpr std::size_t listedTextHeadBytes = 1024 * 1024;
// Search results carry less of a long plain text: what a row's title and
// the preview's bounded start show, read without the rest of the start.
inline constexpr std::size_t foundTextHeadBytes = 64 * 1024;

// The size of a whole text that a clip carries only the start of.
struct WholeTextExtent {
  std::int64_t bytes = 0;
  std::int64_t lines = 0;  // line feeds, and one more for a last line without one

  bool operator==(const WholeTextExtent&) const = default;
};

// The one history entry every subsystem passes around.
struct Clip {
  std::optional<std::int64_t> id;  // the store's row number; absent until saved
  Uuid uuid;
  Date createdAt;
  Date modifiedAt;
  std::optional<Date> lastUsedAt;
  std::int64_t useCount = 0;
  std::optional<std::string> sourceBundleID;
  std::optional<std::string> sourceAppName;
  ClipKind kind = ClipKind::text;
  std::optional<PrivacyCategory> category;
  std::optional<std::string> previewText;
  std::optional<std::string> fullText;
  std::optional<std::int64_t> characterCount;
  std::int64_t byteSize = 0;
  std::string contentHash;
  bool isPinned = false;
  bool isMasked = false;
  std::optional<Date> expiresAt;
  std::optional<TTLSource> ttlSource;
  bool syncExcluded = false;
  std::optional<std::string> storagePath;  // blob file of the first representation
  // Set when fullText is only the start of the text, as a listed clip's may
  // be: the store gives the whole text with the clip looked up by identity,
  // and never overwrites the whole with such a start.
  std::optional<WholeTextExtent> wholeText;

  bool operator==(const Clip&) const = default;
};

struct ClipRepresentation {
  std::string uti;
  std::optional<Bytes> data;
  std::optional<std::string> path;

  bool operator==(const ClipRepresentation&) const = default;
};

struct ClipPayload {
  Clip clip;
  std::vector<ClipRepresentation> representations;

  bool operator==(const ClipPayload&) const = default;
};

template <>
struct PELLARY_CORE_EXPORT JsonCodec<Clip> {
  static Json encode(const Clip& value, const JsonCoding& coding);
  static Clip decode(const Json& value, const JsonCoding& coding);
};

template <>
struct PELLARY_CORE_EXPORT JsonCodec<ClipRepresentation> {
  static Json encode(const ClipRepresentation& value, const JsonCoding& coding);
  static ClipRepresentation decode(const Json& value, const JsonCoding& coding);
};

template <>
struct PELLARY_CORE_EXPORT JsonCodec<ClipPayload> {
  static Json encode(const ClipPayload& value, const JsonCoding& coding);
  static ClipPayload decode(const Json& value, const JsonCoding& coding);
};

}  // namespace pellary

template <>
struct std::hash<pellary::Clip> {
  std::size_t operator()(const pellary::Clip& c) const noexcept {
    return pellary::hashFields(c.id, c.uuid, c.createdAt, c.modifiedAt, c.lastUsedAt, c.useCount, c.sourceBundleID,
                               c.sourceAppName, c.kind, c.category, c.previewText, c.fullText, c.characterCount,
                               c.byteSize, c.contentHash, c.isPinned, c.isMasked, c.expiresAt, c.ttlSource,
                               c.syncExcluded, c.storagePath);
  }
};
