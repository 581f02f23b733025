#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clip/clip.h"
#include "core/store/database/database.h"

namespace pellary {

// The clip store's mapping of a clips row, shared by its source files.
// Throws DatabaseClipStoreError::corruptClipRecord for an unreadable identity
// or kind, and DatabaseError (SQLITE_MISMATCH) for a value of the wrong type.
Clip decodeClipRow(const Row& row);

// The same mapping for many rows: the columns are looked up by name once per
// statement rather than once per value, and text values are moved out of the
// rows instead of copied.
class ClipRowDecoder {
 public:
  Clip decode(Row& row);
  Clip decode(const Row& row);

  static constexpr std::size_t columnCount = 23;

 private:
  void resolve(const Row& row);

  std::shared_ptr<const std::vector<std::string>> names_;
  std::array<std::optional<std::size_t>, columnCount> indexes_{};
};

// The columns of a listed clip: a long text's start, marked with the whole
// text's size (Clip::wholeText), from the tables selectListedClips names.
inline constexpr std::string_view listedClipColumns =
    "clips.*, clip_texts.byte_count AS whole_text_bytes, clip_texts.line_count AS whole_text_lines";
inline constexpr std::string_view selectListedClips =
    "SELECT clips.*, clip_texts.byte_count AS whole_text_bytes, clip_texts.line_count AS whole_text_lines "
    "FROM clips LEFT JOIN clip_texts ON clip_texts.clip_id = clips.id";

// The newest creation date, per pin state one seek of the index on
// (is_pinned, created_at DESC): a plain MAX(created_at) walks that whole
// index, as no index leads with the date, and a start waits for it.
inline constexpr std::string_view selectNewestCreation =
    "SELECT MAX(newest) FROM (SELECT MAX(created_at) AS newest FROM clips WHERE is_pinned = 0\n"
    "UNION ALL SELECT MAX(created_at) FROM clips WHERE is_pinned = 1)";

// Decodes every row in order; the first row that cannot be decoded fails the whole list.
std::vector<Clip> decodeClipRows(std::vector<Row>&& rows);

// How many row identities one IN list binds, far below SQLite's limit on
// bound variables; longer lists are run in chunks.
constexpr std::size_t rowIDsPerStatement = 500;

// "?,?,...,?" for `count` bound values.
std::string placeholders(std::size_t count);

}  // namespace pellary
