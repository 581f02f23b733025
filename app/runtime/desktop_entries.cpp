/*
 * Matches a window to an installed application by searching .desktop files, which are listed and
 * parsed again on each lookup, so newly installed ones are found without a restart.
 * fromEnvironment settles the folders and the locale. entryFiles turns the folders into one list
 * with a single file per id, and read parses one of those files, tests it against an optional key
 * and picks the localized name. applicationFor runs its lookups over that list in a fixed order
 * and stops at the first match.
 */
#include "app/runtime/desktop_entries.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "core/foundation/ascii.h"

namespace pellary::app {
namespace {

namespace fs = std::filesystem;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The keys of the [Desktop Entry] group.
std::map<std::string, std::string> desktopEntryGroup(const fs::path& path) {
  std::map<std::string, std::string> keys;
  std::ifstream in(path);
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Another header, such as an action's group, switches collecting off again, so a Name given
      // there cannot replace the application's own.
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inGroup) continue;
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    // emplace leaves an existing key alone, so the first of two equal keys in the group wins.
    keys.emplace(std::move(key), std::move(value));
  }
  return keys;
}

// The program of an Exec line: its first word, unquoted, without folders.
std::string programOf(const std::string& exec) {
  // Quotes only switch the state and are dropped, so a space between them stays in the word:
  // "/opt/My App/run" %U gives /opt/My App/run, and then run. Leading spaces are skipped because
  // the word is still empty.
  std::string word;
  bool quoted = false;
  for (char c : exec) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (!word.empty()) break;
    } else {
      word.push_back(c);
    }
  }
  return fs::path(word).filename().string();
}

std::optional<std::string> executableOf(std::int64_t pid) {
  std::error_code error;
  // The link cannot be read once the process has gone or when permission is lacking; that counts
  // as no match, not as a failure.
  fs::path exe = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", error);
  if (error) return std::nullopt;
  return exe.filename().string();
}

}  // namespace

DesktopEntryIndex::DesktopEntryIndex(std::vector<fs::path> applicationDirectories, std::string locale)
    : directories_(std::move(applicationDirectories)), locale_(std::move(locale)) {}

DesktopEntryIndex DesktopEntryIndex::fromEnvironment() {
  std::vector<fs::path> directories;
  std::string dataHome = environment("XDG_DATA_HOME");
  if (dataHome.empty() && !environment("HOME").empty()) dataHome = environment("HOME") + "/.local/share";
  if (!dataHome.empty()) directories.push_back(fs::path(dataHome) / "applications");
  std::string dataDirs = environment("XDG_DATA_DIRS");
  if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
  std::stringstream parts(dataDirs);
  for (std::string dir; std::getline(parts, dir, ':');) {
    // An empty part, as in "/a::/b", would otherwise become the relative path "applications" and
    // be looked up in the working directory.
    if (!dir.empty()) directories.push_back(fs::path(dir) / "applications");
  }
  std::string locale = environment("LC_ALL");
  // A variable that is set but empty counts as unset, so the next one is asked.
  if (locale.empty()) locale = environment("LC_MESSAGES");
  if (locale.empty()) locale = environment("LANG");
  return DesktopEntryIndex(std::move(directories), std::move(locale));
}

std::vector<DesktopEntryIndex::EntryFile> DesktopEntryIndex::entryFiles() const {
  std::vector<EntryFile> files;
  std::set<std::string> seen;
  for (const fs::path& directory : directories_) {
    std::error_code error;
    fs::recursive_directory_iterator it(directory, fs::directory_options::skip_permission_denied, error);
    // A folder that does not exist or cannot be opened is passed over, and the remaining ones
    // still count.
    if (error) continue;
    std::vector<EntryFile> here;
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (error) break;
      const fs::path& path = it->path();
      if (path.extension() != ".desktop" || !it->is_regular_file(error)) continue;
      // Entries in subfolders have ids joined with '-' ("kde/foo" is "kde-foo").
      std::string relative = path.lexically_relative(directory).replace_extension().string();
      std::replace(relative.begin(), relative.end(), '/', '-');
      here.push_back({relative, path});
    }
    // Directory iteration has no fixed order, so sorting makes the first match repeatable. Only
    // one folder's files are sorted at a time, which keeps the order of the folders themselves.
    std::sort(here.begin(), here.end(), [](const EntryFile& a, const EntryFile& b) { return a.id < b.id; });
    for (EntryFile& file : here) {
      // An id already seen in an earlier folder hides this file, so an entry in the user's own
      // data folder overrides a system-wide one with the same id.
      if (seen.insert(file.id).second) files.push_back(std::move(file));
    }
  }
  return files;
}

