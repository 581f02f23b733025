#pragma once

// One QGuiApplication for a test program, made on first use (fonts, palettes
// and QML need one), and a way to let its event loop run.
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <chrono>

namespace pellary::ui::qml_test {

inline QGuiApplication& application() {
  static int argc = 1;
  static char name[] = "ui_foundation_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    if (auto* existing = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return existing;
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

// Lets the event loop run until the condition holds or the time is up.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

}  // namespace pellary::ui::qml_test
