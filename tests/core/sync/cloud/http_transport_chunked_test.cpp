// Answers of unsaid length (chunked, as the sync server sends its feeds)
// from a loopback server of the test's own: held whole under their limit,
// refused past it, and never held twice on the way.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "core/sync/cloud/http_transport.h"
#include "tests/support/process_memory.h"

namespace pellary {
namespace {

// A sanitizer's own memory (AddressSanitizer's quarantine, ThreadSanitizer's
// shadow of every byte written) says nothing of ours.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Answers one request with `size` bytes of 'a' in chunks of 64 KiB.
class ChunkedServer {
 public:
  explicit ChunkedServer(std::size_t size) {
    std::signal(SIGPIPE, SIG_IGN);  // the client may hang up mid-answer
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, size] { serve(size); });
  }
  ~ChunkedServer() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/tabrel/_changes"; }

 private:
  void serve(std::size_t size) {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    bool open = ::write(client, answer.data(), answer.size()) >= 0;
    const std::string chunk(64 * 1024, 'a');
    for (std::size_t sent = 0; open && sent < size;) {
      const std::size_t piece = std::min(chunk.size(), size - sent);
      char head[32];
      std::snprintf(head, sizeof head, "%zx\r\n", piece);
      answer = head + chunk.substr(0, piece) + "\r\n";
      open = ::write(client, answer.data(), answer.size()) >= 0;
      sent += piece;
    }
    if (open) open = ::write(client, "0\r\n\r\n", 5) >= 0;
    ::close(client);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

using testing::processMemory;

TEST(HttpTransportChunked, AnAnswerOfUnsaidLengthIsHeldWholeUnderItsLimitAndRefusedPastIt) {
  struct Case {
    std::size_t size;
    bool refused;
  };
  for (const Case& c : {Case{3u << 20, false}, Case{50'000'000, true}}) {
    SCOPED_TRACE(c.size);
    ChunkedServer server(c.size);
    // The peak is counted from here.
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::int64_t before = processMemory().residentKiB;
    CurlHttpTransport http;
    HttpRequest request;
    request.method = "GET";
    request.url = server.url();
    if (c.refused) {
      try {
        http.perform(request, CancellationToken());
        ADD_FAILURE() << "an answer past its limit was taken";
      } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.failure(), HttpFailure::responseTooLarge);
      }
      // Held once, as it came: about the limit, not the old block beside
      // each new one.
      const std::int64_t grownKiB = processMemory().peakKiB - before;
      if (!sanitized) {
        EXPECT_LT(grownKiB, static_cast<std::int64_t>(defaultMaximumResponseBytes / 1024 + 12 * 1024))
            << "the peak grew by " << grownKiB / 1024 << " MiB";
      }
    } else {
      const HttpResponse response = http.perform(request, CancellationToken());
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.body, std::string(c.size, 'a'));
    }
  }
}

}  // namespace
}  // namespace pellary
