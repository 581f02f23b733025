/*
 * Maps key presses to panel commands and runs them on the search view model. A press goes through
 * panelCommand(), which filters out what the panel does not handle, and the command then goes to
 * applyKeyboardCommand(). Most commands end in the model; choosing entries, closing and unhandled
 * keys come back as an outcome for the caller to act on.
 */
#include "ui/search/tabrel_keyboard_commands.h"

#include <utility>

#include "ui/search/tabrel_search_view_model.h"

namespace pellary::ui {
namespace {

using Outcome = TabrelKeyboardOutcome;

Outcome just(Outcome::Kind kind) {
  Outcome outcome;
  outcome.kind = kind;
  return outcome;
}

Outcome choose(std::vector<Clip> clips, ClipboardWriteMode mode, bool keepOpen) {
  // Nothing selected leaves nothing to put on the clipboard.
  if (clips.empty()) return Outcome{};
  // The values follow the declaration order of the outcome's fields, so reordering those fields
  // means changing this line.
  return Outcome{Outcome::Kind::choose, mode, keepOpen, std::move(clips)};
}

}  // namespace

// Must agree with applyKeyboardCommand(): the kinds refused here are the ones it answers with
// notHandled. Without a default label, compilers can warn when a new kind is not listed.
bool hasPanelOperation(const TabrelKeyboardCommand& command) {
  using Kind = TabrelKeyboardCommand::Kind;
  switch (command.kind) {
    case Kind::openPreview:
    case Kind::setTTL:
    case Kind::commandPalette:
    case Kind::edit:
      return false;
    case Kind::move:
    case Kind::choose:
    case Kind::chooseDirectly:
    case Kind::cycleFilter:
    case Kind::togglePin:
    case Kind::reveal:
    case Kind::deleteSelection:
    case Kind::deleteSource:
    case Kind::togglePreview:
    case Kind::focusSearch:
    case Kind::escape:
      return true;
  }
  return false;
}

bool actsOnEntries(const TabrelKeyboardCommand& command) {
  using Kind = TabrelKeyboardCommand::Kind;
  switch (command.kind) {
    case Kind::move:
    case Kind::choose:
    case Kind::chooseDirectly:
    case Kind::togglePin:
    case Kind::reveal:
    case Kind::deleteSelection:
    case Kind::deleteSource:
      return true;
    // Changing the filter alters which entries are listed but needs none of them to work, so it
    // counts as independent.
    case Kind::cycleFilter:
    case Kind::openPreview:
    case Kind::setTTL:
    case Kind::commandPalette:
    case Kind::togglePreview:
    case Kind::focusSearch:
    case Kind::edit:
    case Kind::escape:
      return false;
  }
  return false;
}

std::optional<TabrelKeyboardCommand> panelCommand(const TabrelSearchViewModel& model, QKeyCombination press) {
  // Tested before the key map, so while a deletion prompt or error is up even a mapped key gives
  // nothing.
  if (model.deletionConfirmation() || model.deletionErrorMessage()) return std::nullopt;
  std::optional<TabrelKeyboardCommand> command = TabrelKeyboardMap::command(press);
  if (!command || !hasPanelOperation(*command)) return std::nullopt;
  return command;
}

TabrelKeyboardOutcome applyKeyboardCommand(TabrelSearchViewModel& model, const TabrelKeyboardCommand& command) {
  using Kind = TabrelKeyboardCommand::Kind;
  switch (command.kind) {
    case Kind::move:
      model.moveSelection(command.move, command.extending);
      return Outcome{};
    case Kind::choose:
      return choose(model.selectedClips(), command.mode, command.keepOpen);
    case Kind::chooseDirectly: {
      std::optional<Clip> chosen = model.selectDirectly(command.index);
      // An index that selects nothing is still handled, so the key does not pass on to the view.
      if (!chosen) return Outcome{};
      // A direct choice uses the complete mode and lets the panel close, whatever mode and
      // keepOpen the command carries.
      return choose({std::move(*chosen)}, ClipboardWriteMode::complete, false);
    }
    case Kind::cycleFilter:
      model.cycleFilter(command.reverse);
      return Outcome{};
    case Kind::togglePin:
      model.togglePinOnSelection();
      return Outcome{};
    case Kind::reveal:
      model.revealSelection();
      return Outcome{};
    case Kind::deleteSelection:
      model.deleteSelection();
      return Outcome{};
    case Kind::deleteSource:
      model.deleteSelectedSource();
      return Outcome{};
    case Kind::togglePreview:
      model.togglePreview();
      return Outcome{};
    case Kind::focusSearch:
      model.requestSearchFocus();
      return Outcome{};
    case Kind::escape:
      // If the model says not to close, the key is consumed all the same and the panel stays.
      return model.escapeShouldClose() ? just(Outcome::Kind::close) : Outcome{};
    // Commands from panelCommand() never get here, as it has already dropped these kinds; the
    // cases answer callers that pass a command directly.
    case Kind::openPreview:
    case Kind::setTTL:
    case Kind::commandPalette:
    case Kind::edit:
      return just(Outcome::Kind::notHandled);
  }
  return just(Outcome::Kind::notHandled);
}

}  // namespace pellary::ui
