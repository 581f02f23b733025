/*
 * Tests how DesktopEntryIndex turns the identity of a window into an application id and name. The
 * fixture writes small desktop files into a user and a system folder under a temporary root, and
 * index() builds a new index over both, so a test can add or remove files first and then ask. The
 * lookups cover the GTK id, the WM_CLASS values and, when neither is set, the executable behind
 * the process id.
 */
#include "app/runtime/desktop_entries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/temporary_directory.h"

namespace pellary::app {
namespace {

namespace fs = std::filesystem;

class DesktopEntriesTest : public ::testing::Test {
 protected:
  // The Notes entry exists in both folders under the same file name. The user's copy has no
  // translated names and the system copy has two, which lets one test show precedence and another
  // show the locale rules.
  void SetUp() override {
    fs::create_directories(root / "user" / "applications");
    fs::create_directories(root / "system" / "applications" / "kde");
    write(root / "system" / "applications" / "org.example.Notes.desktop",
          "[Desktop Entry]\nName=Notes\nName[de]=Notizen\nName[de_AT]=Notizen (AT)\nExec=notes\n");
    write(root / "user" / "applications" / "org.example.Notes.desktop", "[Desktop Entry]\nName=My Notes\n");
    write(root / "system" / "applications" / "vault.desktop",
          "# comment\n[Desktop Entry]\nName=Vault\nStartupWMClass=VaultWindow\nExec=\"/opt/vault/bin/vault-app\" --x\n"
          "[Desktop Action new]\nName=New vault\n");
    write(root / "system" / "applications" / "kde" / "terminal.desktop", "[Desktop Entry]\nName=Terminal\n");
    write(root / "system" / "applications" / "firefox-esr.desktop", "[Desktop Entry]\nName=Browser\n");
  }

  // The stream is a temporary, so the file is flushed and closed before the next statement can
  // read it.
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  // The user folder comes first in the list, and the tests expect its entry to win over a system
  // entry with the same id.
  DesktopEntryIndex index(const std::string& locale = "C.UTF-8") const {
    return DesktopEntryIndex({root / "user" / "applications", root / "system" / "applications"}, locale);
  }

  pellary::testing::TemporaryDirectory temporary{"pellary-entries"};
  const fs::path root = temporary.path();
};

TEST_F(DesktopEntriesTest, FindsTheApplicationOfAWindow) {
  struct Case {
    const char* name;
    ActiveWindowIdentity window;
    std::optional<DesktopApplication> expected;
  };
  auto window = [](std::optional<std::string> gtk, std::optional<std::string> instance,
                   std::optional<std::string> wmClass) {
    ActiveWindowIdentity identity;
    identity.gtkApplicationId = std::move(gtk);
    identity.wmClassInstance = std::move(instance);
    identity.wmClassName = std::move(wmClass);
    return identity;
  };
  // A GTK id without an entry still gives an application, with no name, while an unmatched
  // WM_CLASS gives nothing. An entry in a subfolder has the folder in its id: kde/terminal.desktop
  // is found as kde-terminal.
  const std::vector<Case> cases{
      {"GTK id, the user's entry wins", window("org.example.Notes", "notes", "Notes"),
       DesktopApplication{"org.example.Notes", "My Notes"}},
      {"GTK id without an entry", window("org.example.Unlisted", std::nullopt, std::nullopt),
       DesktopApplication{"org.example.Unlisted", std::nullopt}},
      {"StartupWMClass", window(std::nullopt, "vault", "VaultWindow"), DesktopApplication{"vault", "Vault"}},
      {"WM_CLASS as the id, lower-cased", window(std::nullopt, "Navigator", "Firefox-esr"),
       DesktopApplication{"firefox-esr", "Browser"}},
      {"entry in a subfolder", window(std::nullopt, "kde-terminal", "kde-terminal"),
       DesktopApplication{"kde-terminal", "Terminal"}},
      {"unknown", window(std::nullopt, "mystery", "Mystery"), std::nullopt},
      {"nothing known", ActiveWindowIdentity{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(index().applicationFor(c.window), c.expected);
  }
}

TEST_F(DesktopEntriesTest, TheNameFollowsTheLocale) {
  // The lambda returns the name by value, so it outlives the temporary index. value() throws if
  // the entry is not found, which fails the test.
  auto name = [this](const std::string& locale) { return index(locale).entryById("org.example.Notes").value().name; };
  EXPECT_EQ(name("C.UTF-8"), "My Notes");
  // The user's entry hides the system one, so it has to go before the translated names can be
  // seen. After that de_DE falls back to the de name, de_AT matches its own key once the encoding
  // and the @euro part are ignored, and fr_FR has no key and gets the plain Name.
  fs::remove(root / "user" / "applications" / "org.example.Notes.desktop");
  EXPECT_EQ(name("de_DE.UTF-8"), "Notizen");
  EXPECT_EQ(name("de_AT.UTF-8@euro"), "Notizen (AT)");
  EXPECT_EQ(name("fr_FR.UTF-8"), "Notes");
}

TEST_F(DesktopEntriesTest, TheProcessExecutableIsTheLastResort) {
  // This test program's own executable, named by an entry's Exec line.
  std::string program = fs::read_symlink("/proc/self/exe").filename().string();
  // The folder in the Exec line is fixed, wherever the test program really runs from, so the match
  // has to work on the file name and not on the full path.
  write(root / "system" / "applications" / "runner.desktop",
        "[Desktop Entry]\nName=Runner\nExec=/usr/bin/" + program + " --flag\n");
  ActiveWindowIdentity window;
  // No GTK id or WM_CLASS is set, which leaves the process id as the one clue.
  window.pid = ::getpid();
  EXPECT_EQ(index().applicationFor(window), (DesktopApplication{"runner", "Runner"}));
}

}  // namespace
}  // namespace pellary::app
