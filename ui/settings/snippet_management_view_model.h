#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/uuid.h"
#include "core/snippets/snippet.h"
#include "core/snippets/snippet_expansion.h"
#include "core/snippets/snippet_library.h"
#include "ui/foundation/export.h"
#include "ui/settings/snippet_library_handle.h"

namespace pellary::ui {

// What the snippet editor shows and edits; nothing is stored until it is saved.
struct PELLARY_UI_EXPORT SnippetDraft {
  std::optional<Uuid> id;  // absent while the draft is a new snippet
  std::string title;
  std::string body;
  std::string folder;  // as typed; empty: no folder

  // The snippet to validate and hand to the library: a fresh id when the
  // draft has none, title, body and folder as typed (an empty folder is no
  // folder), sort index 0.
  Snippet makeSnippet() const;

  bool operator==(const SnippetDraft&) const = default;
};

// The snippet page's own model over the snippet library: the list and the
// folder names as last read, the folder filter, the selection and its
// draft, and create, save, delete and reorder. Every successful change reads
// both lists again and selects a snippet again.
//
// GUI thread only. The library is called on a worker; the outcome is applied
// on the GUI thread unless the model is gone by then. Operations may overlap;
// the last to finish decides the lists and the selection. Each asynchronous
// operation takes an optional `done`, run on the GUI thread once its outcome
// is applied (or dropped).
//
// Two choices keep the user's work: a saved edit keeps the snippet's place in
// its folder (a new snippet joins its folder's end), and a move counts places
// among the snippet's own folder, keeps its stored folder and leaves unsaved
// title, body and folder edits in the draft.
class PELLARY_UI_EXPORT SnippetManagementViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(pellary::ui::SnippetLibraryHandle* library READ libraryHandle WRITE setLibraryHandle NOTIFY libraryChanged)
  // [{id, title, folder, bodyLine, accessibilityLabel}] of the visible snippets.
  Q_PROPERTY(QVariantList visibleSnippets READ visibleSnippetRows NOTIFY visibleSnippetsChanged)
  Q_PROPERTY(QStringList folders READ folderNames NOTIFY foldersChanged)
  // Empty: all folders (a folder name is never empty).
  Q_PROPERTY(QString selectedFolder READ selectedFolderName WRITE setSelectedFolderName NOTIFY selectedFolderChanged)
  // Empty: none.
  Q_PROPERTY(QString selectedID READ selectedIDText NOTIFY selectedIDChanged)
  Q_PROPERTY(QString draftTitle READ draftTitle WRITE setDraftTitle NOTIFY draftChanged)
  Q_PROPERTY(QString draftFolder READ draftFolder WRITE setDraftFolder NOTIFY draftChanged)
  Q_PROPERTY(QString draftBody READ draftBody WRITE setDraftBody NOTIFY draftChanged)
  // Empty: none.
  Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
  Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
  Q_PROPERTY(bool isCreating READ isCreating NOTIFY isCreatingChanged)
  Q_PROPERTY(bool canDelete READ canDelete NOTIFY selectedIDChanged)
  // Whether the selected snippet has a place to move to among its folder's.
  Q_PROPERTY(bool canMoveUp READ canMoveUp NOTIFY moveAvailabilityChanged)
  Q_PROPERTY(bool canMoveDown READ canMoveDown NOTIFY moveAvailabilityChanged)
  Q_PROPERTY(bool hasEditableDraft READ hasEditableDraft NOTIFY editableDraftChanged)
  // The messages of the draft's issues, in the validator's order.
  Q_PROPERTY(QStringList validationIssues READ validationIssueMessages NOTIFY draftChanged)
  // The editor's message line: the last failure, else the draft's first
  // issue; empty when there is neither.
  Q_PROPERTY(QString message READ message NOTIFY messageChanged)
  // "Add snippet" for a new draft, "Save changes" for a stored one.
  Q_PROPERTY(QString saveButtonTitle READ saveButtonTitle NOTIFY draftChanged)
  Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
  // [{rawValue, token, help, accessibilityLabel}] in the placeholders' order.
  Q_PROPERTY(QVariantList placeholders READ placeholders CONSTANT)
  // The search shortcut as a person on this desktop reads it.
  Q_PROPERTY(QString searchShortcutName READ searchShortcutName CONSTANT)

 public:
  explicit SnippetManagementViewModel(QObject* parent = nullptr);
  explicit SnippetManagementViewModel(std::shared_ptr<StaticSnippetLibrary> library, QObject* parent = nullptr);

  SnippetLibraryHandle* libraryHandle() const { return libraryHandle_; }
  // Sets the library; loads nothing.
  void setLibraryHandle(SnippetLibraryHandle* handle);
  const std::shared_ptr<StaticSnippetLibrary>& library() const { return library_; }

