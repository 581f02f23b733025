// The pellary program in each kind of session (inside scripts/with-desktop,
// with a headless sway beside the X server): where the compositor offers
// data control, copies made with wl-copy are recorded and `pellary set` puts
// them back for wl-paste, type by type; where it offers none (a bare display
// standing in for GNOME's), the program records through X11 and says so once;
// with neither it stops with the message it always gave.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/gui_application_test.h"
#include "tests/support/outside_programs.h"
#include "tests/support/pellary_program.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::PellaryProfile;
using pellary::testing::RunningPellary;
using pellary::testing::runTool;
using pellary::testing::ToolResult;
using pellary::testing::qt::waitFor;

constexpr const char* keeping = "Pellary is keeping the clipboard history.";

ToolResult pellary(const PellaryProfile& profile, const QStringList& arguments) {
  return runTool(QString::fromStdString(pellary::testing::pellaryProgram().string()), arguments, {},
                 profile.environment());
}

bool searchFinds(const PellaryProfile& profile, const std::string& query, const std::string& line) {
  return waitFor([&] { return pellary(profile, {"search", QString::fromStdString(query)}).output == line; }, 5s);
}

// Holds the clipboard with several types, as an application's copy does.
class WaylandOffer {
 public:
  explicit WaylandOffer(const QStringList& arguments) {
    process_.start(PELLARY_WAYLAND_OFFER, arguments);
    EXPECT_TRUE(process_.waitForReadyRead(5'000)) << "the helper did not take the clipboard";
  }
  ~WaylandOffer() {
    process_.kill();
    process_.waitForFinished(2'000);
  }

 private:
  QProcess process_;
};

// A display with a seat and no data control, under a name of its own.
class BareCompositor {
 public:
  BareCompositor() {
    process_.start(PELLARY_BARE_COMPOSITOR, {QString::fromStdString(name)});
    EXPECT_TRUE(process_.waitForReadyRead(5'000)) << "the bare compositor did not start";
  }
  ~BareCompositor() {
    process_.kill();
    process_.waitForFinished(2'000);
  }
  const std::string name = "pellary-bare-" + std::to_string(::getpid());

 private:
  QProcess process_;
};

class WaylandSessionIntegrationTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(pellary::testing::pellaryProgram())) << "build the pellary target first";
    ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "needs a compositor (scripts/with-desktop)";
  }
};

TEST_F(WaylandSessionIntegrationTest, WithDataControlCopiesAreRecordedAndPutBackTypeByType) {
  PellaryProfile profile;
  RunningPellary running(profile);
  ASSERT_TRUE(running.waitUntilSays(keeping)) << running.errors();
  EXPECT_TRUE(running.says("copies are recorded through the compositor's zwlr_data_control_manager_v1"))
      << running.errors();
  EXPECT_FALSE(running.says("this is not an X11 session")) << running.errors();

  {
    WaylandOffer offer(
        {"text/plain;charset=utf-8", "an offer of two types", "text/html", "<b>an offer</b> of two types"});
    ASSERT_TRUE(searchFinds(profile, "offer", "1. an offer of two types\n"));
  }
  ToolResult copied = runTool("wl-copy", {"a plain copy"});
  ASSERT_EQ(copied.exitCode, 0) << copied.errors;
  ASSERT_TRUE(searchFinds(profile, "plain", "1. a plain copy\n"));

  // The older entry back on the clipboard, every type of it byte for byte.
  ToolResult set = pellary(profile, {"set", "2"});
  ASSERT_EQ(set.exitCode, 0) << set.errors;
  struct Paste {
    const char* type;
    std::string bytes;
  };
  const Paste pastes[] = {
      {"text/plain;charset=utf-8", "an offer of two types"},
      {"text/plain", "an offer of two types"},
      {"text/html", "<b>an offer</b> of two types"},
  };
  for (const Paste& row : pastes) {
    SCOPED_TRACE(row.type);
    EXPECT_TRUE(waitFor(
        [&] {
          return runTool("wl-paste", {"--no-newline", "--type", row.type}).output == row.bytes;
        },
        5s));
  }
  // The write is ours: it is not recorded again (still two entries).
  EXPECT_EQ(pellary(profile, {"search", ""}).output, "1. a plain copy\n2. an offer of two types\n");
  EXPECT_TRUE(running.quit()) << running.errors();
}

TEST_F(WaylandSessionIntegrationTest, EachKindOfSessionGetsItsPathAndSaysSoOnce) {
  BareCompositor bare;
  struct Case {
    const char* name;
    std::function<void(QProcessEnvironment&)> session;
    // Said once on standard error.
    std::string says;
    // Recording works: a copy through the path chosen, found afterwards.
    std::function<void()> copy;
  };
  const Case cases[] = {
      {"a compositor with data control", [](QProcessEnvironment&) {},
       "copies are recorded through the compositor's zwlr_data_control_manager_v1",
       [] { runTool("wl-copy", {"a copy through the path"}); }},
      {"a compositor without data control, through Xwayland",
       [&](QProcessEnvironment& environment) {
         environment.insert("WAYLAND_DISPLAY", QString::fromStdString(bare.name));
       },
       "copies are recorded through Xwayland",
       [] {
         runTool("xclip", {"-selection", "clipboard", "-i"}, "a copy through the path");
       }},
      {"an X11 session", [](QProcessEnvironment& environment) { environment.remove("WAYLAND_DISPLAY"); }, keeping,
       [] {
         runTool("xclip", {"-selection", "clipboard", "-i"}, "a copy through the path");
       }},
      {"neither",
       [](QProcessEnvironment& environment) {
         environment.remove("WAYLAND_DISPLAY");
         environment.remove("DISPLAY");
       },
       "Pellary needs an X11 session: DISPLAY is not set.", nullptr},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    PellaryProfile profile;
    QProcessEnvironment environment = profile.environment();
    row.session(environment);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(pellary::testing::pellaryProgram().string()), {});
    std::string errors;
    ASSERT_TRUE(waitFor(
        [&] {
          process.waitForReadyRead(20);
          errors += process.readAllStandardError().toStdString();
          return errors.find(row.copy ? keeping : row.says.c_str()) != std::string::npos ||
                 process.state() == QProcess::NotRunning;
        },
        30s))
        << errors;
    if (!row.copy) {
      if (process.state() != QProcess::NotRunning) {
        ASSERT_TRUE(process.waitForFinished(10'000));
      }
      errors += process.readAllStandardError().toStdString();
      EXPECT_EQ(process.exitCode(), 1);
      EXPECT_NE(errors.find(row.says), std::string::npos) << errors;
      continue;
    }
    EXPECT_NE(errors.find(row.says), std::string::npos) << errors;
    EXPECT_EQ(errors.find(row.says), errors.rfind(row.says)) << "said once: " << errors;
    EXPECT_EQ(errors.find("this is not an X11 session"), std::string::npos) << errors;
    row.copy();
    EXPECT_TRUE(waitFor(
        [&] {
          return runTool(QString::fromStdString(pellary::testing::pellaryProgram().string()), {"search", "through"}, {},
                         environment)
                     .output == "1. a copy through the path\n";
        },
        5s));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    EXPECT_TRUE(process.waitForFinished(20'000));
  }
}

}  // namespace
}  // namespace pellary::app
