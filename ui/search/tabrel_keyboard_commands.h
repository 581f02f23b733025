#pragma once

#include <QKeyCombination>
#include <optional>
#include <vector>

#include "core/clip/clip.h"
#include "core/clip/clipboard_interfaces.h"
#include "ui/foundation/export.h"
#include "ui/search/tabrel_keyboard_map.h"

namespace pellary::ui {

class TabrelSearchViewModel;

// What is left for the panel's controller after a command ran on the model.
struct PELLARY_UI_EXPORT TabrelKeyboardOutcome {
  enum class Kind {
    handled,     // done; the key stops here
    choose,      // put `clips` on the clipboard in `mode`, then close unless `keepOpen`
    close,       // close the panel
    notHandled,  // the panel has no operation for it: let the key pass on
  };

  Kind kind = Kind::handled;
  ClipboardWriteMode mode = ClipboardWriteMode::complete;
  bool keepOpen = false;
  std::vector<Clip> clips;  // in visible order
};

// Whether the panel has an operation for the command; the key of one it has
// none for passes on to the view.
PELLARY_UI_EXPORT bool hasPanelOperation(const TabrelKeyboardCommand& command);

// Whether what the command does depends on the entries listed: a move, a
// choice, a pin, a reveal or a deletion.
PELLARY_UI_EXPORT bool actsOnEntries(const TabrelKeyboardCommand& command);

// The command the panel carries out for a key press, or nothing: the map
// has none, the panel has no operation for it, or a prompt of the view is
// up (its keys are its own). Whatever gives nothing passes on.
PELLARY_UI_EXPORT std::optional<TabrelKeyboardCommand> panelCommand(const TabrelSearchViewModel& model,
                                                                    QKeyCombination press);

// Carries out one keyboard command on the model (GUI thread).
PELLARY_UI_EXPORT TabrelKeyboardOutcome applyKeyboardCommand(TabrelSearchViewModel& model,
                                                             const TabrelKeyboardCommand& command);

}  // namespace pellary::ui
