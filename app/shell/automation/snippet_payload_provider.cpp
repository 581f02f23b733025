/*
 * Looks a snippet up, expands it with a clock and a clipboard reader, and wraps the text as a
 * payload with one representation. The object holds only those two functions, so each call works
 * from the library it is given.
 */
#include "app/shell/automation/snippet_payload_provider.h"

#include <utility>

#include "core/clip/type_identifiers.h"

namespace pellary::app {

SnippetPayloadProvider::SnippetPayloadProvider(ClipboardTextReader clipboardText, Clock now)
    : clipboardText_(std::move(clipboardText)), now_(std::move(now)) {}

std::optional<ClipPayload> SnippetPayloadProvider::payload(const Uuid& snippetID,
                                                           const StaticSnippetLibrary& library) const {
  const std::optional<Snippet> snippet = library.snippet(snippetID);
  if (!snippet) return std::nullopt;
  SnippetExpansionContext context = SnippetExpansionContext::withoutClipboard(now_);
  // Calling an empty std::function throws bad_function_call, so a missing reader is turned into
  // "no clipboard text" here.
  context.clipboardText = [reader = clipboardText_]() -> std::optional<std::string> {
    return reader ? reader() : std::nullopt;
  };
  const std::string expanded = library.expand(snippetID, context);
  ClipPayload result;
  result.clip = snippet->asClip(now_());
  result.representations.push_back(ClipRepresentation{std::string(type_identifier::utf8PlainText),
                                                      Bytes(expanded.begin(), expanded.end()), std::nullopt});
  return result;
}

}  // namespace pellary::app