  const std::vector<Snippet>& snippets() const { return snippets_; }
  const std::vector<std::string>& folders() const { return folders_; }
  const std::optional<std::string>& selectedFolder() const { return selectedFolder_; }
  void setSelectedFolder(std::optional<std::string> folder);
  const std::optional<Uuid>& selectedID() const { return selectedID_; }
  const SnippetDraft& draft() const { return draft_; }
  void setDraft(SnippetDraft draft);
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  bool isSaving() const { return isSaving_; }
  bool isCreating() const { return isCreating_; }

  std::vector<Snippet> visibleSnippets() const;
  std::vector<SnippetValidationIssue> validationIssues() const;
  bool canDelete() const { return selectedID_.has_value(); }
  // Whether moveSelection(offset) would move the selected snippet.
  bool canMove(int offset) const;
  bool canMoveUp() const { return canMove(-1); }
  bool canMoveDown() const { return canMove(1); }
  bool hasEditableDraft() const { return isCreating_ || selectedID_.has_value(); }

  // Reads both lists again, keeping the selection where it can.
  Q_INVOKABLE void load() { load({}); }
  void load(std::function<void()> done);
  Q_INVOKABLE void createSnippet();
  void select(const std::optional<Uuid>& id);
  // An empty or unreadable id selects none.
  Q_INVOKABLE void select(const QString& id);
  Q_INVOKABLE void save() { save({}); }
  void save(std::function<void()> done);
  Q_INVOKABLE void deleteSelection() { deleteSelection({}); }
  void deleteSelection(std::function<void()> done);
  Q_INVOKABLE void moveSelection(int offset) { moveSelection(offset, {}); }
  void moveSelection(int offset, std::function<void()> done);
  void append(SnippetPlaceholder placeholder);
  // An unknown raw value changes nothing.
  Q_INVOKABLE void append(const QString& placeholderRawValue);

  QVariantList visibleSnippetRows() const;
  QStringList folderNames() const;
  QString selectedFolderName() const;
  void setSelectedFolderName(const QString& folder);
  QString selectedIDText() const;
  QString draftTitle() const { return QString::fromStdString(draft_.title); }
  void setDraftTitle(const QString& title);
  QString draftFolder() const { return QString::fromStdString(draft_.folder); }
  void setDraftFolder(const QString& folder);
  QString draftBody() const { return QString::fromStdString(draft_.body); }
  void setDraftBody(const QString& body);
  QString errorMessageText() const;
  QStringList validationIssueMessages() const;
  QString message() const;
  QString saveButtonTitle() const;
  bool canSave() const;
  QVariantList placeholders() const;
  static QString searchShortcutName();

  // A list row's second line shows the body on one line: every line break
  // becomes one blank.
  static QString oneLine(const std::string& body);
  // "Title, Folder", or "Title, No folder".
  static QString accessibilityLabel(const Snippet& snippet);

 Q_SIGNALS:
  void libraryChanged();
  void visibleSnippetsChanged();
  void foldersChanged();
  void selectedFolderChanged();
  void selectedIDChanged();
  void draftChanged();
  void errorMessageChanged();
  void isSavingChanged();
  void isCreatingChanged();
  void editableDraftChanged();
  void messageChanged();
  void canSaveChanged();
  void moveAvailabilityChanged();

 private:
  struct Lists {
    std::vector<Snippet> snippets;
    std::vector<std::string> folders;
  };

  static Lists read(const StaticSnippetLibrary& library);
  // Where moveSelection(offset) puts the selected snippet; nothing when it stays.
  struct Move {
    Uuid id;
    std::optional<std::string> folder;
    std::int64_t target = 0;
  };
  std::optional<Move> plannedMove(int offset) const;
  // Takes the lists just read and selects the preferred snippet when it is
  // there, else the first visible, else the first of all, else none.
  void reload(Lists lists, const std::optional<Uuid>& preferred);
  void setSnippets(std::vector<Snippet> snippets);
  void setFolders(std::vector<std::string> folders);
  void setSelectedID(std::optional<Uuid> id);
  void setErrorMessage(std::optional<std::string> message);
  void setIsSaving(bool saving);
  void setIsCreating(bool creating);

  std::shared_ptr<StaticSnippetLibrary> library_;
  QPointer<SnippetLibraryHandle> libraryHandle_;
  std::vector<Snippet> snippets_;
  std::vector<std::string> folders_;
  std::optional<std::string> selectedFolder_;
  std::optional<Uuid> selectedID_;
  SnippetDraft draft_;
  std::optional<std::string> errorMessage_;
  bool isSaving_ = false;
  bool isCreating_ = false;
};

}  // namespace pellary::ui
