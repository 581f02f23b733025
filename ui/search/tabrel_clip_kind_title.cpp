/*
 * Maps a clip kind to its English name, then looks up the translation at run time.
 */
#include "ui/search/tabrel_clip_kind_title.h"

#include <QCoreApplication>

namespace pellary::ui {

QString TabrelClipKindTitle::localized(ClipKind kind) {
  // Stays in place for a value outside the enumerators.
  const char* title = "Text";
  switch (kind) {
    case ClipKind::text:
      // The macro only marks the literal for extraction and yields it unchanged; its context must
      // match the one passed to translate below, or the lookup finds nothing.
      title = QT_TRANSLATE_NOOP("TabrelClipKindTitle", "Text");
      break;
    case ClipKind::richText:
      title = QT_TRANSLATE_NOOP("TabrelClipKindTitle", "Rich text");
      break;
    case ClipKind::url:
      title = QT_TRANSLATE_NOOP("TabrelClipKindTitle", "Link");
      break;
    case ClipKind::image:
      title = QT_TRANSLATE_NOOP("TabrelClipKindTitle", "Image");
      break;
    case ClipKind::file:
      title = QT_TRANSLATE_NOOP("TabrelClipKindTitle", "File");
      break;
    case ClipKind::color:
      title = QT_TRANSLATE_NOOP("TabrelClipKindTitle", "Color");
      break;
    case ClipKind::code:
      title = QT_TRANSLATE_NOOP("TabrelClipKindTitle", "Code");
      break;
    case ClipKind::snippet:
      title = QT_TRANSLATE_NOOP("TabrelClipKindTitle", "Snippet");
      break;
  }
  return QCoreApplication::translate("TabrelClipKindTitle", title);
}

}  // namespace pellary::ui
