#include "app/runtime/portal/portal_trigger.h"

#include <QStringList>
#include <utility>

#include "core/automation/desktop_keys.h"

// Last: its macros (None, Bool, Status) would clash with the headers above.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace pellary::app {

std::optional<QString> portalTrigger(const HotkeyCombination& combination) {
  const std::optional<DesktopHotkey> hotkey = toDesktopHotkey(combination);
  if (!hotkey) return std::nullopt;
  const char* key = XKeysymToString(static_cast<KeySym>(hotkey->keysym));
  if (key == nullptr) return std::nullopt;
  // The modifier names of the portal's shortcut triggers, in the order it writes them.
  static constexpr std::pair<DesktopModifier, const char*> names[] = {
      {DesktopModifier::control, "CTRL"},
      {DesktopModifier::alt, "ALT"},
      {DesktopModifier::shift, "SHIFT"},
      {DesktopModifier::super, "LOGO"},
  };
  QStringList parts;
  for (const auto& [modifier, name] : names) {
    if (hotkey->modifiers.contains(modifier)) parts << QString::fromLatin1(name);
  }
  parts << QString::fromLatin1(key);
  return parts.join(QLatin1Char('+'));
}

}  // namespace pellary::app
