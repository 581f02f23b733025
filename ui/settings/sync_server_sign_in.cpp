/*
 * Runs the blocking keyring calls on a one-thread pool and brings each outcome back through the
 * event loop. Each job works on its own copies of the login, the address and the callback, so the
 * worker reads no member of the object. The outcome is posted to the application object, and the
 * callback runs there only if the sign-in still exists.
 */
#include "ui/settings/sync_server_sign_in.h"

#include <QCoreApplication>
#include <QPointer>
#include <stdexcept>
#include <utility>

namespace pellary::ui {

SyncServerSignIn::SyncServerSignIn(CloudCredentialStoreFactory factory, QObject* parent)
    : QObject(parent), login_(std::move(factory)) {
  // One thread keeps jobs in the order they were started: a read requested after a save runs once
  // that save has ended.
  pool_.setMaxThreadCount(1);
}

SyncServerSignIn::~SyncServerSignIn() {
  pool_.waitForDone();
}

void SyncServerSignIn::save(const CloudServerURL& server, CloudCredentials credentials,
                            std::function<void(std::exception_ptr error)> done) {
  pool_.start([login = login_, server, credentials = std::move(credentials), done = std::move(done),
               self = QPointer(this)]() mutable {
    std::exception_ptr error;
    try {
      login.save(server, credentials);
    } catch (...) {
      // The keyring's own text may name the item; say what to do instead.
      error = std::make_exception_ptr(std::runtime_error(
          tr("The sign-in could not be saved: no unlocked desktop keyring (Secret Service) was found. Start "
             "your keyring, for example gnome-keyring, unlock it and save again.")
              .toStdString()));
    }
    // Reached after success and failure alike, because the catch above lets nothing escape.
    credentials.password.assign(credentials.password.size(), '\0');
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, error, done = std::move(done)] {
          // Checked on delivery, as the object may go between posting and running.
          if (self) done(error);
        },
        Qt::QueuedConnection);
  });
}

void SyncServerSignIn::readUserName(const CloudServerURL& server, std::function<void(QString user)> done) {
  pool_.start([login = login_, server, done = std::move(done), self = QPointer(this)]() mutable {
    QString user;
    try {
      if (std::optional<std::string> saved = login.userName(server)) user = QString::fromStdString(*saved);
    } catch (...) {
      // Nothing readable: the field stays empty and saving tells what is wrong.
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, user, done = std::move(done)] {
          if (self) done(user);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace pellary::ui
