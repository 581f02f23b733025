/*
 * Keeps one desktop entry file in the XDG autostart folder and judges from its content whether
 * this program starts at login. registerEntry writes the path from programPath through execValue;
 * status reads the file back with readEntry, recovers the path with programOfExec and compares it
 * with programPath. The two Exec functions must therefore stay exact inverses, or an entry just
 * written would report notRegistered. Nothing is cached between calls: the file and the
 * environment are the only state.
 */
#include "ui/foundation/autostart_entry.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QUrl>
#include <filesystem>
#include <system_error>

namespace pellary::ui {
namespace {

QString localized(const char* text) {
  return QCoreApplication::translate("AutostartEntry", text);
}

QString environment(const char* name) {
  return qEnvironmentVariable(name);
}

QString configHome() {
  const QString xdg = environment("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
  return QDir::homePath() + QStringLiteral("/.config");
}

QString executablePath() {
  // applicationFilePath needs the application object; before one exists the kernel's link to the
  // running binary answers instead. A failed read gives an empty path, which programPath passes on
  // as unresolved.
  if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
  std::error_code error;
  const auto target = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? QString() : QString::fromStdString(target.string());
}

// The escapes of a key file's string values: \s \n \t \r \\.
QString unescapeString(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c != QLatin1Char('\\') || i + 1 == value.size()) {
      out += c;
      continue;
    }
    const QChar next = value[++i];
    switch (next.unicode()) {
      case 's':
        out += QLatin1Char(' ');
        break;
      case 'n':
        out += QLatin1Char('\n');
        break;
      case 't':
        out += QLatin1Char('\t');
        break;
      case 'r':
        out += QLatin1Char('\r');
        break;
      case '\\':
        out += QLatin1Char('\\');
        break;
      default:
        // An unknown escape keeps its backslash, so a hand-written \$ reaches programOfExec intact
        // and is resolved there as Exec quoting.
        out += c;
        out += next;
    }
  }
  return out;
}

// Spaces stay as they are: readEntry trims the value's ends, but execValue's result begins and
// ends with a quote, so no space of the path is lost.
QString escapeString(const QString& value) {
  QString out;
  out.reserve(value.size() + 8);
  for (const QChar c : value) {
    switch (c.unicode()) {
      case '\\':
        out += QLatin1String("\\\\");
        break;
      case '\n':
        out += QLatin1String("\\n");
        break;
      case '\t':
        out += QLatin1String("\\t");
        break;
      case '\r':
        out += QLatin1String("\\r");
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The defaults stand for absent keys: without Hidden or the GNOME switch an entry counts as on.
struct EntryKeys {
  QString exec;
  bool hidden = false;
  bool switchedOff = false;
};

// The keys of the [Desktop Entry] group that decide the status.
EntryKeys readEntry(const QByteArray& content) {
  EntryKeys keys;
  bool inMainGroup = false;
  for (const QString& rawLine : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
    const QString line = rawLine.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      // Any other group header ends the main group, so the Exec of a desktop action further down
      // cannot replace the program's own.
      inMainGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inMainGroup) continue;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0) continue;
    const QString key = line.left(equals).trimmed();
    // Split at the first equals sign, so a value may hold more of them. When a key repeats, the
    // last one counts.
    const QString value = line.mid(equals + 1).trimmed();
    if (key == QLatin1String("Exec")) {
      keys.exec = value;
    } else if (key == QLatin1String("Hidden")) {
      keys.hidden = value == QLatin1String("true");
    } else if (key == QLatin1String("X-GNOME-Autostart-enabled")) {
      // GNOME's own switch for an autostart entry.
      keys.switchedOff = value == QLatin1String("false");
    }
  }
  return keys;
}

}  // namespace

QString AutostartEntry::folder() {
  return configHome() + QStringLiteral("/autostart");
}

QString AutostartEntry::entryPath() {
  return folder() + QLatin1Char('/') + QLatin1String(entryFileName);
}

QString AutostartEntry::programPath() {
  const QString appImage = environment("APPIMAGE");
  const QString program = !appImage.isEmpty() ? appImage : executablePath();
  if (program.isEmpty() || !QDir::isAbsolutePath(program) || !QFileInfo(program).isFile()) return {};
  return program;
}

AutostartServiceStatus AutostartEntry::status() {
  const QString program = programPath();
  if (program.isEmpty()) return AutostartServiceStatus::notFound;
  const QFileInfo info(entryPath());
  // exists() follows links and is false for a dangling one; the isSymLink test makes that count as
  // an entry, which then fails isFile() and reports unknown.
  if (!info.exists() && !info.isSymLink()) return AutostartServiceStatus::notRegistered;
  QFile file(info.filePath());
  if (!info.isFile() || !file.open(QIODevice::ReadOnly)) return AutostartServiceStatus::unknown;
  const EntryKeys keys = readEntry(file.readAll());
  // readAll returns what it got even when reading fails, so without this check a broken read would
  // pass for an entry without a program.
  if (file.error() != QFileDevice::NoError) return AutostartServiceStatus::unknown;
  if (keys.hidden || keys.switchedOff) return AutostartServiceStatus::notRegistered;
  // Compares path text without resolving links. After the program has moved, the old entry gives
  // notRegistered, which makes the controller register again and replace it.
  return programOfExec(keys.exec) == program ? AutostartServiceStatus::enabled : AutostartServiceStatus::notRegistered;
}

void AutostartEntry::registerEntry() {
  const QString program = programPath();
  if (program.isEmpty())
    throw AutostartEntryError(localized("Pellary could not find its own program file.").toStdString());
  if (!QDir().mkpath(folder())) {
    throw AutostartEntryError(localized("The autostart folder could not be created.").toStdString());
  }
  const QString content = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Pellary\n"
                              "Exec=%1\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n")
                              .arg(execValue(program));
  QSaveFile file(entryPath());
  // The order matters: commit, reached only after a successful write, renames the temporary file
  // over the entry. On any failure the earlier entry stays untouched.
  if (!file.open(QIODevice::WriteOnly) || file.write(content.toUtf8()) < 0 || !file.commit()) {
    throw AutostartEntryError(
        (localized("The autostart entry could not be written: ") + file.errorString()).toStdString());
  }
}

