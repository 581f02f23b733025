#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/foundation/bytes.h"
#include "core/foundation/export.h"

namespace pellary {

// Standard alphabet with '=' padding.
PELLARY_CORE_EXPORT std::string base64Encode(const Bytes& data);

// Strict: standard alphabet, length a multiple of four, padding only at the
// end, unused bits zero, no white space. Anything else yields nothing.
PELLARY_CORE_EXPORT std::optional<Bytes> base64Decode(std::string_view text);

// URL-safe alphabet ('-', '_'); padding optional, otherwise as strict.
PELLARY_CORE_EXPORT std::optional<Bytes> base64UrlDecode(std::string_view text);

}  // namespace pellary
