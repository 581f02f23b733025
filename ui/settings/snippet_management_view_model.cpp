/*
 * Manages a list of text snippets and one draft being edited, for a QML page. User actions change
 * the draft or hand a job to onWorker; a job works on its own copies and the shared library, and
 * its completion brings fresh lists back to the model. After a successful change those lists go
 * through reload, which replaces the cached snippets and folders and then picks a selection, and
 * selecting fills the draft. Failures leave the lists and the draft alone and set an error
 * message. State changes go through the setters, which emit the signals for the values derived
 * from them.
 */
#include "ui/settings/snippet_management_view_model.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QVariantMap>
#include <algorithm>
#include <utility>

#include "core/foundation/enum_traits.h"
#include "ui/foundation/key_names.h"
#include "ui/foundation/on_worker.h"
#include "ui/foundation/qt_text.h"

namespace pellary::ui {
namespace {

// Calling an empty std::function throws, so the optional callback is tested here. The asynchronous
// operations end through this function on their early returns as well as after the work, so a
// caller can wait for it.
void finish(const std::function<void()>& done) {
  if (done) done();
}

// How a library change ended, told without any snippet text.
enum class Failure { none, validation, other };

}  // namespace

// A draft without an id gets a new random one on each call, so two snippets made from the same new
// draft differ in id. An empty folder text becomes no folder at all, not a folder with an empty
// name. The sort index of 0 is a placeholder that save replaces for a stored snippet.
Snippet SnippetDraft::makeSnippet() const {
  Snippet snippet;
  snippet.id = id ? *id : Uuid::random();
  snippet.title = title;
  snippet.body = body;
  if (!folder.empty()) snippet.folder = folder;
  snippet.sortIndex = 0;
  return snippet;
}

SnippetManagementViewModel::SnippetManagementViewModel(QObject* parent) : QObject(parent) {}

SnippetManagementViewModel::SnippetManagementViewModel(std::shared_ptr<StaticSnippetLibrary> library, QObject* parent)
    : QObject(parent), library_(std::move(library)) {}

void SnippetManagementViewModel::setLibraryHandle(SnippetLibraryHandle* handle) {
  if (handle == libraryHandle_) return;
  libraryHandle_ = handle;
  // The shared pointer is copied out of the handle, so the library stays alive here and in any job
  // that copies it. A null handle clears it, and later operations then stop early or report a
  // failure.
  library_ = handle ? handle->library() : nullptr;
  Q_EMIT libraryChanged();
}

// ---- state

void SnippetManagementViewModel::setSnippets(std::vector<Snippet> snippets) {
  // The filtered list and the possible moves are both computed from this cache, so both are
  // announced.
  snippets_ = std::move(snippets);
  Q_EMIT visibleSnippetsChanged();
  Q_EMIT moveAvailabilityChanged();
}

void SnippetManagementViewModel::setFolders(std::vector<std::string> folders) {
  folders_ = std::move(folders);
  Q_EMIT foldersChanged();
}

void SnippetManagementViewModel::setSelectedFolder(std::optional<std::string> folder) {
  // Only the filter changes; the selected snippet stays selected even when the filter now hides
  // it. Moves are announced because a hidden snippet cannot be moved.
  selectedFolder_ = std::move(folder);
  Q_EMIT selectedFolderChanged();
  Q_EMIT visibleSnippetsChanged();
  Q_EMIT moveAvailabilityChanged();
}

void SnippetManagementViewModel::setSelectedID(std::optional<Uuid> id) {
  selectedID_ = id;
  Q_EMIT selectedIDChanged();
  Q_EMIT editableDraftChanged();
  Q_EMIT moveAvailabilityChanged();
}

void SnippetManagementViewModel::setDraft(SnippetDraft draft) {
  // The message and the save button depend on validating the draft, so each change to it must
  // announce all three.
  draft_ = std::move(draft);
  Q_EMIT draftChanged();
  Q_EMIT messageChanged();
  Q_EMIT canSaveChanged();
}

void SnippetManagementViewModel::setErrorMessage(std::optional<std::string> message) {
  // Setting nothing does not always blank the displayed message, because message() then falls back
  // to the draft's first validation issue.
  errorMessage_ = std::move(message);
  Q_EMIT errorMessageChanged();
  Q_EMIT messageChanged();
}

void SnippetManagementViewModel::setIsSaving(bool saving) {
  isSaving_ = saving;
  Q_EMIT isSavingChanged();
  Q_EMIT canSaveChanged();
}

void SnippetManagementViewModel::setIsCreating(bool creating) {
  isCreating_ = creating;
  Q_EMIT isCreatingChanged();
  Q_EMIT editableDraftChanged();
}

std::vector<Snippet> SnippetManagementViewModel::visibleSnippets() const {
  // No selected folder means every snippet, not the ones without a folder.
  if (!selectedFolder_) return snippets_;
  std::vector<Snippet> visible;
  std::copy_if(snippets_.begin(), snippets_.end(), std::back_inserter(visible),
               [&](const Snippet& snippet) { return snippet.folder == selectedFolder_; });
  return visible;
}

// Validates the draft as the snippet it would become, so the checks see the same values that a
// save would send.
std::vector<SnippetValidationIssue> SnippetManagementViewModel::validationIssues() const {
  return SnippetValidator::issues(draft_.makeSnippet());
}

// ---- operations

SnippetManagementViewModel::Lists SnippetManagementViewModel::read(const StaticSnippetLibrary& library) {
  return {library.allSnippets(), library.folders()};
}

// Picks the selection in three steps: the preferred snippet if it still exists, else the first
// visible one, else the first of all. The preferred one is looked up in the full list, so it wins
// even when the folder filter hides it. With an empty library nothing is selected.
void SnippetManagementViewModel::reload(Lists lists, const std::optional<Uuid>& preferred) {
  // The lists must be replaced before the choice below, which reads them both directly and through
  // the folder filter.
  setSnippets(std::move(lists.snippets));
  setFolders(std::move(lists.folders));
  std::optional<Uuid> target;
  const auto isPreferred = [&](const Snippet& snippet) { return snippet.id == preferred; };
  if (preferred && std::any_of(snippets_.begin(), snippets_.end(), isPreferred)) {
    target = preferred;
  } else if (const std::vector<Snippet> visible = visibleSnippets(); !visible.empty()) {
    target = visible.front().id;
  } else if (!snippets_.empty()) {
    // Reached when the filter leaves no row, for example after the last snippet of the selected
    // folder was deleted.
    target = snippets_.front().id;
  }
  select(target);
}

void SnippetManagementViewModel::load(std::function<void()> done) {
  if (!library_) return finish(done);
  // The library is captured as a shared pointer, so it outlives the read even if the handle is
  // replaced meanwhile. The selection is noted at the call, and reload keeps it if that snippet is
  // still there.
  onWorker(
      this, [library = library_] { return read(*library); },
      [preferred = selectedID_, done = std::move(done)](SnippetManagementViewModel* model, Lists lists) {
        // The model may be null here; the callback still runs, so nobody waits in vain.
        if (model) model->reload(std::move(lists), preferred);
        finish(done);
      });
}

void SnippetManagementViewModel::createSnippet() {
  // The selection is cleared first, so the draft that follows belongs to no stored snippet. Having
  // no id is also what makes save add instead of update.
  setSelectedID(std::nullopt);
  setIsCreating(true);
  setDraft({std::nullopt, tr("New snippet").toStdString(), {}, {}});
  setErrorMessage(std::nullopt);
}

// Makes the id the selection and loads its snippet into the draft, replacing what was there.
// Finding it also ends creating and clears the error. An id that is not in the list leaves no
// snippet to load, and the draft is then emptied unless a new one is being written.
void SnippetManagementViewModel::select(const std::optional<Uuid>& id) {
  setSelectedID(id);
  const auto found =
      std::find_if(snippets_.begin(), snippets_.end(), [&](const Snippet& snippet) { return id && snippet.id == *id; });
  if (found != snippets_.end()) {
    setIsCreating(false);
    setDraft({found->id, found->title, found->body, found->folder.value_or(std::string())});
    setErrorMessage(std::nullopt);
    return;
  }
  // While creating, an unmatched selection must not wipe the new draft, for example when QML
  // clears the selection with an empty id.
  if (isCreating_) return;
  setDraft({});
}

void SnippetManagementViewModel::select(const QString& id) {
  // Empty text stands for no selection and does not go through the parser.
  select(id.isEmpty() ? std::nullopt : Uuid::parse(id.toStdString()));
}

void SnippetManagementViewModel::save(std::function<void()> done) {
  // The snippet is built once and both checked and sent. Building it again for the job would give
  // a new draft a different random id.
  const Snippet snippet = draft_.makeSnippet();
  if (const std::vector<SnippetValidationIssue> issues = SnippetValidator::issues(snippet); !issues.empty()) {
    setErrorMessage(issues.front().message());
    // An invalid draft never reaches the library, and the saving flag has not been set yet, so
    // nothing has to be undone.
    return finish(done);
  }
  if (!library_) {
    setErrorMessage(tr("The snippet could not be saved. Try again.").toStdString());
    return finish(done);
  }
  // Set before the job starts, so that canSave is false until the completion clears it.
  setIsSaving(true);
  // Everything the completion needs travels in this one value, because the job does not touch the
  // model.
  struct Outcome {
    Failure failure = Failure::none;
    std::optional<std::string> validationMessage;
    Snippet stored;
    Lists lists;
  };
  onWorker(
      this,
      [library = library_, snippet = Snippet(snippet), isNew = !draft_.id]() mutable {
        Outcome outcome;
        try {
          if (isNew) {
            outcome.stored = library->add(snippet);
          } else {
            // An edit keeps its place among its folder; a changed folder
            // still sends it to the new folder's end.
            if (const std::optional<Snippet> stored = library->snippet(snippet.id)) {
              // Without this the 0 from makeSnippet would be sent as the new place. If the snippet
              // is no longer stored, the 0 stays.
              snippet.sortIndex = stored->sortIndex;
            }
            outcome.stored = library->update(snippet);
          }
          // The lists are read inside the same job, after the change, so they already contain it.
          outcome.lists = read(*library);
        } catch (const SnippetValidationFailure& failure) {
          outcome.failure = Failure::validation;
          if (!failure.issues().empty()) outcome.validationMessage = failure.issues().front().message();
        } catch (...) {
          // An exception of any other type becomes a general message, so its own text is not shown
          // to the user.
          outcome.failure = Failure::other;
        }
        return outcome;
      },
      [done = std::move(done)](SnippetManagementViewModel* model, Outcome outcome) {
        if (model) {
          switch (outcome.failure) {
            case Failure::none:
              // Selecting the stored snippet replaces the draft with the stored text and ends
              // creating, so a second save of a new snippet becomes an update.
              model->reload(std::move(outcome.lists), outcome.stored.id);
              break;
            case Failure::validation:
              model->setErrorMessage(outcome.validationMessage);
              break;
            case Failure::other:
              model->setErrorMessage(tr("The snippet could not be saved. Try again.").toStdString());
              break;
          }
          // Cleared on success and on failure alike, or the save button would stay disabled.
          model->setIsSaving(false);
        }
        finish(done);
      });
}

void SnippetManagementViewModel::deleteSelection(std::function<void()> done) {
  // The id is checked here and copied into the job, so a later change of selection does not change
  // what is deleted.
  if (!selectedID_ || !library_) return finish(done);
  onWorker(
      this,
      [library = library_, id = *selectedID_]() -> std::optional<Lists> {
        try {
          library->deleteSnippet(id);
          return read(*library);
        } catch (...) {
          return std::nullopt;
        }
      },
      [done = std::move(done)](SnippetManagementViewModel* model, std::optional<Lists> lists) {
        if (model) {
          if (lists) {
            // Must come before the reload. If the library is now empty, select finds nothing and
            // would return early while creating, leaving the old draft in place.
            model->setIsCreating(false);
            // With no preferred snippet, the first visible one becomes the selection.
            model->reload(std::move(*lists), std::nullopt);
          } else {
            model->setErrorMessage(tr("The snippet could not be removed. Try again.").toStdString());
          }
        }
        finish(done);
      });
}

// Works out where the selected snippet would land, or nothing if it would not move. In a folder of
// three with the last one selected, position is 2; an offset of 1 gives 3, clamped to 2, which
// equals the position, so there is no move. An offset of -1 gives 1, and that is the target.
std::optional<SnippetManagementViewModel::Move> SnippetManagementViewModel::plannedMove(int offset) const {
  if (!selectedID_) return std::nullopt;
  const Uuid id = *selectedID_;
  const auto isSelected = [&](const Snippet& snippet) { return snippet.id == id; };
  const std::vector<Snippet> visible = visibleSnippets();
  // A snippet hidden by the folder filter is not moved. This check also ensures that the search
  // below finds an entry, as the visible snippets are a subset of the full list.
  if (std::none_of(visible.begin(), visible.end(), isSelected)) return std::nullopt;
  // Places count among the snippet's own folder, as the library numbers them.
  const Snippet& stored = *std::find_if(snippets_.begin(), snippets_.end(), isSelected);
  std::vector<Uuid> folder;
  for (const Snippet& snippet : snippets_) {
    if (snippet.folder == stored.folder) folder.push_back(snippet.id);
  }
  const auto position = std::find(folder.begin(), folder.end(), id) - folder.begin();
  const auto target = std::clamp<std::int64_t>(position + offset, 0, static_cast<std::int64_t>(folder.size()) - 1);
  if (target == position) return std::nullopt;
  return Move{id, stored.folder, target};
}

// Shares the calculation with moveSelection, so a button is enabled exactly when the plan has a
// move.
bool SnippetManagementViewModel::canMove(int offset) const {
  return plannedMove(offset).has_value();
}

void SnippetManagementViewModel::moveSelection(int offset, std::function<void()> done) {
  if (!library_) return finish(done);
  const std::optional<Move> move = plannedMove(offset);
  if (!move) return finish(done);
  const Uuid id = move->id;
  const std::int64_t target = move->target;
  // This is a reference into the local plan, but capturing it by copy below copies the folder
  // itself, so the job does not depend on this function's variables.
  const std::optional<std::string>& toFolder = move->folder;
  onWorker(
      this,
      [library = library_, id, toFolder, target]() -> std::optional<Lists> {
        try {
          library->move(id, toFolder, target);
          return read(*library);
        } catch (...) {
          return std::nullopt;
        }
      },
      [id, done = std::move(done)](SnippetManagementViewModel* model, std::optional<Lists> lists) {
        if (model) {
          if (lists) {
            // Unsaved edits of the moved snippet survive the reload.
            std::optional<SnippetDraft> edits;
            // The draft is read at completion, not at the call, so text typed while the move ran
            // is kept too. It must be taken before reload, which overwrites the draft with the
            // stored text.
            if (model->draft_.id == id) edits = model->draft_;
            model->reload(std::move(*lists), id);
            if (edits && model->draft_.id == id) model->setDraft(*edits);
          } else {
            model->setErrorMessage(tr("The snippet could not be reordered. Try again.").toStdString());
          }
        }
        finish(done);
      });
}

void SnippetManagementViewModel::append(SnippetPlaceholder placeholder) {
  // The token goes to the end of the body, not to a cursor position. Working on a copy and passing
  // it to setDraft sends the change signals; the draft setters further down do the same.
  SnippetDraft draft = draft_;
  draft.body += token(placeholder);
  setDraft(std::move(draft));
}

void SnippetManagementViewModel::append(const QString& placeholderRawValue) {
  // An unknown name leaves the draft as it is and sends no signal.
  if (const auto placeholder = fromRawValue<SnippetPlaceholder>(placeholderRawValue.toStdString())) {
    append(*placeholder);
  }
}

// ---- for QML

QString SnippetManagementViewModel::oneLine(const std::string& body) {
  QString text = QString::fromStdString(body);
  // The pair is replaced first, so "a\r\nb" becomes "a b" with one space; the single-character
  // pass alone would leave two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  for (const QChar lineBreak : {QChar(u'\n'), QChar(u'\r'), QChar(u'\u2028'), QChar(u'\u2029'), QChar(u'\u0085'),
                                QChar(u'\u000B'), QChar(u'\u000C')}) {
    text.replace(lineBreak, QChar(u' '));
  }
  return text;
}

