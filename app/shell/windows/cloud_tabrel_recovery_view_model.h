#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace pellary::app {

// What the cloud recovery window shows and does: the 24 words typed into a
// masked field (or none, when this computer's key already opens the server's
// tabrel), "Connect" that hands them to the restore, and "Later". It only
// collects the words and reports the outcome; the restore decides whether
// they are right. GUI thread only.
class CloudTabrelRecoveryViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool keyIsAvailable READ keyIsAvailable CONSTANT)
  Q_PROPERTY(QString phrase READ phrase WRITE setPhrase NOTIFY phraseChanged)
  Q_PROPERTY(bool isRestoring READ isRestoring NOTIFY isRestoringChanged)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
  Q_PROPERTY(bool connectEnabled READ connectEnabled NOTIFY connectEnabledChanged)
  Q_PROPERTY(bool laterEnabled READ laterEnabled NOTIFY isRestoringChanged)

 public:
  static constexpr int wordCount = 24;
  static constexpr const char* wordCountMessage = "Enter all 24 words from your other computer.";
  static constexpr const char* failureMessage =
      "Could not connect. Check the 24 words and your internet connection, then try again.";

  // Ends with a null error once the tabrel is connected; called back on the
  // GUI thread. Its error is never shown.
  using Completion = std::function<void(std::exception_ptr)>;
  using Restore = std::function<void(std::vector<std::string> words, Completion done)>;

  CloudTabrelRecoveryViewModel(bool keyIsAvailable, Restore restore, QObject* parent = nullptr);

  // Lower-cased and split at whitespace (spaces, tabs, line breaks), empty
  // pieces dropped.
  static std::vector<std::string> words(const QString& phrase);

  bool keyIsAvailable() const { return keyIsAvailable_; }
  const QString& phrase() const { return phrase_; }
  void setPhrase(const QString& phrase);
  bool isRestoring() const { return isRestoring_; }
  // Empty when there is none.
  const QString& errorMessage() const { return errorMessage_; }
  bool connectEnabled() const;
  bool laterEnabled() const { return !isRestoring_; }

  // "Connect": checks the count (unless the key is available), then restores.
  Q_INVOKABLE void connectTabrel();
  // "Later": forgets the words and closes.
  Q_INVOKABLE void later();
  // The window went away: the typed words go too.
  Q_INVOKABLE void viewDisappeared();

 Q_SIGNALS:
  void phraseChanged();
  void isRestoringChanged();
  void errorMessageChanged();
  void connectEnabledChanged();
  // The window should close.
  void closeRequested();

 private:
  void setRestoring(bool restoring);
  void setErrorMessage(const QString& message);
  void restoreFinished(std::exception_ptr error);

  const bool keyIsAvailable_;
  const Restore restore_;
  QString phrase_;
  bool isRestoring_ = false;
  QString errorMessage_;
};

}  // namespace pellary::app
