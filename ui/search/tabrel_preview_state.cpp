/*
 * Derives what the preview pane shows for one entry as a plain value, keeping no state between
 * calls. The make function picks the body from the entry's kind, masking and image progress, then
 * adds badges, details and the footer hint. The caller uses previewNeedsImage and
 * previewLoadIdentity, with the same entry and reveal flag, to decide when a picture must be
 * loaded and when a running load is out of date.
 */
#include "ui/search/tabrel_preview_state.h"

#include <QCoreApplication>

#include "core/foundation/enum_traits.h"
#include "ui/foundation/display_format.h"
#include "ui/search/clip_kind_symbols.h"
#include "ui/search/tabrel_clip_kind_title.h"

namespace pellary::ui {
namespace {

QString tr(const char* text) {
  return QCoreApplication::translate("TabrelPreview", text);
}

}  // namespace

std::int64_t entryByteSize(const Clip& clip) {
  // A text is often offered in several forms (plain, UTF-8, a string
  // target), all stored and all counted in byteSize: its own size is the
  // text's. Pictures and files are their representations.
  if (clip.kind == ClipKind::image || clip.kind == ClipKind::file) return clip.byteSize;
  // The size recorded for the whole text comes first, then the length of the text held in the
  // entry. The stored total is the last resort, as it may count several forms.
  if (clip.wholeText) return clip.wholeText->bytes;
  if (clip.fullText) return static_cast<std::int64_t>(clip.fullText->size());
  return clip.byteSize;
}

bool previewNeedsImage(const Clip* clip, bool isRevealed) {
  // Must agree with the image branch of make: a masked image shows only the reveal hint, so no
  // picture is loaded for it.
  return clip && clip->kind == ClipKind::image && (!clip->isMasked || isRevealed);
}

QString previewLoadIdentity(const Clip* clip, bool isRevealed) {
  if (!clip) return QStringLiteral("none");
  return QString::fromStdString(clip->uuid.text()) + (isRevealed ? QStringLiteral("-true") : QStringLiteral("-false"));
}

QString entryKindSymbol(ClipKind kind) {
  return fromStd(clipKindSymbol(kind).entry);
}

bool isMonospacedKind(ClipKind kind) {
  return kind == ClipKind::url || kind == ClipKind::file || kind == ClipKind::code;
}

TabrelPreviewState TabrelPreviewState::make(const Clip* clip, bool isRevealed,
                                            const std::optional<QString>& displayText,
                                            TabrelPreviewImageLoad imageLoad) {
  TabrelPreviewState state;
  if (!clip) {
    // The body keeps its default, placeholder, and the badges, details and footer stay empty.
    state.text = tr("Select an entry to preview it.");
    return state;
  }
  const bool hidden = clip->isMasked && !isRevealed;
  const QString unavailable = tr("Preview is not available for this entry.");
  state.monospaced = isMonospacedKind(clip->kind);
  state.kindBadge = TabrelClipKindTitle::localized(clip->kind).toUpper();
  if (clip->isMasked) {
    state.maskBadge = isRevealed ? tr("Revealed") : tr("Masked");
    state.maskSymbol = isRevealed ? QStringLiteral("lock.open.fill") : QStringLiteral("lock.fill");
  }

  // A hidden image takes this branch too, whatever its load state. Without displayText the text
  // stays empty; a displayText that is present but empty becomes the unavailable message.
  if (clip->kind != ClipKind::image || hidden) {
    state.body = TabrelPreviewBody::text;
    if (hidden) {
      state.text = tr("Press Ctrl+R to reveal this entry.");
    } else if (displayText) {
      state.text = displayText->isEmpty() ? unavailable : *displayText;
    }
  } else if (imageLoad == TabrelPreviewImageLoad::loaded) {
    state.body = TabrelPreviewBody::image;
  } else if (imageLoad == TabrelPreviewImageLoad::loading) {
    state.body = TabrelPreviewBody::loading;
    state.text = tr("Loading image…");
  } else {
    // Both idle and failed end here.
    state.body = TabrelPreviewBody::unavailable;
    state.text = unavailable;
  }

  const QString source = clip->sourceAppName ? QString::fromStdString(*clip->sourceAppName) : tr("Unknown app");
  state.details.push_back({tr("Source"), source});
  state.details.push_back({tr("Size"), format::byteCount(entryByteSize(*clip))});
  if (clip->category) {
    // Underscores in the raw category name become spaces, so "a_b" is shown as "a b".
    state.details.push_back(
        {tr("Category"), QString::fromStdString(std::string(rawValue(*clip->category))).replace(u'_', u' ')});
  }
  state.footerHint = hidden ? tr("Restores the masked value to your clipboard") : tr("Restores this to your clipboard");
  return state;
}

}  // namespace pellary::ui
