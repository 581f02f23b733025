#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/clip/clip.h"
#include "core/foundation/date.h"
#include "core/foundation/uuid.h"
#include "core/snippets/snippet_library.h"

namespace pellary::app {

// Turns a snippet chosen in the search panel into what goes on the
// clipboard: its placeholders expanded against the clipboard as it is at the
// moment of the choice, as one UTF-8 plain-text representation. The clip
// inside the payload is the snippet's own (its unexpanded body).
class SnippetPayloadProvider {
 public:
  // The clipboard's plain text now, or nothing; called on the thread that
  // asks for the payload, so it must not need the GUI thread.
  using ClipboardTextReader = std::function<std::optional<std::string>()>;

  explicit SnippetPayloadProvider(ClipboardTextReader clipboardText, Clock now = &Date::now);

  // Nothing when the library has no snippet with that identity. Throws what
  // the expansion throws. Blocks while the clipboard is read.
  std::optional<ClipPayload> payload(const Uuid& snippetID, const StaticSnippetLibrary& library) const;

 private:
  ClipboardTextReader clipboardText_;
  Clock now_;
};

}  // namespace pellary::app
