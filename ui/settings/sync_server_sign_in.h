#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>

#include "core/sync/sync_server_login.h"
#include "ui/foundation/export.h"

namespace pellary::ui {

// Saves and reads the sync server's login in the Secret Service, on a worker
// (the Secret Service blocks). The password goes in and never comes back:
// reading gives the user name only.
class PELLARY_UI_EXPORT SyncServerSignIn : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The application creates the sign-in over its credential store.")

 public:
  // Without a factory: the Secret Service's item for each address.
  explicit SyncServerSignIn(CloudCredentialStoreFactory factory = {}, QObject* parent = nullptr);
  ~SyncServerSignIn() override;

  // Both callbacks run on the GUI thread, not after this object is gone.
  void save(const CloudServerURL& server, CloudCredentials credentials,
            std::function<void(std::exception_ptr error)> done);
  // The user name saved for the server; empty when none (or none readable).
  void readUserName(const CloudServerURL& server, std::function<void(QString user)> done);

 private:
  SyncServerLogin login_;
  // Last: destroyed first, waiting for the work in flight.
  QThreadPool pool_;
};

}  // namespace pellary::ui