QString SnippetManagementViewModel::accessibilityLabel(const Snippet& snippet) {
  return QString::fromStdString(snippet.title) + QStringLiteral(", ") +
         (snippet.folder ? QString::fromStdString(*snippet.folder) : tr("No folder"));
}

QVariantList SnippetManagementViewModel::visibleSnippetRows() const {
  QVariantList rows;
  for (const Snippet& snippet : visibleSnippets()) {
    rows.append(QVariantMap{
        {QStringLiteral("id"), QString::fromStdString(snippet.id.text())},
        {QStringLiteral("title"), QString::fromStdString(snippet.title)},
        {QStringLiteral("folder"), QString::fromStdString(snippet.folder.value_or(std::string()))},
        {QStringLiteral("bodyLine"), oneLine(snippet.body)},
        {QStringLiteral("accessibilityLabel"), accessibilityLabel(snippet)},
    });
  }
  return rows;
}

QStringList SnippetManagementViewModel::folderNames() const {
  QStringList names;
  for (const std::string& folder : folders_) names.append(QString::fromStdString(folder));
  return names;
}

QString SnippetManagementViewModel::selectedFolderName() const {
  return QString::fromStdString(selectedFolder_.value_or(std::string()));
}

void SnippetManagementViewModel::setSelectedFolderName(const QString& folder) {
  // QML has no optional, so an empty name stands for no filter; selectedFolderName makes the same
  // translation the other way.
  setSelectedFolder(folder.isEmpty() ? std::nullopt : std::optional(folder.toStdString()));
}

