#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/sync/cloud/cloud_credentials.h"
#include "core/sync/cloud/cloud_server_url.h"
#include "ui/settings/sync_server_sign_in.h"

namespace pellary::ui::settings_test {

// Logins by server address in memory; fails every call while `locked`.
// Used from the sign-in's worker; the test reads it once that is done.
struct MemoryCredentials {
  std::map<std::string, CloudCredentials> items;
  bool locked = false;

  CloudCredentialStoreFactory factory() {
    return [this](const CloudServerURL& server) -> std::shared_ptr<CloudCredentialStoring> {
      return std::make_shared<Store>(this, server.text());
    };
  }

 private:
  class Store : public CloudCredentialStoring {
   public:
    Store(MemoryCredentials* owner, std::string server) : owner_(owner), server_(std::move(server)) {}
    std::optional<CloudCredentials> readCredentials() override {
      check();
      auto it = owner_->items.find(server_);
      return it == owner_->items.end() ? std::nullopt : std::optional(it->second);
    }
    void writeCredentials(const CloudCredentials& credentials) override {
      check();
      owner_->items[server_] = credentials;
    }
    void deleteCredentials() override {
      check();
      owner_->items.erase(server_);
    }

   private:
    void check() const {
      if (owner_->locked) throw std::runtime_error("Object does not exist at path /collection/login");
    }
    MemoryCredentials* owner_;
    std::string server_;
  };
};

}  // namespace pellary::ui::settings_test
