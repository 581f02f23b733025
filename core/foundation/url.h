#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/foundation/export.h"

namespace pellary::url {

// RFC 3986 URI-reference components. A component that is absent differs from
// one that is present and empty ("a:?" has an empty query). Components keep
// their percent escapes; an IP-literal host keeps its brackets.
struct Components {
  std::optional<std::string> scheme;  // as written (not lower-cased)
  std::optional<std::string> userInfo;
  std::optional<std::string> host;
  std::optional<std::string> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool operator==(const Components&) const = default;
};

// Parses a URI reference. Nothing when the text is not one (a blank, a line
// feed, a bad percent escape or a character outside RFC 3986 fails).
PELLARY_CORE_EXPORT std::optional<Components> parse(std::string_view text);

// Which characters stay as they are when percent-encoding.
enum class AllowedSet {
  unreserved,    // ALPHA DIGIT - . _ ~
  queryAllowed,  // the URL-query set: unreserved, sub-delims, ':' '@' '/' '?'
  pathAllowed,   // unreserved, sub-delims, ':' '@' '/'
};

// Percent-encodes the UTF-8 bytes outside the set as %XX (upper-case hex).
PELLARY_CORE_EXPORT std::string percentEncode(std::string_view text, AllowedSet allowed);
// Nothing when an escape is malformed or the result is not valid UTF-8.
PELLARY_CORE_EXPORT std::optional<std::string> percentDecode(std::string_view text);

// "file:///…" for an absolute path, the path percent-encoded except unreserved
// characters and '/'. Throws std::invalid_argument for a relative path or one
// holding a NUL byte.
PELLARY_CORE_EXPORT std::string fileUrlFromPath(std::string_view absolutePath);
// The path of a file URL with an empty host or "localhost"; nothing otherwise
// (also when the decoded path would hold a NUL byte).
PELLARY_CORE_EXPORT std::optional<std::string> pathFromFileUrl(std::string_view fileUrl);

}  // namespace pellary::url
