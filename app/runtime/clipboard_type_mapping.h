#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/runtime/pasteboard.h"
#include "core/clip/type_identifiers.h"
#include "core/foundation/bytes.h"

// How the desktop's MIME types and X11 targets meet the system's own type
// identifiers, in both directions.
namespace pellary::app::clipboard_types {

inline constexpr const char* fileUrl = type_identifier::fileURL;
inline constexpr const char* png = type_identifier::png;
inline constexpr const char* tiff = type_identifier::tiff;
inline constexpr const char* rtf = type_identifier::rtf;
inline constexpr const char* html = type_identifier::html;
inline constexpr const char* utf8PlainText = type_identifier::utf8PlainText;
inline constexpr const char* utf8PlainString = type_identifier::utf8PlainString;
inline constexpr const char* fileManagerFiles = type_identifier::fileManagerFiles;
inline constexpr const char* cutSelection = type_identifier::cutSelection;
// The hint password managers put beside a secret; written as it is named.
inline constexpr const char* passwordManagerHint = "x-kde-passwordManagerHint";

// X11 selection plumbing; never offered as content.
bool isPlumbingTarget(const std::string& target);

// One captured type and the offered targets that can supply it, best first.
struct TargetRequest {
  std::string type;
  std::vector<std::string> targets;

  bool operator==(const TargetRequest&) const = default;
};

// The targets worth reading for the offered ones, grouped by the type each
// supplies; only the first target of a group that yields bytes is needed.
std::vector<TargetRequest> readPlan(const std::vector<std::string>& offeredTargets);

// Builds the contents from the offered targets and the bytes read for them
// (by readPlan). `text/uri-list` becomes "public.file-url" only when its first
// URI is a file URL; the data of that type is every URI of the list, in
// order, one per line ("\n" between them), so a copy of several files keeps
// them all. A file manager's own form of its files is read last, and only
// where the read cannot be taken for the paste of a cut; the text/plain form
// only where no UTF-8 text came.
PasteboardContents contentsFromTargets(std::int64_t changeCount, const std::vector<std::string>& offeredTargets,
                                       const std::function<std::optional<Bytes>(const std::string&)>& dataForTarget);

// The URIs of a text/uri-list, in order (comments and blank lines skipped);
// the first of them.
std::vector<std::string> urisOf(std::string_view uriList);
std::optional<std::string> firstUri(const Bytes& uriList);

// The MIME types a write of the type sets, with the bytes for each. Nothing
// when the type has no MIME form (a bare identifier the desktop cannot name).
// `alsoPlainText` adds the legacy text/plain form that older clients paste.
// The text/plain form has LF line ends: X11 serves UTF8_STRING, STRING and
// TEXT from it. A file manager's cut goes back as a copy (the files were
// moved by the first paste) and without its cut mark.
std::optional<std::vector<PasteboardItem>> mimeItemsForType(const std::string& type, const Bytes& data,
                                                            bool alsoPlainText);

// The MIME types a whole write sets, each once, with its bytes. Where the
// items hold a UTF-8 text, every text form is served from it: a GTK program's
// text/plain form writes each non-ASCII character as an escape (\u4f60), and
// X11 serves UTF8_STRING, STRING and TEXT from text/plain. `withX11TextNames`
// also offers the text under those X11 names, as Wayland programs offer it.
// Throws PasteboardWriteError for a type without a MIME form.
std::vector<PasteboardItem> mimeItemsForWrite(const std::vector<PasteboardItem>& items, bool withX11TextNames);

}  // namespace pellary::app::clipboard_types
