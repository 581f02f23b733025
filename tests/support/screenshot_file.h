#pragma once

// Where a test's picture goes for a person to look at: the build's screenshot
// folder, with the scale in the name when the run is scaled, so that the same
// test run at scale 1 and at scale 2 keeps both pictures.
#include <QDir>
#include <QString>

#ifndef PELLARY_SCREENSHOT_DIR
#error "the test's target names its picture folder in PELLARY_SCREENSHOT_DIR"
#endif

namespace pellary::testing {

inline QString screenshotFile(const QString& name) {
  QDir().mkpath(QStringLiteral(PELLARY_SCREENSHOT_DIR));
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
  const QString suffix = scale.isEmpty() || scale == QLatin1String("1") ? QString() : QStringLiteral("_scale") + scale;
  return QStringLiteral(PELLARY_SCREENSHOT_DIR "/") + name + suffix + QStringLiteral(".png");
}

}  // namespace pellary::testing
