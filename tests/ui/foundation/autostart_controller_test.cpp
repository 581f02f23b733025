#include "ui/foundation/autostart_controller.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace pellary::ui {
namespace {

using Status = AutostartServiceStatus;

// An autostart entry whose status reads come from a script; register and
// unregister are counted and fail on request.
struct FakeService {
  // Answers are taken from the front, one for each read. Once the script is empty the last answer
  // repeats: {notRegistered, enabled} gives notRegistered, then enabled for every read after it. A
  // test that wants one steady status sets lastStatus alone.
  std::deque<Status> statuses;
  Status lastStatus = Status::notRegistered;
  int statusReads = 0;
  int registers = 0;
  int unregisters = 0;
  int opens = 0;
  const char* registerFailure = nullptr;
  const char* unregisterFailure = nullptr;
  QString path = QStringLiteral("/usr/bin/pellary");

  // The callbacks hold this object's address, so the service must stay in place and outlive the
  // controller; the tests declare it first for that reason.
  std::unique_ptr<AutostartController> controller() {
    return std::make_unique<AutostartController>(
        [this] {
          ++statusReads;
          if (!statuses.empty()) {
            lastStatus = statuses.front();
            statuses.pop_front();
          }
          return lastStatus;
        },
        [this] {
          // Counted before the throw, so a failed attempt still shows up in the count.
          ++registers;
          if (registerFailure) throw std::runtime_error(registerFailure);
        },
        [this] {
          ++unregisters;
          if (unregisterFailure) throw std::runtime_error(unregisterFailure);
        },
        [this] { return QUrl::fromLocalFile(path); }, [this] { ++opens; });
  }
};

// These texts are compared word for word with what the controller says, so a change of wording
// there has to be made here too.
const QString kMove = "Move Pellary to the application menu and open it there to enable Open at login.";
const QString kCouldNotEnable =
    "The desktop could not enable Open at login. Open Pellary from the application menu and try again.";
const QString kApproval = "Turn Pellary on in your desktop's startup applications to finish enabling Open at login.";
const QString kUnknown = "The desktop could not confirm Open at login. Check Pellary's entry in the autostart folder.";

TEST(AutostartControllerTest, NothingIsCalledAtConstruction) {
  FakeService service;
  auto controller = service.controller();
  // None of the counts can go below zero, so a zero sum means each of them is zero.
  EXPECT_EQ(service.statusReads + service.registers + service.unregisters + service.opens, 0);
  EXPECT_TRUE(controller->message().isEmpty());
  EXPECT_FALSE(controller->needsApproval());
}

TEST(AutostartControllerTest, EnablingActsOnTheStatusBeforeAndAfterRegistering) {
  struct Case {
    const char* name;
    std::vector<Status> statuses;  // before, after
    int registers;
    QString message;
    bool needsApproval;
  };
  // A value with no named status, to exercise the path for answers the controller does not
  // recognise.
  const auto other = static_cast<Status>(7);
  // The first status decides whether to register, the second what to say. For "registered now" the
  // first read gives notRegistered, register runs once, and the second read gives enabled, so the
  // message is empty. Only notRegistered and notFound lead to a registration; an unreadable entry
  // is left alone.
  const std::vector<Case> cases = {
      {"already enabled", {Status::enabled, Status::enabled}, 0, {}, false},
      {"awaiting approval", {Status::requiresApproval, Status::requiresApproval}, 0, kApproval, true},
      {"registered now", {Status::notRegistered, Status::enabled}, 1, {}, false},
      {"still not registered", {Status::notRegistered, Status::notRegistered}, 1, kCouldNotEnable, false},
      {"not found", {Status::notFound, Status::notFound}, 1, kCouldNotEnable, false},
      {"unreadable entry", {Status::unknown, Status::unknown}, 0, kUnknown, false},
      {"a status nobody knows", {Status::notRegistered, other}, 1, kUnknown, false},
  };
  for (const auto& c : cases) {
    FakeService service;
    service.statuses.assign(c.statuses.begin(), c.statuses.end());
    auto controller = service.controller();
    controller->reconcile(true);
    EXPECT_EQ(service.registers, c.registers) << c.name;
    EXPECT_EQ(service.unregisters, 0) << c.name;
    // Two reads in each case, even where nothing was registered in between.
    EXPECT_EQ(service.statusReads, 2) << c.name;
    EXPECT_EQ(controller->message(), c.message) << c.name;
    EXPECT_EQ(controller->needsApproval(), c.needsApproval) << c.name;
  }
}

TEST(AutostartControllerTest, EnablingFromATransientLocationAsksToMoveWithoutAskingTheService) {
  struct Case {
    QString path;
    bool flagged;
  };
  // The location has to match from the start of the path and with exact case: a media folder
  // inside a home directory or below /opt is an ordinary place, and so is /MEDIA.
  const std::vector<Case> cases = {
      {"/media/usb/Pellary.AppImage", true},
      {"/run/media/anna/STICK/Pellary.AppImage", true},
      {"/tmp/.mount_PellarXa1b2c/usr/bin/pellary", true},
      {"/MEDIA/usb/Pellary.AppImage", false},
      {"/home/anna/media/Pellary.AppImage", false},
      {"/opt/run/media/pellary", false},
  };
  for (const auto& c : cases) {
    FakeService service;
    service.path = c.path;
    // With an enabled status the message would normally be empty, so seeing the request to move,
    // with no status read, shows that the path is judged before the service is asked.
    service.lastStatus = Status::enabled;
    auto controller = service.controller();
    controller->reconcile(true);
    EXPECT_EQ(controller->message(), c.flagged ? kMove : QString()) << c.path.toStdString();
    EXPECT_EQ(service.statusReads, c.flagged ? 0 : 2) << c.path.toStdString();
    EXPECT_EQ(service.registers, 0);
    EXPECT_FALSE(controller->needsApproval());
  }
}

TEST(AutostartControllerTest, DisablingUnregistersOnlyWhatIsOn) {
  struct Case {
    Status status;
    int unregisters;
  };
  // An entry awaiting approval counts as on and is taken away too. For an unknown or unrecognised
  // status nothing is removed and, unlike when enabling, no message appears.
  for (const Case c : {Case{Status::enabled, 1}, Case{Status::requiresApproval, 1}, Case{Status::notRegistered, 0},
                       Case{Status::notFound, 0}, Case{Status::unknown, 0}, Case{static_cast<Status>(9), 0}}) {
    FakeService service;
    service.lastStatus = c.status;
    auto controller = service.controller();
    controller->reconcile(false);
    EXPECT_EQ(service.unregisters, c.unregisters) << static_cast<int>(c.status);
    EXPECT_EQ(service.registers, 0);
    EXPECT_TRUE(controller->message().isEmpty());
    EXPECT_FALSE(controller->needsApproval());
  }
}

TEST(AutostartControllerTest, AFailedChangeBecomesTheMessageAndIsClearedByALaterSuccess) {
  FakeService service;
  service.registerFailure = "The autostart folder is read-only.";
  auto controller = service.controller();
  controller->reconcile(true);
  EXPECT_EQ(controller->message(), "Open at login could not be updated: The autostart folder is read-only.");
  EXPECT_EQ(service.statusReads, 1) << "the status is not read again after a failure";

  service.registerFailure = nullptr;
  // Both answers are used up by the next call, which leaves enabled as the repeating status. The
  // later reconcile(false) therefore finds something to unregister and runs into the failure set
  // for it.
  service.statuses = {Status::notRegistered, Status::enabled};
  controller->reconcile(true);
  EXPECT_TRUE(controller->message().isEmpty());

  service.unregisterFailure = "Permission denied";
  controller->reconcile(false);
  EXPECT_EQ(controller->message(), "Open at login could not be updated: Permission denied");
}

TEST(AutostartControllerTest, ReconcilingAgainInTheWantedStateNotifiesNobody) {
  FakeService service;
  service.lastStatus = Status::enabled;
  auto controller = service.controller();
  QSignalSpy messages(controller.get(), &AutostartController::messageChanged);
  QSignalSpy approvals(controller.get(), &AutostartController::needsApprovalChanged);
  controller->reconcile(true);
  controller->reconcile(true);
  // The message was empty and the flag false from the start, so reaching the enabled state changes
  // neither and no signal may go out.
  EXPECT_EQ(messages.count(), 0);
  EXPECT_EQ(approvals.count(), 0);

  service.lastStatus = Status::requiresApproval;
  controller->reconcile(true);
  EXPECT_EQ(messages.count(), 1);
  EXPECT_EQ(approvals.count(), 1);
  // Read by property name, the way QML reaches them, so the property declarations are covered as
  // well as the getters.
  EXPECT_EQ(controller->property("message").toString(), kApproval);
  EXPECT_TRUE(controller->property("needsApproval").toBool());
}

TEST(AutostartControllerTest, OpeningTheSettingsUsesItsCallback) {
  FakeService service;
  auto controller = service.controller();
  controller->openSystemSettings();
  EXPECT_EQ(service.opens, 1);
}

}  // namespace
}  // namespace pellary::ui
