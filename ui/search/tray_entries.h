#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "core/clip/clip.h"
#include "core/foundation/uuid.h"
#include "ui/foundation/export.h"

namespace pellary::ui {

// The recent entries the tray window lists.
struct PELLARY_UI_EXPORT TrayRecentEntries {
  static constexpr int count = 25;  // entries listed by default

  // Newest first (equal times: by uuid text, ascending), at most `limit`
  // entries, the limit taken as 0 … 200.
  static std::vector<Clip> select(const std::vector<Clip>& clips, int limit);
};

// One row of the tray list.
struct PELLARY_UI_EXPORT TrayEntryPresentation {
  Uuid id;
  QString title;    // one line, shortened in the middle to the maximum length
  QString tooltip;  // the whole text, line breaks kept
  QString systemImage;
  bool isMasked = false;

  TrayEntryPresentation(const Clip& clip, int maximumTitleLength);
  // The same from a display text already at hand (ClipDisplayTexts);
  // nothing while it is still converted: the row then reads as empty, never
  // as raw markup.
  TrayEntryPresentation(const Clip& clip, const std::optional<QString>& displayText, int maximumTitleLength);

  bool operator==(const TrayEntryPresentation&) const = default;
};

}  // namespace pellary::ui