QString SnippetManagementViewModel::selectedIDText() const {
  return selectedID_ ? QString::fromStdString(selectedID_->text()) : QString();
}

void SnippetManagementViewModel::setDraftTitle(const QString& title) {
  SnippetDraft draft = draft_;
  draft.title = title.toStdString();
  setDraft(std::move(draft));
}

void SnippetManagementViewModel::setDraftFolder(const QString& folder) {
  SnippetDraft draft = draft_;
  draft.folder = folder.toStdString();
  setDraft(std::move(draft));
}

void SnippetManagementViewModel::setDraftBody(const QString& body) {
  SnippetDraft draft = draft_;
  draft.body = body.toStdString();
  setDraft(std::move(draft));
}

QString SnippetManagementViewModel::errorMessageText() const {
  return QString::fromStdString(errorMessage_.value_or(std::string()));
}

QStringList SnippetManagementViewModel::validationIssueMessages() const {
  QStringList messages;
  for (const SnippetValidationIssue& issue : validationIssues())
    messages.append(QString::fromStdString(issue.message()));
  return messages;
}

QString SnippetManagementViewModel::message() const {
  // The result of the last operation takes precedence over validation, so a failed save stays
  // visible even when the draft itself is valid.
  if (errorMessage_) return QString::fromStdString(*errorMessage_);
  const std::vector<SnippetValidationIssue> issues = validationIssues();
  return issues.empty() ? QString() : QString::fromStdString(issues.front().message());
}

