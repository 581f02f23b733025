#pragma once

#include <string>
#include <string_view>

#include "core/foundation/bytes.h"

namespace pellary {

Bytes sha256(const Bytes& data);
Bytes sha256(std::string_view data);

// A SHA-256 digest as 64 lower-case hexadecimal characters: the one text form
// of content hashes, fingerprints and blob file names.
std::string hexDigest(const Bytes& digest);

// hexDigest(sha256(data)).
std::string sha256Hex(const Bytes& data);
std::string sha256Hex(std::string_view data);

}  // namespace pellary