std::optional<DesktopApplication> DesktopEntryIndex::read(const EntryFile& file, const std::string& matchKey,
                                                          const std::string& matchValue) const {
  // An empty matchKey skips the test and accepts any file that has keys. Exec is compared by
  // program name only; other keys must match exactly, including case.
  std::map<std::string, std::string> keys = desktopEntryGroup(file.path);
  if (keys.empty()) return std::nullopt;
  if (!matchKey.empty()) {
    auto value = keys.find(matchKey);
    if (value == keys.end()) return std::nullopt;
    std::string actual = matchKey == "Exec" ? programOf(value->second) : value->second;
    if (actual != matchValue) return std::nullopt;
  }
  // Name[ll_CC], then Name[ll], then Name; the locale's encoding and
  // modifier are not part of the key.
  std::string language = locale_.substr(0, locale_.find_first_of(".@"));
  // With the locale "de_AT.UTF-8", language is "de_AT" and the keys tried are Name[de_AT],
  // Name[de] and Name. "C" and "POSIX" go straight to Name.
  std::vector<std::string> candidates;
  if (!language.empty() && language != "C" && language != "POSIX") {
    candidates.push_back("Name[" + language + "]");
    if (std::size_t underscore = language.find('_'); underscore != std::string::npos) {
      candidates.push_back("Name[" + language.substr(0, underscore) + "]");
    }
  }
  candidates.push_back("Name");
  DesktopApplication application{file.id, std::nullopt};
  for (const std::string& key : candidates) {
    // An empty translation is passed over for the next candidate. If none has text, the entry is
    // still returned, without a name.
    if (auto name = keys.find(key); name != keys.end() && !name->second.empty()) {
      application.name = name->second;
      break;
    }
  }
  return application;
}

std::optional<DesktopApplication> DesktopEntryIndex::entryById(const std::string& id) const {
  for (const EntryFile& file : entryFiles()) {
    if (file.id == id) return read(file, {}, {});
  }
  return std::nullopt;
}

std::optional<DesktopApplication> DesktopEntryIndex::applicationFor(const ActiveWindowIdentity& window) const {
  // A GTK id settles the answer: without a matching entry the bare id is returned, and WM_CLASS
  // and the process are not consulted.
  if (window.gtkApplicationId && !window.gtkApplicationId->empty()) {
    if (auto entry = entryById(*window.gtkApplicationId)) return entry;
    return DesktopApplication{*window.gtkApplicationId, std::nullopt};
  }

  // One listing serves all the lookups below, but byKey parses the files again on each call until
  // one matches.
  std::vector<EntryFile> files = entryFiles();
  auto byId = [&](const std::string& id) -> std::optional<DesktopApplication> {
    for (const EntryFile& file : files) {
      if (file.id == id) return read(file, {}, {});
    }
    return std::nullopt;
  };
  auto byKey = [&](const std::string& key, const std::string& value) -> std::optional<DesktopApplication> {
    for (const EntryFile& file : files) {
      if (auto entry = read(file, key, value)) return entry;
    }
    return std::nullopt;
  };

  std::vector<std::string> classes;
  for (const auto& name : {window.wmClassName, window.wmClassInstance}) {
    if (name && !name->empty()) classes.push_back(*name);
  }
  // Both class names are tried against StartupWMClass before either is tried as an id, so an entry
  // that declares the class beats one that merely has a matching file name.
  for (const std::string& name : classes) {
    if (auto entry = byKey("StartupWMClass", name)) return entry;
  }
  for (const std::string& name : classes) {
    if (auto entry = byId(name)) return entry;
    // File names are often lowercase where the class is not: "Firefox" finds firefox.desktop here.
    if (auto entry = byId(asciiLowercased(name))) return entry;
  }
  if (window.pid && *window.pid > 0) {
    if (auto program = executableOf(*window.pid)) {
      if (auto entry = byId(*program)) return entry;
      if (auto entry = byKey("Exec", *program)) return entry;
    }
  }
  return std::nullopt;
}

}  // namespace pellary::app
