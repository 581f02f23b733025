#pragma once

#include <QString>
#include <stdexcept>

#include "ui/foundation/autostart_controller.h"
#include "ui/foundation/export.h"

namespace pellary::ui {

// The entry could not be written or removed; what() says why, for the user.
class PELLARY_UI_EXPORT AutostartEntryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "Open at login" on the Linux desktop: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/com.norvik.pellary.desktop, that starts this
// program. Every call reads the environment afresh.
class PELLARY_UI_EXPORT AutostartEntry {
 public:
  static constexpr const char* entryFileName = "com.norvik.pellary.desktop";

  // $XDG_CONFIG_HOME/autostart when that is an absolute path, else ~/.config/autostart.
  static QString folder();
  static QString entryPath();
  // The program the entry starts: $APPIMAGE when set (the image, not its
  // transient mount), else this executable. Empty when it cannot be resolved.
  static QString programPath();

  // enabled: the entry is there, not hidden or switched off, and runs this
  // program. notRegistered: no entry, a hidden one, or one naming another
  // program. notFound: this program cannot be resolved. unknown: the entry
  // cannot be read.
  static AutostartServiceStatus status();
  // Writes the entry atomically, replacing any other. Throws AutostartEntryError.
  static void registerEntry();
  // Removes the entry when there is one. Throws AutostartEntryError.
  static void unregisterEntry();
  // Opens the autostart folder (made when missing) in the desktop's file manager.
  static void openFolder();

  // The Exec value that runs `program` without arguments: quoted, with the
  // characters the desktop entry rules reserve escaped, as a key file holds it.
  static QString execValue(const QString& program);
  // The program (first argument) of an Exec value as a key file holds it;
  // empty when there is none or a quote is left open.
  static QString programOfExec(const QString& value);
};

}  // namespace pellary::ui
