#pragma once

// The programs from outside the project that the tests start (the X tools,
// the keyring, the session bus...), looked up in scripts/outside-programs:
// the one list of them, with their Debian packages, that scripts/install-deps
// installs. A test that needs a missing program fails with one line naming
// the package to install.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#ifdef QT_CORE_LIB
#include <QString>
#endif

#ifndef PELLARY_SOURCE_DIR
#error "PELLARY_SOURCE_DIR must name the source tree (the list of outside programs is in it)"
#endif

namespace pellary::testing {

class OutsideProgramError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline std::filesystem::path outsideProgramList() {
  return std::filesystem::path(PELLARY_SOURCE_DIR) / "scripts" / "outside-programs";
}

// The Debian package that installs the program, from the list; empty when it
// is not listed.
inline std::string outsideProgramPackage(const std::string& name) {
  std::ifstream list(outsideProgramList());
  for (std::string line; std::getline(list, line);) {
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string program;
    std::string package;
    if (fields >> program >> package && program == name) return package;
  }
  return {};
}

// The first executable of that name on PATH; empty when there is none.
inline std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
  }
  return {};
}

// The path to start a listed program by. A path (a program this build made)
// is returned as it is.
inline std::string outsideProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const std::string package = outsideProgramPackage(name);
  if (package.empty()) {
    throw OutsideProgramError(name + " is not in scripts/outside-programs: list it there with its Debian package");
  }
  std::string found = findOnPath(name);
  if (found.empty()) {
    throw OutsideProgramError(name + " is not installed: install the Debian package " + package +
                              " (scripts/install-deps installs it)");
  }
  return found;
}

#ifdef QT_CORE_LIB
inline QString outsideProgram(const QString& name) {
  return QString::fromStdString(outsideProgram(name.toStdString()));
}
inline QString outsideProgram(const char* name) {
  return QString::fromStdString(outsideProgram(std::string(name)));
}
#endif

}  // namespace pellary::testing
