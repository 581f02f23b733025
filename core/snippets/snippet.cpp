/*
 * Supports snippets in three ways: it supplies the values used when placeholders are expanded,
 * presents a snippet as a clip, and converts it to and from JSON. Dates and times are formatted by
 * ICU through one shared function, with optional locale and time zone identifiers that fall back
 * to the defaults. The expansion context bundles these as callbacks, so nothing is computed until
 * a callback is invoked.
 */
#include "core/snippets/snippet.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>
#include <stdexcept>

#include "core/foundation/text.h"

namespace pellary {

namespace {

icu::Locale localeFor(const std::optional<std::string>& localeID) {
  // The default is looked up on each call and not cached.
  return localeID ? icu::Locale(localeID->c_str()) : icu::Locale::getDefault();
}

std::string formatShort(Date date, icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle,
                        const std::optional<std::string>& localeID, const std::optional<std::string>& timeZoneID) {
  // A new formatter per call, so a change of the user's locale or time zone
  // shows at the next expansion.
  std::unique_ptr<icu::DateFormat> formatter(
      icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, localeFor(localeID)));
  // ICU signals failure here with a null pointer, not an exception.
  if (!formatter) throw std::runtime_error("The date formatter could not be created.");
  if (timeZoneID) {
    // The formatter takes ownership of the zone. ICU answers an unknown identifier with a zone
    // that behaves like GMT, not with null.
    formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*timeZoneID)));
  }
  icu::UnicodeString out;
  // ICU counts in milliseconds since 1970, so 1.5 seconds become 1500.
  formatter->format(date.secondsSince1970 * 1000.0, out);
  return text::toUtf8(out);
}

}  // namespace

std::string token(SnippetPlaceholder placeholder) {
  return "{" + rawString(placeholder) + "}";
}

std::string formatShortDate(Date date, const std::optional<std::string>& localeID,
                            const std::optional<std::string>& timeZoneID) {
  return formatShort(date, icu::DateFormat::kShort, icu::DateFormat::kNone, localeID, timeZoneID);
}

std::string formatShortTime(Date date, const std::optional<std::string>& localeID,
                            const std::optional<std::string>& timeZoneID) {
  return formatShort(date, icu::DateFormat::kNone, icu::DateFormat::kShort, localeID, timeZoneID);
}

// The clipboard callback yields no value, so an expansion with this context cannot obtain
// clipboard text. The formatting callbacks capture copies of both identifiers and stay valid after
// this call returns.
SnippetExpansionContext SnippetExpansionContext::withoutClipboard(Clock now, std::optional<std::string> localeID,
                                                                  std::optional<std::string> timeZoneID) {
  return SnippetExpansionContext{
      .currentDate = std::move(now),
      .clipboardText = [] { return std::optional<std::string>(); },
      .makeUUID = [] { return Uuid::random(); },
      .formatDate = [localeID, timeZoneID](Date date) { return formatShortDate(date, localeID, timeZoneID); },
      .formatTime = [localeID, timeZoneID](Date date) { return formatShortTime(date, localeID, timeZoneID); },
  };
}

// A snippet carries no dates, so the caller's date serves as both creation and modification time.
// The hash is built from the identifier, not the body: editing the text keeps it, and two snippets
// with equal text still differ. An empty title makes the body the preview, and the folder, when
// set, takes the place of the source application's name.
Clip Snippet::asClip(Date referenceDate) const {
  return Clip{
      .id = std::nullopt,
      .uuid = id,
      .createdAt = referenceDate,
      .modifiedAt = referenceDate,
      .lastUsedAt = std::nullopt,
      .useCount = 0,
      .sourceBundleID = std::nullopt,
      .sourceAppName = folder ? *folder : std::string(snippetSourceName),
      .kind = ClipKind::snippet,
      .category = std::nullopt,
      .previewText = title.empty() ? body : title,
      .fullText = body,
      .characterCount = static_cast<std::int64_t>(text::characterCount(body)),
      .byteSize = static_cast<std::int64_t>(body.size()),
      .contentHash = "snippet:" + id.lowercased(),
      .isPinned = false,
      .isMasked = false,
      .expiresAt = std::nullopt,
      .ttlSource = std::nullopt,
      .syncExcluded = false,
      .storagePath = std::nullopt,
      .wholeText = std::nullopt,
  };
}

// The folder is the one optional member; the keys must stay in step with decode below.
Json JsonCodec<Snippet>::encode(const Snippet& snippet, const JsonCoding&) {
  Json out = {{"id", snippet.id.text()}, {"title", snippet.title}, {"body", snippet.body}};
  json::putOptional(out, "folder", snippet.folder);
  out["sortIndex"] = snippet.sortIndex;
  return out;
}

// Builds the snippet only from fields that were read and converted; the folder alone is read as
// optional.
Snippet JsonCodec<Snippet>::decode(const Json& value, const JsonCoding&) {
  const Json& object = json::object(value, "snippet");
  return Snippet{
      .id = json::get(object, "id", json::asUuid),
      .title = json::get(object, "title", json::asString),
      .body = json::get(object, "body", json::asString),
      .folder = json::getOptional(object, "folder", json::asString),
      .sortIndex = json::get(object, "sortIndex", json::asInt64),
  };
}

}  // namespace pellary
