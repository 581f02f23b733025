#pragma once

namespace pellary::type_identifier {

// The clipboard type identifiers the system reads, writes or classifies by
// name; the desktop adapters map each to its MIME types. Everything else
// refers to this one list. (Protected markers are in protected_markers.h.)
inline constexpr const char* utf8PlainText = "public.utf8-plain-text";
inline constexpr const char* utf8PlainString = "public.utf8-plain-string";
inline constexpr const char* plainText = "public.plain-text";
inline constexpr const char* text = "public.text";
inline constexpr const char* html = "public.html";
inline constexpr const char* rtf = "public.rtf";
inline constexpr const char* png = "public.png";
inline constexpr const char* tiff = "public.tiff";
inline constexpr const char* image = "public.image";
inline constexpr const char* fileURL = "public.file-url";
// A file manager's own form of a copy of files: "copy" or "cut", then one
// URI a line; and the mark other file managers put beside a cut. Kept only
// beside a "public.file-url".
inline constexpr const char* fileManagerFiles = "x-special/gnome-copied-files";
inline constexpr const char* cutSelection = "application/x-kde-cutselection";

}  // namespace pellary::type_identifier
