/*
 * Connects requests from outside the process to the search panel, the history and the desktop. The
 * two bus objects and the URL intake call back into ShellAutomation, which makes its helpers on
 * first use and passes work to the integration service. runtimeStarted supplies that service;
 * before it, URL commands wait and saving a selection is refused. Callbacks hold a QPointer to
 * this object because they may be called after it is gone, and stopped_ turns away the requests
 * that check it.
 */
#include "app/shell/automation/shell_automation.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QPointer>
#include <QThreadPool>
#include <ostream>
#include <utility>

#include "app/shell/automation/application_bus.h"
#include "app/shell/automation/desktop_notifier.h"
#include "app/shell/automation/intents_bus.h"
#include "app/shell/automation/primary_selection_reader.h"
#include "app/shell/automation/selection_services_provider.h"
#include "app/shell/automation/url_command_intake.h"

namespace pellary::app {

ShellAutomation::ShellAutomation(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {}

// Defined here because the unique_ptr members need the complete ApplicationBus and IntentsBus
// types to delete them.
ShellAutomation::~ShellAutomation() = default;

PellaryURLCommandIntake& ShellAutomation::urlIntake() {
  if (!urlIntake_) {
    QPointer<ShellAutomation> self(this);
    PellaryURLCommandIntake::Handlers handlers;
    handlers.showSearch = [self](const std::string& query) {
      if (!self || self->stopped_ || !self->dependencies_.showSearch) return;
      self->dependencies_.showSearch(query);
    };
    // announceIncognitoChange belongs to the GUI thread, so the call is posted there whichever
    // thread the toggle ran on. The pointer is checked when the posted call runs.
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

// After stop the URLs are refused without making an intake. Before the runtime integrationService_
// is null, which is what the intake is given with the URLs.
void ShellAutomation::handle(const std::vector<std::string>& urls,
                             std::function<void(std::optional<AutomationFailure>)> done) {
  if (stopped_) {
    if (done) done(failedFailure());
    return;
  }
  urlIntake().handle(urls, integrationService_, std::move(done));
}

const std::deque<std::string>& ShellAutomation::pendingCommandURLs() const {
  // The result is a reference, so an empty list that lasts is needed while there is no intake.
  static const std::deque<std::string> none;
  return urlIntake_ ? urlIntake_->pending() : none;
}

// The provider is made before the waiting URL commands are drained. A null service makes no new
// provider, so without an earlier one saveSelection goes on answering dependencyUnavailable.
void ShellAutomation::runtimeStarted(std::shared_ptr<PellaryIntegrationServicing> service) {
  integrationService_ = std::move(service);
  if (integrationService_) {
    servicesProvider_ = std::make_shared<const SelectionServicesProvider>(ServicesCommandRouter(integrationService_));
  }
  if (urlIntake_) urlIntake_->drain(integrationService_);
}

void ShellAutomation::saveSelection(std::function<void(std::optional<AutomationFailure>)> done) {
  if (stopped_ || !servicesProvider_) {
    done(automationFailure(PellaryIntegrationError::Code::dependencyUnavailable));
    return;
  }
  // The callback shares ownership of the provider and does not use this object, so a selection
  // that arrives late can still be saved and answered. The save itself goes to the thread pool,
  // which keeps it off the GUI thread.
  auto keep = [provider = servicesProvider_, done = std::move(done)](const PasteboardContents& selection) {
    provider->saveInPellary(
        selection, [](std::function<void()> task) { QThreadPool::globalInstance()->start(std::move(task)); }, done);
  };
  if (dependencies_.readSelection) {
    dependencies_.readSelection(std::move(keep));
    return;
  }
  // The reader is a child of this object, which deletes it, and is kept so that later reads use
  // the same one.
  if (!selectionReader_) selectionReader_ = new PrimarySelectionReader(this);
  selectionReader_->read(std::move(keep));
}

// After stop the answer is no, given at once, so the history is not cleared without a person
// having agreed.
void ShellAutomation::askToClearTabrel(std::function<void(bool clear)> answer) {
  if (stopped_) {
    answer(false);
    return;
  }
  if (!clearTabrelQuestion_) clearTabrelQuestion_ = new ClearTabrelQuestion(dependencies_.makeQuestionWindow, this);
  clearTabrelQuestion_->ask(std::move(answer));
}

void ShellAutomation::announceIncognitoChange(bool incognito) {
  if (stopped_) return;
  const std::string text = incognito ? incognitoOnNotice : incognitoOffNotice;
  if (dependencies_.notify) {
    dependencies_.notify(text);
    return;
  }
  // The one notifier is kept between notices because it holds the number of the last notice shown,
  // which the next one replaces.
  if (!notifier_) notifier_ = new DesktopNotifier(QDBusConnection::sessionBus(), this);
  notifier_->notify(QString::fromStdString(text));
}

// The two objects are registered independently: when the first fails, a line is written and the
// second is still tried. Both are kept even when registration fails.
void ShellAutomation::registerOnSessionBus(std::ostream& problems) {
  QPointer<ShellAutomation> self(this);
  ApplicationBus::Handlers application;
  application.showMenu = [self] {
    if (self && self->dependencies_.showMenu) self->dependencies_.showMenu();
  };
  application.openURLs = [self, diagnostics = dependencies_.diagnostics](
                             const std::vector<std::string>& urls,
                             std::function<void(std::optional<AutomationFailure>)> done) {
    if (!self) {
      done(failedFailure());
      return;
    }
    // The wrapper looks at the failure before passing it on, so a damaged entry reaches the
    // diagnostics as well as the caller. It holds its own share of the diagnostics because it may
    // run on another thread, after this object is gone.
    self->handle(urls, [diagnostics, done = std::move(done)](std::optional<AutomationFailure> failure) {
      if (diagnostics && failure &&
          failure->name == automationFailure(PellaryIntegrationError::Code::damagedEntryContent).name) {
        diagnostics->report(
            "history", "damaged entry",
            "an entry's stored content is damaged, so it was not put on the clipboard; delete the entry");
      }
      done(std::move(failure));
    });
  };
  application.saveSelection = [self](std::function<void(std::optional<AutomationFailure>)> done) {
    if (!self) {
      done(failedFailure());
      return;
    }
    self->saveSelection(std::move(done));
  };
  application.toggleSearch = [self] {
    if (self && self->dependencies_.toggleSearch) self->dependencies_.toggleSearch();
  };
  application.showSettings = [self] {
    if (self && self->dependencies_.showSettings) self->dependencies_.showSettings();
  };
  applicationBus_ = std::make_unique<ApplicationBus>(std::move(application));
  std::string failure;
  if (!applicationBus_->registerOnSessionBus(failure)) {
    problems << "Pellary: \"pellary show-menu\" and \"pellary toggle-search\" will not reach this instance: " << failure
             << ".\n";
  }

  // No service function is set, so IntentsBus asks PellaryIntentDependencyStore and not
  // integrationService_. Giving runtimeStarted a service does not by itself make these actions
  // available.
  IntentsBus::Dependencies intents;
  intents.confirmClear = [self](std::function<void(bool)> answer) {
    // Without this object nobody can be asked, so the answer is no and the caller hears that the
    // clear was cancelled.
    if (!self) {
      answer(false);
      return;
    }
    self->askToClearTabrel(std::move(answer));
  };
  // No posting is needed here, unlike in urlIntake, because IntentsBus already makes this call on
  // the GUI thread.
  intents.incognitoChanged = [self](bool incognito) {
    if (self) self->announceIncognitoChange(incognito);
  };
  intents.reportDamagedEntry = [diagnostics = dependencies_.diagnostics] {
    diagnostics->report("history", "damaged entry",
                        "an entry's stored content is damaged, so it was not put on the clipboard; delete the entry");
  };
  // Called from the thread that ran the action, so it captures the diagnostics alone and leaves
  // this object out.
  intents.reportStorageFailure = [diagnostics = dependencies_.diagnostics](const std::string& cause) {
    diagnostics->report("storage", "save failed", "a save another program asked for failed: " + cause);
  };
  intentsBus_ = std::make_unique<IntentsBus>(std::move(intents));
  // The string is used for both registrations, so the first one's reason is removed before the
  // second.
  failure.clear();
  if (!intentsBus_->registerOn(QDBusConnection::sessionBus(), failure)) {
    problems << "Pellary: other programs cannot reach this instance's actions: " << failure << ".\n";
  }
}

}  // namespace pellary::app
