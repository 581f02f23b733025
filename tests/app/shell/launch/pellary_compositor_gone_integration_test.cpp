// The program when the Wayland compositor whose clipboard it records goes
// away (inside scripts/with-desktop, with a headless sway and its Xwayland):
// with its windows on another X server, and with them on the compositor's
// Xwayland, it says that copies are no longer kept and stops with a failure
// status. Each case ends the desktop's compositor, so each runs in a desktop
// of its own (see extra.cmake).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcessEnvironment>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/gui_application_test.h"
#include "tests/support/pellary_program.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::PellaryProfile;
using pellary::testing::RunningPellary;

constexpr const char* goneNotice = "the Wayland compositor went away, so copies are no longer kept";

// The process that listens on WAYLAND_DISPLAY, as the socket tells it.
pid_t compositorProcess() {
  const char* socketPath = std::getenv("WAYLAND_DISPLAY");
  if (!socketPath || std::strlen(socketPath) >= sizeof(sockaddr_un::sun_path)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath);
  ucred peer{};
  socklen_t size = sizeof(peer);
  const bool known = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
  ::close(fd);
  return known ? peer.pid : -1;
}

class PellaryCompositorGoneIntegrationTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(pellary::testing::pellaryProgram())) << "build the pellary target first";
    ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "needs a compositor (scripts/with-desktop)";
    ASSERT_NE(std::getenv("PELLARY_XWAYLAND_DISPLAY"), nullptr) << "needs the compositor's Xwayland";
  }

  // Runs the program with its windows on `display` until it records through
  // the compositor, ends the compositor and checks how the program ends.
  void expectNoticeAndFailureWhenTheCompositorGoes(const char* display) {
    PellaryProfile profile;
    QProcessEnvironment environment = profile.environment();
    environment.insert("DISPLAY", display);
    RunningPellary program(profile, {}, environment);
    ASSERT_TRUE(program.waitUntilSays("Pellary is keeping the clipboard history.")) << program.errors();
    ASSERT_NE(program.errors().find("copies are recorded through the compositor's"), std::string::npos)
        << program.errors();
    const pid_t compositor = compositorProcess();
    ASSERT_GT(compositor, 0) << "no compositor answers on WAYLAND_DISPLAY";
    ASSERT_EQ(::kill(compositor, SIGKILL), 0);

    ASSERT_TRUE(program.finish(30s)) << "still running without its compositor: " << program.errors();
    const std::string& errors = program.errors();
    EXPECT_EQ(program.exitCode(), 1) << errors;
    EXPECT_NE(errors.find(goneNotice), std::string::npos) << errors;
    EXPECT_EQ(errors.find(goneNotice), errors.rfind(goneNotice)) << "said once: " << errors;
    EXPECT_NE(errors.find("Pellary stopped."), std::string::npos) << errors;
  }
};

TEST_F(PellaryCompositorGoneIntegrationTest, WithItsWindowsOnAnotherDisplayItSaysSoAndFails) {
  expectNoticeAndFailureWhenTheCompositorGoes(std::getenv("DISPLAY"));
}

TEST_F(PellaryCompositorGoneIntegrationTest, WithItsWindowsOnTheCompositorsXwaylandItSaysSoAndFails) {
  expectNoticeAndFailureWhenTheCompositorGoes(std::getenv("PELLARY_XWAYLAND_DISPLAY"));
}

}  // namespace
}  // namespace pellary::app
