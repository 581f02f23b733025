/*
 * Serves the D-Bus calls that act on the history. A slot calls beginCall to take over the reply
 * and find the service, then passes its work to runAction, which queues it on searches_ or
 * actions_. The queued task calls PellaryIntentExecutor and answers through its own copy of the
 * BusReply, after the slot may have returned. When beginCall gives null the caller has been
 * answered already, so the slot must leave without replying again. Tasks capture what they need
 * instead of using this object, which may be gone when they run.
 */
#include "app/shell/automation/intents_bus.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <utility>

#include "app/shell/automation/pellary_intent_dependency_store.h"
#include "core/automation/intent_executor.h"

namespace pellary::app {
namespace {

// The same four bullets stand for each masked entry, so the answer does not show how long the
// hidden text is.
constexpr std::string_view maskedPreview = "\u2022\u2022\u2022\u2022";

}  // namespace

// The numbers come from entry.index, not from the position in the list. Entry 1 with the preview
// abc and a masked entry 2 give "1. abc", a line feed and "2. ••••", with no line feed at the end.
std::string searchTabrelResultText(const std::vector<IntegrationSearchEntry>& entries) {
  std::string text;
  for (const IntegrationSearchEntry& entry : entries) {
    if (&entry != &entries.front()) text += '\n';
    text += std::to_string(entry.index);
    text += ". ";
    text += entry.isMasked ? std::string(maskedPreview) : entry.preview;
  }
  return text;
}

IntentsBus::IntentsBus(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {
  // Missing dependencies are filled in before the runners are made, because both copy
  // runInBackground. They share that executor but have a queue each, so a search and another
  // action may run at the same time.
  if (!dependencies_.service) {
    dependencies_.service = [] { return PellaryIntentDependencyStore::shared().service(); };
  }
  if (!dependencies_.runInBackground) {
    dependencies_.runInBackground = [](std::function<void()> task) {
      QThreadPool::globalInstance()->start(std::move(task));
    };
  }
  searches_ = std::make_unique<SerialBackgroundRunner>(dependencies_.runInBackground, dependencies_.waitingCallLimit);
  actions_ = std::make_unique<SerialBackgroundRunner>(dependencies_.runInBackground, dependencies_.waitingCallLimit);
}

IntentsBus::~IntentsBus() {
  if (registeredOn_) registeredOn_->unregisterObject(QString::fromLatin1(intentsObjectPath));
}

// registeredOn_ is set on success alone, so the destructor does not unregister a path that another
// object holds. The failure text has no capital or full stop because ShellAutomation puts it at
// the end of a sentence.
bool IntentsBus::registerOn(QDBusConnection bus, std::string& failure) {
  if (!bus.isConnected()) {
    failure = "the session bus cannot be reached";
    return false;
  }
  if (!bus.registerObject(QString::fromLatin1(intentsObjectPath), this, QDBusConnection::ExportScriptableSlots)) {
    failure = "the object path is taken";
    return false;
  }
  registeredOn_ = std::make_unique<QDBusConnection>(bus);
  return true;
}

std::shared_ptr<PellaryIntegrationServicing> IntentsBus::beginCall(std::optional<BusReply>& reply) {
  // Without the delayed reply QtDBus would answer with the slot's return value as soon as the slot
  // returns. The connection and message are taken now because QDBusContext offers them only while
  // the call is being handled.
  setDelayedReply(true);
  reply.emplace(connection(), message());
  // The caller is checked before the service is looked up, so another user gets the same refusal
  // whether or not the runtime has started.
  if (!callerIsThisUser(connection(), message())) {
    reply->fail({accessDeniedErrorName, accessDeniedMessage});
    return nullptr;
  }
  std::shared_ptr<PellaryIntegrationServicing> service = dependencies_.service();
  if (!service) reply->fail(automationFailure(PellaryIntegrationError::Code::dependencyUnavailable));
  return service;
}

void IntentsBus::runAction(SerialBackgroundRunner& line, BusReply reply,
                           std::function<void(const BusReply&)> action) const {
  // The task holds copies of the reply and of both report callbacks, so it does not depend on this
  // object's lifetime.
  const bool queued = line.tryRun([reply, action = std::move(action), reportDamaged = dependencies_.reportDamagedEntry,
                                   reportStorage = dependencies_.reportStorageFailure] {
    try {
      action(reply);
    } catch (...) {
      const AutomationFailure failure = automationFailure(std::current_exception());
      // The exception is turned into a failure first and the results are compared, so the report
      // follows what the caller is told and not the exception's type.
      if (reportDamaged && failure == automationFailure(PellaryIntegrationError::Code::damagedEntryContent)) {
        reportDamaged();
      }
      if (reportStorage) {
        if (auto cause = storageFailureCause(std::current_exception())) reportStorage(*cause);
      }
      reply.fail(failure);
    }
  });
  // A refused task never runs, so the reply kept here is the one that must answer.
  if (!queued) reply.fail(tooManyWaitingFailure());
}

void IntentsBus::ClearTabrel() {
  std::optional<BusReply> reply;
  std::shared_ptr<PellaryIntegrationServicing> service = beginCall(reply);
  if (!service) return;
  if (!dependencies_.confirmClear) {
    reply->fail(cancelledFailure());
    return;
  }
  QPointer<IntentsBus> self(this);
  // The clear joins the actions line only after a yes, so an open question holds up no other
  // action. Its place in the line is therefore set by when the person answers, not by when the
  // call came.
  dependencies_.confirmClear([self, reply = *reply, service](bool clear) {
    if (!clear) {
      reply.fail(cancelledFailure());
      return;
    }
    if (!self) {
      reply.fail(failedFailure());
      return;
    }
    self->runAction(*self->actions_, reply, [service](const BusReply& done) {
      PellaryIntentExecutor(service).clearTabrel();
      done.succeed();
    });
  });
}

void IntentsBus::SaveCurrentClipboardAsSnippet(const QString& title) {
  std::optional<BusReply> reply;
  std::shared_ptr<PellaryIntegrationServicing> service = beginCall(reply);
  if (!service) return;
  // "" is no title; the executor also treats a blank one so.
  std::optional<std::string> given;
  if (!title.isEmpty()) given = title.toStdString();
  runAction(*actions_, *reply, [service, given](const BusReply& done) {
    PellaryIntentExecutor(service).saveCurrentClipboardAsSnippet(given);
    done.succeed();
  });
}

// The returned string is ignored because the reply is delayed; the text goes out through
// done.succeed. Were the query limit 100, a text of 201 UTF-16 units would hold at least 101 code
// points and be refused here.
QString IntentsBus::SearchTabrel(const QString& query) {
  std::optional<BusReply> reply;
  std::shared_ptr<PellaryIntegrationServicing> service = beginCall(reply);
  if (!service) return {};
  // A code point takes at most two UTF-16 units: past twice the limit the
  // text is refused before it is converted at all.
  if (static_cast<std::size_t>(query.size()) > 2 * LivePellaryIntegrationService::maximumQueryLength) {
    reply->fail(automationFailure(PellaryIntegrationError::Code::queryTooLong));
    return {};
  }
  runAction(*searches_, *reply, [service, query = query.toStdString()](const BusReply& done) {
    const std::vector<IntegrationSearchEntry> entries = PellaryIntentExecutor(service).searchTabrel(query);
    done.succeed(QString::fromStdString(searchTabrelResultText(entries)));
  });
  return {};
}

void IntentsBus::SetClipboardToEntry(int index) {
  std::optional<BusReply> reply;
  std::shared_ptr<PellaryIntegrationServicing> service = beginCall(reply);
  if (!service) return;
  runAction(*actions_, *reply, [service, index](const BusReply& done) {
    PellaryIntentExecutor(service).setClipboardToEntry(index);
    done.succeed();
  });
}

// The false returned here is not the answer; the caller gets the new state from done.succeed.
bool IntentsBus::ToggleIncognito() {
  std::optional<BusReply> reply;
  std::shared_ptr<PellaryIntegrationServicing> service = beginCall(reply);
  if (!service) return false;
  QPointer<IntentsBus> self(this);
  runAction(*actions_, *reply, [service, self, changed = dependencies_.incognitoChanged](const BusReply& done) {
    const bool incognito = PellaryIntentExecutor(service).toggleIncognito();
    // The notice is queued before the caller hears back, so a next toggle's
    // notice, which runs on another thread, cannot overtake it.
    if (changed) {
      // The call is posted to the application object because this one may be gone by now. The
      // pointer is checked on the GUI thread, just before it is used.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self, changed, incognito] {
            if (self) changed(incognito);
          },
          Qt::QueuedConnection);
    }
    done.succeed(incognito);
  });
  return false;
}

}  // namespace pellary::app
