#pragma once

#include <string>
#include <string_view>

#include "core/foundation/export.h"
#include "core/foundation/json.h"

namespace pellary {

// A small block-style YAML reader and writer for the JSON/YAML transforms:
// mappings and sequences nested by indentation, one scalar per line,
// whole-line comments. Flow collections, anchors, tags, block scalars,
// several documents and escape sequences are not recognised; such text reads
// as plain strings or is rejected.
class PELLARY_CORE_EXPORT YAMLCodec {
 public:
  YAMLCodec() = delete;

  // Nesting deeper than this is rejected, so hostile text cannot exhaust the
  // stack of the reader or of the JSON writer that follows it.
  static constexpr int maximumDepth = 512;

  // A single mapping or sequence at the top level; integers, doubles,
  // booleans, null and strings as scalars. Throws
  // ClipTransformError(invalidYAML) and returns nothing partial.
  static Json decode(std::string_view text);

  // Every line indented by at least `indentation` spaces; keys in ascending
  // order, strings quoted only where a reader would misread them. Never fails.
  static std::string encode(const Json& value, int indentation = 0);
};

}  // namespace pellary
