// The HTTP library is mapped by the first request, not by the program's
// start or by making a transport: one process of its own, so that no other
// test has made a request before.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/sync/cloud/http_transport.h"

namespace pellary {
namespace {

bool mapsTheHttpLibrary() {
  std::ifstream maps("/proc/self/maps");
  const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  return text.find("/libcurl") != std::string::npos;
}

// A loopback port that refuses connections: bound, never listening.
class RefusingPort {
 public:
  RefusingPort() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~RefusingPort() { ::close(socket_); }
  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

TEST(HttpLibraryLoading, TheLibraryIsMappedByTheFirstRequestAndAnswersIt) {
  ASSERT_FALSE(mapsTheHttpLibrary()) << "the HTTP library is mapped before any request";
  CurlHttpTransport http;
  EXPECT_FALSE(mapsTheHttpLibrary()) << "making a transport mapped the HTTP library";

  RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  HttpRequest request;
  request.method = "GET";
  request.url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/tabrel";
  try {
    http.perform(request, CancellationToken());
    ADD_FAILURE() << "a refused connection was answered";
  } catch (const HttpTransportError& error) {
    EXPECT_EQ(error.failure(), HttpFailure::connectionRefused) << error.what();
  }
  EXPECT_TRUE(mapsTheHttpLibrary());
}

}  // namespace
}  // namespace pellary
