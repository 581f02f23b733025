// The delegate's automation front ends: pellary:// URLs, save-selection, the
// question before another program clears the history, and the notice of an
// incognito change made from outside.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QThreadPool>
#include <utility>

#include "app/shell/clear_tabrel_question.h"
#include "app/shell/desktop_notifier.h"
#include "app/shell/pellary_app_delegate.h"
#include "app/shell/primary_selection_reader.h"
#include "app/shell/selection_services_provider.h"
#include "app/shell/url_command_intake.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary::app {

// Created on first use and then kept. The handlers hold a QPointer instead of this, because the
// shared intake could outlive the delegate.
PellaryURLCommandIntake& PellaryAppDelegate::urlIntake() {
  if (!urlIntake_) {
    QPointer<PellaryAppDelegate> self(this);
    PellaryURLCommandIntake::Handlers handlers;
    // The query is set before the panel is shown, so the panel opens with it already in place.
    handlers.showSearch = [self](const std::string& query) {
      if (!self || self->terminated_ || !self->panelController_ || !self->searchModel_) return;
      self->searchModel_->setQuery(QString::fromStdString(query));
      self->panelController_->show();
    };
    // The notice is queued to the application object's thread, so this handler returns without
    // showing anything itself. The delegate is checked when the queued call runs, as it may be
    // gone by then.
    handlers.incognitoToggled = [self](bool incognito) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self, incognito] {
            if (self) self->announceIncognitoChange(incognito);
          },
          Qt::QueuedConnection);
    };
    urlIntake_ = std::make_shared<PellaryURLCommandIntake>(std::move(handlers));
  }
  return *urlIntake_;
}

void PellaryAppDelegate::handle(const std::vector<std::string>& urls) {
  if (terminated_) return;
  urlIntake().handle(urls, integrationService_);
}

// Reading the queue does not create the intake; the static empty deque gives the returned
// reference something lasting to refer to.
const std::deque<std::string>& PellaryAppDelegate::pendingCommandURLs() const {
  static const std::deque<std::string> none;
  return urlIntake_ ? urlIntake_->pending() : none;
}

void PellaryAppDelegate::processPendingCommandURLs() {
  if (urlIntake_) urlIntake_->drain(integrationService_);
}

// Without an integration service no provider is made, and saveSelection then answers
// dependencyUnavailable.
void PellaryAppDelegate::installServicesProvider() {
  if (!integrationService_) return;
  servicesProvider_ = std::make_shared<const SelectionServicesProvider>(ServicesCommandRouter(integrationService_));
}

void PellaryAppDelegate::saveSelection(std::function<void(std::optional<AutomationFailure>)> done) {
  if (terminated_ || !servicesProvider_) {
    done(automationFailure(PellaryIntegrationError::Code::dependencyUnavailable));
    return;
  }
  // The callback shares ownership of the provider, because the selection may arrive after this
  // method has returned. The save is given a way to start its work on the global thread pool, so
  // done must not rely on being called on the GUI thread.
  auto keep = [provider = servicesProvider_, done = std::move(done)](const PasteboardContents& selection) {
    provider->saveInPellary(
        selection, [](std::function<void()> task) { QThreadPool::globalInstance()->start(std::move(task)); }, done);
  };
  // A reader supplied through the dependencies takes the place of the primary selection, and no
  // PrimarySelectionReader is then created.
  if (dependencies_.readSelection) {
    dependencies_.readSelection(std::move(keep));
    return;
  }
  if (!selectionReader_) selectionReader_ = new PrimarySelectionReader(this);
  selectionReader_->read(std::move(keep));
}

void PellaryAppDelegate::askToClearTabrel(std::function<void(bool clear)> answer) {
  // While terminating, the answer is an immediate no, so the history is not cleared without a
  // question.
  if (terminated_) {
    answer(false);
    return;
  }
  if (!clearTabrelQuestion_) {
    ClearTabrelQuestion::MakeWindow makeQuestionWindow;
    // When windows are not to be shown, the question gets an empty factory.
    if (dependencies_.showsWindows) makeQuestionWindow = [this] { return makeWindow("ClearTabrelQuestionWindow.qml"); };
    clearTabrelQuestion_ = new ClearTabrelQuestion(std::move(makeQuestionWindow), this);
  }
  clearTabrelQuestion_->ask(std::move(answer));
}

void PellaryAppDelegate::announceIncognitoChange(bool incognito) {
  if (terminated_) return;
  const std::string text = incognito ? incognitoOnNotice : incognitoOffNotice;
  // A supplied notify function replaces the desktop notifier, so the session bus is not touched in
  // that case.
  if (dependencies_.notify) {
    dependencies_.notify(text);
    return;
  }
  if (!notifier_) notifier_ = new DesktopNotifier(QDBusConnection::sessionBus(), this);
  notifier_->notify(QString::fromStdString(text));
}

}  // namespace pellary::app
