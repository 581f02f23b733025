/*
 * Finds out whether the running program is installed and, if so, removes a leftover desktop entry
 * or command link that starts another build. The two OfUser functions check the running program
 * first, then hand the user's folders to the two functions that do the removal. Those return none
 * at the first test that does not hold, so a removal is tried only after every test has passed.
 * The failure text is written only when that removal does not succeed.
 */
#include "app/shell/launch/url_handler_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <optional>
#include <system_error>

#include "ui/foundation/autostart_entry.h"

#ifndef PELLARY_BUILD_TREE
#error "PELLARY_BUILD_TREE names the build folder (app/CMakeLists.txt)"
#endif

namespace pellary::app {
namespace {

namespace fs = std::filesystem;

// Links are resolved as far as the path exists, so a program whose build folder is gone still gets
// a comparable form. On an error the path is only normalized as text.
fs::path canonicalOrSelf(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : canonical;
}

// The Exec value of the [Desktop Entry] group, as the file holds it.
std::optional<QString> execOf(const QByteArray& content) {
  bool inMainGroup = false;
  for (const QString& rawLine : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
    const QString line = rawLine.trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inMainGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    // The prefix is a quick filter; the exact test that follows turns away longer keys such as
    // ExecFoo, yet accepts spaces before the equals sign.
    if (!inMainGroup || !line.startsWith(QLatin1String("Exec"))) continue;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0 || line.left(equals).trimmed() != QLatin1String("Exec")) continue;
    return line.mid(equals + 1).trimmed();
  }
  return std::nullopt;
}

}  // namespace

// Compares whole path components rather than text: with the tree /src/build, the program
// /src/build/app/pellary is inside, while /src/build2/app/pellary differs at build2 and counts as
// installed.
bool runsInstalled(const fs::path& program, const fs::path& buildTree) {
  const fs::path canonicalProgram = canonicalOrSelf(program);
  const fs::path canonicalTree = canonicalOrSelf(buildTree);
  auto programPart = canonicalProgram.begin();
  for (const fs::path& part : canonicalTree) {
    // A trailing slash in the tree's path yields an empty last component, which no program path
    // would match.
    if (part.empty()) continue;
    if (programPart == canonicalProgram.end() || *programPart != part) return true;
    ++programPart;
  }
  return false;
}

bool thisProgramRunsInstalled() {
  const QString program = QCoreApplication::applicationFilePath();
  // An unknown program path counts as not installed, so the callers leave everything in place.
  if (program.isEmpty()) return false;
  return runsInstalled(fs::path(program.toStdString()), fs::path(PELLARY_BUILD_TREE));
}

UrlHandlerRepair forgetCheckoutUrlHandler(const fs::path& applicationsFolder, const fs::path& installedProgram,
                                          std::string& failure) {
  const fs::path entryPath = applicationsFolder / urlHandlerEntryFileName;
  QFile file(QString::fromStdString(entryPath.string()));
  const QFileInfo info(file.fileName());
  // isFile() follows links, so a symbolic link needs its own test to be left alone.
  if (!info.isFile() || info.isSymLink() || !file.open(QIODevice::ReadOnly)) return UrlHandlerRepair::none;
  const std::optional<QString> exec = execOf(file.readAll());
  file.close();
  if (!exec) return UrlHandlerRepair::none;
  const QString named = ui::AutostartEntry::programOfExec(*exec);
  if (named.isEmpty() || !QDir::isAbsolutePath(named)) return UrlHandlerRepair::none;
  const fs::path namedProgram(named.toStdString());
  if (namedProgram.filename() != "pellary") return UrlHandlerRepair::none;
  // Both sides are made canonical, so an entry that reaches the installed program through a link
  // is kept.
  if (canonicalOrSelf(namedProgram) == canonicalOrSelf(installedProgram)) return UrlHandlerRepair::none;
  if (!file.remove()) {
    failure =
        "the desktop entry " + entryPath.string() +
        " still sends pellary:// links to another build and could not be removed: " + file.errorString().toStdString();
    return UrlHandlerRepair::failed;
  }
  return UrlHandlerRepair::removed;
}

UrlHandlerRepair forgetCheckoutUrlHandlerOfUser(std::string& failure) {
  if (!thisProgramRunsInstalled()) return UrlHandlerRepair::none;
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is treated like an unset one, so the folder never depends on the
  // working directory.
  if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
    dataHome = QDir::homePath() + QStringLiteral("/.local/share");
  const fs::path program(QCoreApplication::applicationFilePath().toStdString());
  return forgetCheckoutUrlHandler(fs::path(dataHome.toStdString()) / "applications", program, failure);
}

UrlHandlerRepair forgetCheckoutCommandLink(const fs::path& binFolder, const fs::path& installedProgram,
                                           std::string& failure) {
  const fs::path link = binFolder / "pellary";
  std::error_code error;
  // symlink_status looks at the link itself, so a link whose target is gone is still recognized.
  if (!fs::is_symlink(fs::symlink_status(link, error)) || error) return UrlHandlerRepair::none;
  const fs::path target = fs::read_symlink(link, error);
  if (error || !target.is_absolute()) return UrlHandlerRepair::none;
  const fs::path normal = target.lexically_normal();
  const fs::path app = normal.parent_path();
  // For the target /src/build/app/pellary the three names are pellary, app and build; a target
  // with any other ending is kept.
  if (normal.filename() != "pellary" || app.filename() != "app" || app.parent_path().filename() != "build") {
    return UrlHandlerRepair::none;
  }
  if (canonicalOrSelf(normal) == canonicalOrSelf(installedProgram)) return UrlHandlerRepair::none;
  if (!fs::remove(link, error) || error) {
    failure = "the link " + link.string() + " still makes the command pellary start the build " + target.string() +
              " and could not be removed: " + error.message();
    return UrlHandlerRepair::failed;
  }
  return UrlHandlerRepair::removed;
}

UrlHandlerRepair forgetCheckoutCommandLinkOfUser(std::string& failure) {
  if (!thisProgramRunsInstalled()) return UrlHandlerRepair::none;
  const fs::path program(QCoreApplication::applicationFilePath().toStdString());
  return forgetCheckoutCommandLink(fs::path(QDir::homePath().toStdString()) / ".local" / "bin", program, failure);
}

}  // namespace pellary::app