QString SnippetManagementViewModel::saveButtonTitle() const {
  // Follows the draft's id, the same test that save uses to choose between adding and updating.
  return draft_.id ? tr("Save changes") : tr("Add snippet");
}

bool SnippetManagementViewModel::canSave() const {
  return !isSaving_ && validationIssues().empty();
}

QVariantList SnippetManagementViewModel::placeholders() const {
  const auto help = [](SnippetPlaceholder placeholder) {
    switch (placeholder) {
      case SnippetPlaceholder::date:
        return tr("Insert the current date when chosen");
      case SnippetPlaceholder::time:
        return tr("Insert the current time when chosen");
      case SnippetPlaceholder::clipboard:
        return tr("Insert the current clipboard text when chosen");
      case SnippetPlaceholder::uuid:
        break;
    }
    // Serves the uuid case, and gives the lambda a return value on every path.
    return tr("Insert a new UUID when chosen");
  };
  QVariantList list;
  for (const SnippetPlaceholder placeholder : allCases<SnippetPlaceholder>()) {
    // The raw name is both the value that append accepts back from QML and the word put into the
    // accessibility label.
    const QString rawName = raw(placeholder);
    list.append(QVariantMap{
        {QStringLiteral("rawValue"), rawName},
        {QStringLiteral("token"), QString::fromStdString(token(placeholder))},
        {QStringLiteral("help"), help(placeholder)},
        {QStringLiteral("accessibilityLabel"), tr("Insert %1 placeholder").arg(rawName)},
    });
  }
  return list;
}

QString SnippetManagementViewModel::searchShortcutName() {
  // The page names the default search shortcut, as the desktop names its keys.
  return joinedKeyNames(u"\u21E7\u2325Space", KeyNameContext::globalHotkey);
}

}  // namespace pellary::ui
