/*
 * Takes a typed phrase through one restore attempt at a time and tells the view what to enable.
 * connectTabrel() splits and checks the phrase, marks the attempt as running and hands the words
 * to the restore callback; its completion ends in restoreFinished(), which either reports an error
 * and keeps the phrase or clears it and asks for the window to close.
 */
#include "app/shell/windows/cloud_tabrel_recovery_view_model.h"

#include <QPointer>
#include <QRegularExpression>
#include <stdexcept>
#include <utility>

namespace pellary::app {

CloudTabrelRecoveryViewModel::CloudTabrelRecoveryViewModel(bool keyIsAvailable, Restore restore, QObject* parent)
    : QObject(parent), keyIsAvailable_(keyIsAvailable), restore_(std::move(restore)) {}

std::vector<std::string> CloudTabrelRecoveryViewModel::words(const QString& phrase) {
  static const QRegularExpression whitespace(QStringLiteral("\\s+"));
  std::vector<std::string> result;
  for (const QString& word : phrase.toLower().split(whitespace, Qt::SkipEmptyParts)) {
    result.push_back(word.toStdString());
  }
  return result;
}

void CloudTabrelRecoveryViewModel::setPhrase(const QString& phrase) {
  if (phrase_ == phrase) return;
  // Compared before and after the change, so typing a second letter does not signal again; with
  // the key available the phrase makes no difference.
  const bool couldConnect = connectEnabled();
  phrase_ = phrase;
  Q_EMIT phraseChanged();
  if (couldConnect != connectEnabled()) Q_EMIT connectEnabledChanged();
}

bool CloudTabrelRecoveryViewModel::connectEnabled() const {
  if (isRestoring_) return false;
  return keyIsAvailable_ || !phrase_.isEmpty();
}

void CloudTabrelRecoveryViewModel::setRestoring(bool restoring) {
  if (isRestoring_ == restoring) return;
  isRestoring_ = restoring;
  Q_EMIT isRestoringChanged();
  Q_EMIT connectEnabledChanged();
}

void CloudTabrelRecoveryViewModel::setErrorMessage(const QString& message) {
  if (errorMessage_ == message) return;
  errorMessage_ = message;
  Q_EMIT errorMessageChanged();
}

void CloudTabrelRecoveryViewModel::connectTabrel() {
  if (!connectEnabled()) return;
  std::vector<std::string> list = words(phrase_);
  // With the key available the words go to the restore unchecked, even an empty list.
  if (!keyIsAvailable_ && list.size() != static_cast<std::size_t>(wordCount)) {
    setErrorMessage(tr(wordCountMessage));
    return;
  }
  // Set before the restore is called, because that may finish at once, and a second Connect must
  // be refused meanwhile.
  setRestoring(true);
  setErrorMessage({});
  if (!restore_) {
    restoreFinished(std::make_exception_ptr(std::logic_error("no restore")));
    return;
  }
  // The model may be destroyed before the restore completes; a late completion then does nothing.
  QPointer<CloudTabrelRecoveryViewModel> self(this);
  restore_(std::move(list), [self](std::exception_ptr error) {
    if (self) self->restoreFinished(error);
  });
}

void CloudTabrelRecoveryViewModel::restoreFinished(std::exception_ptr error) {
  if (error) {
    // Whatever went wrong, the same words are there for another try.
    setErrorMessage(tr(failureMessage));
    setRestoring(false);
    return;
  }
  setPhrase({});
  // Sent while still restoring, so the buttons are not enabled again before directly connected
  // listeners have closed the window.
  Q_EMIT closeRequested();
  setRestoring(false);
}

void CloudTabrelRecoveryViewModel::later() {
  if (isRestoring_) return;
  setPhrase({});
  Q_EMIT closeRequested();
}

void CloudTabrelRecoveryViewModel::viewDisappeared() {
  // Allowed during a restore too: that one works on its own list of words.
  setPhrase({});
}

}  // namespace pellary::app
