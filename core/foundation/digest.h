#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/foundation/bytes.h"
#include "core/foundation/export.h"

namespace pellary {

// Every message digest the system computes goes through here.

// SHA-256 for content hashes, fingerprints and blob names; MD5 and SHA-1 only
// where a transform shows them to the user.
enum class DigestAlgorithm { md5, sha1, sha256 };

Bytes digest(DigestAlgorithm algorithm, std::string_view data);

PELLARY_CORE_EXPORT Bytes sha256(const Bytes& data);
PELLARY_CORE_EXPORT Bytes sha256(std::string_view data);

// A SHA-256 digest as 64 lower-case hexadecimal characters: the one text form
// of content hashes, fingerprints and blob file names.
PELLARY_CORE_EXPORT std::string hexDigest(const Bytes& digest);

// hexDigest(sha256(data)).
PELLARY_CORE_EXPORT std::string sha256Hex(const Bytes& data);
PELLARY_CORE_EXPORT std::string sha256Hex(std::string_view data);
// The same for the pieces joined in order, without joining them: a piece may
// be tens of megabytes.
std::string sha256HexOfPieces(std::initializer_list<std::string_view> pieces);

}  // namespace pellary