void AutostartEntry::unregisterEntry() {
  QFile file(entryPath());
  const QFileInfo info(file.fileName());
  // Nothing to remove counts as success. A dangling link is still removed, as the link itself and
  // not its target.
  if (!info.exists() && !info.isSymLink()) return;
  if (!file.remove()) {
    throw AutostartEntryError(
        (localized("The autostart entry could not be removed: ") + file.errorString()).toStdString());
  }
}

void AutostartEntry::openFolder() {
  QDir().mkpath(folder());
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder()));
}

// Two layers, in this order: Exec quoting first, then key file escaping, which doubles each
// backslash the first added. /opt/a$b becomes "/opt/a\$b" and is stored as "/opt/a\\$b"; a percent
// sign is doubled once, so 5% is stored as 5%%.
QString AutostartEntry::execValue(const QString& program) {
  QString quoted = QStringLiteral("\"");
  for (const QChar c : program) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
      quoted += QLatin1Char('\\');
    }
    // A lone percent sign would start a field code.
    if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
    quoted += c;
  }
  quoted += QLatin1Char('"');
  return escapeString(quoted);
}

QString AutostartEntry::programOfExec(const QString& value) {
  // Undoes execValue in reverse order: the stored "/opt/a\\$b" becomes "/opt/a\$b" here, and the
  // quote loop below then yields /opt/a$b.
  const QString line = unescapeString(value);
  qsizetype i = 0;
  while (i < line.size() && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t'))) ++i;
  QString argument;
  if (i < line.size() && line[i] == QLatin1Char('"')) {
    bool closed = false;
    for (++i; i < line.size(); ++i) {
      const QChar c = line[i];
      if (c == QLatin1Char('"')) {
        closed = true;
        break;
      }
      // Only the four characters execValue escapes lose their backslash; before any other
      // character it is kept as text.
      if (c == QLatin1Char('\\') && i + 1 < line.size()) {
        const QChar next = line[i + 1];
        if (next == QLatin1Char('"') || next == QLatin1Char('`') || next == QLatin1Char('$') ||
            next == QLatin1Char('\\')) {
          argument += next;
          ++i;
          continue;
        }
      }
      argument += c;
    }
    // The empty result cannot equal a resolved program path, so status reports notRegistered.
    if (!closed) return {};
  } else {
    // An unquoted program ends at the first blank: /usr/bin/app --quiet gives /usr/bin/app.
    for (; i < line.size() && line[i] != QLatin1Char(' ') && line[i] != QLatin1Char('\t'); ++i) argument += line[i];
  }
  return argument.replace(QLatin1String("%%"), QLatin1String("%"));
}

}  // namespace pellary::ui
