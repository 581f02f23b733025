#pragma once

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <chrono>
#include <utility>

#include "tests/support/wait_for.h"

namespace pellary::testing {

// A suite that needs a QGuiApplication (the X clipboard, windows): one for
// the whole suite, made before its first test and gone after its last.
class GuiApplicationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "pellary-test";
    static char* argv[] = {name, nullptr};
    application = new QGuiApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete application;
    application = nullptr;
  }

  static inline QGuiApplication* application = nullptr;
};

namespace qt {

// Lets the GUI thread work until the condition holds or the time is up.
template <class Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return testing::waitFor(std::move(condition), limit, [] {
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  });
}

}  // namespace qt

}  // namespace pellary::testing
