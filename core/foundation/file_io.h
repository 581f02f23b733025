#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/foundation/bytes.h"
#include "core/foundation/export.h"

namespace pellary {

// Folders the system creates are private to the user (0700), files 0600.
constexpr std::filesystem::perms privateDirectoryPermissions = std::filesystem::perms::owner_all;
constexpr std::filesystem::perms privateFilePermissions =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Creates the folder and missing parents with mode 0700; an existing folder is fine.
PELLARY_CORE_EXPORT void createPrivateDirectories(const std::filesystem::path& directory);

// Sets a folder that grants group or others any access back to 0700, so that
// one of ours left wider (by an older build or by hand) becomes private again.
void restrictDirectoryToOwner(const std::filesystem::path& directory);

// Writes a whole file atomically: a temporary file beside it (mode 0600),
// flushed to disk, then renamed over the target. Errors throw
// std::filesystem::filesystem_error; a failed write leaves the old file.
PELLARY_CORE_EXPORT void writeFileAtomically(const std::filesystem::path& path, const Bytes& data);
// The same for content made in pieces: `produce` hands each piece, in order,
// to the sink it is given. Whatever it throws leaves the old file too.
using FileContentSink = std::function<void(const std::uint8_t* data, std::size_t size)>;
PELLARY_CORE_EXPORT void writeFileAtomically(const std::filesystem::path& path,
                                             const std::function<void(const FileContentSink&)>& produce);

// The file's bytes; nothing when it does not exist. Other errors throw.
PELLARY_CORE_EXPORT std::optional<Bytes> readFileIfExists(const std::filesystem::path& path);

}  // namespace pellary
