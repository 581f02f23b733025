#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/clip/clip.h"
#include "ui/foundation/export.h"

namespace pellary::ui {

// How far the preview's image load for the current entry has come.
enum class TabrelPreviewImageLoad { idle, loading, loaded, failed };

// What the preview pane's body holds.
enum class TabrelPreviewBody {
  placeholder,  // nothing selected
  text,         // the entry's text, or a hint in its place
  image,
  loading,
  unavailable,
};

struct TabrelPreviewDetail {
  QString title;
  QString value;

  bool operator==(const TabrelPreviewDetail&) const = default;
};

// The size the preview gives an entry: a text's own bytes (once, however
// many forms of it were stored), a picture's or a file's stored size.
PELLARY_UI_EXPORT std::int64_t entryByteSize(const Clip& clip);

// Everything the preview pane shows for one entry (or none), derived from the
// entry, its reveal state and the image load; the pane only draws it.
struct PELLARY_UI_EXPORT TabrelPreviewState {
  TabrelPreviewBody body = TabrelPreviewBody::placeholder;
  QString text;  // the body's text: entry text, reveal hint, unavailable or placeholder text
  bool monospaced = false;
  QString kindBadge;   // upper-cased kind title
  QString maskBadge;   // "Masked", "Revealed", or empty for an entry that is not masked
  QString maskSymbol;  // "lock.fill" or "lock.open.fill"
  std::vector<TabrelPreviewDetail> details;
  QString footerHint;

  // `displayText` is the entry's display text, nothing while it is being
  // converted (an empty body for now).
  static TabrelPreviewState make(const Clip* clip, bool isRevealed, const std::optional<QString>& displayText,
                                 TabrelPreviewImageLoad imageLoad);

  bool operator==(const TabrelPreviewState&) const = default;
};

// Whether the preview shows an image for this entry and so must load one: an
// image entry that is not masked, or revealed.
PELLARY_UI_EXPORT bool previewNeedsImage(const Clip* clip, bool isRevealed);
// The identity of an image load: "none" without an entry, else the entry's
// UUID, "-" and whether it is revealed ("…-true"). A change of identity
// abandons the load in flight and starts anew.
PELLARY_UI_EXPORT QString previewLoadIdentity(const Clip* clip, bool isRevealed);
// The symbol rows and the preview show for a kind ("photo.fill", …).
PELLARY_UI_EXPORT QString entryKindSymbol(ClipKind kind);
// Links, files and code read in the fixed-width font.
PELLARY_UI_EXPORT bool isMonospacedKind(ClipKind kind);

}  // namespace pellary::ui
