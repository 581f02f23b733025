#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/clip/clip.h"
#include "core/foundation/date.h"
#include "core/foundation/enum_traits.h"
#include "core/foundation/export.h"
#include "core/foundation/hash.h"
#include "core/foundation/json.h"
#include "core/foundation/uuid.h"

namespace pellary {

// A piece of text the user keeps for reuse. Stored values are kept as given;
// the library trims and renumbers.
struct PELLARY_CORE_EXPORT Snippet {
  Uuid id;
  std::string title;
  std::string body;
  std::optional<std::string> folder;  // absent: in no folder
  std::int64_t sortIndex = 0;         // position within its folder

  // The snippet as a clip for lists, search and write-back: never saved, raw
  // body (placeholders not expanded), dated `referenceDate`.
  Clip asClip(Date referenceDate) const;

  bool operator==(const Snippet&) const = default;
};

// The source name a snippet without folder shows as a clip.
inline constexpr std::string_view snippetSourceName = "Snippet";

enum class SnippetPlaceholder { date, time, clipboard, uuid };

template <>
struct EnumTraits<SnippetPlaceholder> {
  static constexpr std::array table{
      std::pair{SnippetPlaceholder::date, std::string_view{"date"}},
      std::pair{SnippetPlaceholder::time, std::string_view{"time"}},
      std::pair{SnippetPlaceholder::clipboard, std::string_view{"clipboard"}},
      std::pair{SnippetPlaceholder::uuid, std::string_view{"uuid"}},
  };
};

// "{" + raw value + "}".
PELLARY_CORE_EXPORT std::string token(SnippetPlaceholder placeholder);

// Where placeholder values come from when a snippet is expanded. Every
// closure may be called from any thread.
struct PELLARY_CORE_EXPORT SnippetExpansionContext {
  std::function<Date()> currentDate;
  // May block while the clipboard is read; nothing means no text.
  std::function<std::optional<std::string>()> clipboardText;
  std::function<Uuid()> makeUUID;
  std::function<std::string(Date)> formatDate;
  std::function<std::string(Date)> formatTime;

  // The context that needs no clipboard: the clock's time, no clipboard
  // text, a random UUID per call, and short date and time styles. The locale
  // and time zone are looked up at each call (the user's current ones) unless
  // given as ICU identifiers ("en_US", "Europe/Amsterdam").
  static SnippetExpansionContext withoutClipboard(Clock now = Date::now,
                                                  std::optional<std::string> localeID = std::nullopt,
                                                  std::optional<std::string> timeZoneID = std::nullopt);
};

// Short-style date or time text as the user's locale writes it. Throws
// std::runtime_error when ICU cannot build the formatter.
std::string formatShortDate(Date date, const std::optional<std::string>& localeID,
                            const std::optional<std::string>& timeZoneID);
std::string formatShortTime(Date date, const std::optional<std::string>& localeID,
                            const std::optional<std::string>& timeZoneID);

// Stored form: {"id", "title", "body", "folder" (left out when absent), "sortIndex"}.
template <>
struct PELLARY_CORE_EXPORT JsonCodec<Snippet> {
  static Json encode(const Snippet& snippet, const JsonCoding& coding = {});
  static Snippet decode(const Json& json, const JsonCoding& coding = {});
};

}  // namespace pellary

template <>
struct std::hash<pellary::Snippet> {
  std::size_t operator()(const pellary::Snippet& s) const noexcept {
    return pellary::hashFields(s.id, s.title, s.body, s.folder, s.sortIndex);
  }
};
