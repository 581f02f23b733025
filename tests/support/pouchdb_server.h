#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/foundation/mutex.h"
#include "core/foundation/uuid.h"
#include "core/sync/cloud/cloud_credentials.h"
#include "core/sync/cloud/http_transport.h"
#include "tests/support/outside_programs.h"
#include "tests/support/temporary_directory.h"

#ifndef PELLARY_SOURCE_DIR
#error "PELLARY_SOURCE_DIR must name the source tree (the server is installed below it)"
#endif

namespace pellary::testing {

// A free TCP port on the loopback interface, as the system hands it out.
inline int freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  int port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// The CouchDB-protocol server of one test program: `pouchdb-server
// --in-memory` from the project's .cache (scripts/install-deps puts it
// there), started on first use in a fresh folder (it keeps its config.json
// there), ended by its pid when the program ends. Only a server admin may
// create databases on it, so it gets one with a fresh password, and clients
// log in as that admin. Each test takes a database name of its own.
class PouchdbServer {
 public:
  static PouchdbServer& shared() {
    static PouchdbServer server(Storage::inMemory);
    return server;
  }
  // A second server that keeps its databases in files (leveldb) below its
  // folder, as a real server does; for benchmarks that time the disk too.
  static PouchdbServer& onDisk() {
    static PouchdbServer server(Storage::onDisk);
    return server;
  }

  static std::filesystem::path program() {
    return std::filesystem::path(PELLARY_SOURCE_DIR) / ".cache/pouchdb-server/node_modules/.bin/pouchdb-server";
  }

  const std::string& url() const { return url_; }
  int port() const { return port_; }
  CloudCredentials admin() const { return {"pellary-admin", password_}; }
  pid_t pid() const { return pid_; }

  // "t<n>-<pid>": unique in this program and beside other programs' names.
  std::string freshDatabaseName() { return "t" + std::to_string(++databases_) + "-" + std::to_string(::getpid()); }

  // A request as the admin (or with no login); for setting up and looking.
  HttpResponse request(const std::string& method, const std::string& path, const std::string& body = {},
                       bool asAdmin = true) {
    HttpRequest r{method, url_ + "/" + path, body, "application/json", std::nullopt};
    if (asAdmin) r.auth = HttpBasicAuth{admin().user, admin().password};
    return http_.perform(r, CancellationToken());
  }

  ~PouchdbServer() { stop(); }
  PouchdbServer(const PouchdbServer&) = delete;
  PouchdbServer& operator=(const PouchdbServer&) = delete;

 private:
  enum class Storage { inMemory, onDisk };

  explicit PouchdbServer(Storage storage)
      : storage_(storage), folder_("pellary-pouchdb"), password_(Uuid::random().lowercased()) {
    if (!std::filesystem::exists(program())) {
      throw std::runtime_error("pouchdb-server is not installed at " + program().string() +
                               ": run scripts/install-deps");
    }
    outsideProgram("node");  // the server is a Node.js script: a missing node names its package
    for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
      port_ = freeLoopbackPort();
      url_ = "http://127.0.0.1:" + std::to_string(port_);
      start();
      if (!waitUntilAnswering()) stop();
    }
    if (pid_ <= 0) throw std::runtime_error("pouchdb-server did not start; see its log in " + folder_.path().string());
    HttpResponse made = request("PUT", "_config/admins/" + admin().user, "\"" + password_ + "\"", false);
    if (made.status != 200) throw std::runtime_error("pouchdb-server refused to make an admin");
  }

  void start() {
    std::string programPath = program().string();
    std::string portText = std::to_string(port_);
    std::string folder = folder_.path().string();
    std::string log = (folder_.path() / "server.out").string();
    std::string databases = (folder_.path() / "databases").string();
    const bool inMemory = storage_ == Storage::inMemory;
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // The server goes with the test program, however that ends.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(1);
      if (::chdir(folder.c_str()) != 0) ::_exit(1);
      int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      if (inMemory) {
        ::execl(programPath.c_str(), programPath.c_str(), "--in-memory", "--host", "127.0.0.1", "--port",
                portText.c_str(), static_cast<char*>(nullptr));
      } else {
        ::execl(programPath.c_str(), programPath.c_str(), "--dir", databases.c_str(), "--host", "127.0.0.1", "--port",
                portText.c_str(), static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
  }

  bool waitUntilAnswering() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      try {
        if (request("GET", "", {}, false).status == 200) return true;
      } catch (const HttpTransportError&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  Storage storage_;
  TemporaryDirectory folder_;
  std::string password_;
  CurlHttpTransport http_{CurlHttpTransportOptions{std::chrono::milliseconds(2000), std::chrono::seconds(10)}};
  int port_ = 0;
  std::string url_;
  pid_t pid_ = -1;
  std::atomic<int> databases_{0};
};

// A login kept in memory, for tests that are not about the Secret Service.
class InMemoryCloudCredentials final : public CloudCredentialStoring {
 public:
  explicit InMemoryCloudCredentials(std::optional<CloudCredentials> credentials = std::nullopt)
      : credentials_(std::move(credentials)) {}
  std::optional<CloudCredentials> readCredentials() override {
    MutexLock lock(mutex_);
    return credentials_;
  }
  void writeCredentials(const CloudCredentials& credentials) override {
    MutexLock lock(mutex_);
    credentials_ = credentials;
  }
  void deleteCredentials() override {
    MutexLock lock(mutex_);
    credentials_.reset();
  }

 private:
  Mutex mutex_;
  std::optional<CloudCredentials> credentials_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary::testing
