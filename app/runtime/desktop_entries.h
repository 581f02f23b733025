#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pellary::app {

// What the X server says about the active window.
struct ActiveWindowIdentity {
  std::optional<std::string> gtkApplicationId;
  std::optional<std::string> wmClassInstance;
  std::optional<std::string> wmClassName;
  std::optional<std::int64_t> pid;

  bool operator==(const ActiveWindowIdentity&) const = default;
};

// An application known to the desktop: its desktop-entry id (the file name
// without ".desktop") and its name for the current locale.
struct DesktopApplication {
  std::string id;
  std::optional<std::string> name;

  bool operator==(const DesktopApplication&) const = default;
};

// Finds desktop entries in the XDG application folders, earlier folders first.
class DesktopEntryIndex {
 public:
  DesktopEntryIndex(std::vector<std::filesystem::path> applicationDirectories, std::string locale);
  // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS, with the
  // standard defaults; the locale from LC_ALL, LC_MESSAGES or LANG.
  static DesktopEntryIndex fromEnvironment();

  // The application of the window: its GTK application id (named from the
  // matching entry when there is one), else the entry found through WM_CLASS,
  // else through the executable of its process. Nothing when none matches.
  std::optional<DesktopApplication> applicationFor(const ActiveWindowIdentity& window) const;

  std::optional<DesktopApplication> entryById(const std::string& id) const;

 private:
  struct EntryFile {
    std::string id;
    std::filesystem::path path;
  };
  std::vector<EntryFile> entryFiles() const;
  std::optional<DesktopApplication> read(const EntryFile& file, const std::string& matchKey,
                                         const std::string& matchValue) const;

  std::vector<std::filesystem::path> directories_;
  std::string locale_;
};

}  // namespace pellary::app
