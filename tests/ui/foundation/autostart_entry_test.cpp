/*
 * Runs AutostartEntry, and the controller built on it, against real files in a temporary config
 * folder. Environment variables point the config home and the program path into that folder, so
 * the user's own autostart entry is never touched. Tests write or register an entry, read the
 * status back, and check the quoting of the Exec line in both directions. The last two tests use a
 * default-constructed AutostartController, which works on the same entry file.
 */
#include "ui/foundation/autostart_entry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/temporary_directory.h"
#include "ui/foundation/autostart_controller.h"

namespace pellary::ui {
namespace {

using Status = AutostartServiceStatus;

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
 public:
  // The name is kept as a pointer, so it must outlive the object; the tests pass string literals.
  // The old value is saved before the new one is set, and a variable that was not set is unset
  // again instead of being left empty. Objects for the same variable may be nested, as destruction
  // in reverse order restores the values layer by layer.
  ScopedEnvironment(const char* name, const QByteArray& value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) before_ = qgetenv(name);
    qputenv(name, value);
  }
  ~ScopedEnvironment() {
    if (before_) {
      qputenv(name_, *before_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<QByteArray> before_;
};

QString qpath(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

// A config folder of its own and a program whose path holds a space.
class AutostartEntryTest : public ::testing::Test {
 protected:
  // The program only has to exist as a file, since a missing one changes the status to notFound.
  // It is never run.
  void SetUp() override {
    std::filesystem::create_directories(root_ / "My Apps");
    std::ofstream(program_) << "#!/bin/sh\n";
  }

  // An entry that cannot be opened gives an empty string, not a failure.
  QString entryText() const {
    QFile file(AutostartEntry::entryPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
  }
  // The folder is created first because opening a file does not create its directories. A failed
  // ASSERT here leaves only this helper, and the test carries on. The file is closed on return, so
  // the text is on disk before the status is read.
  void writeEntry(const QString& text) const {
    QDir().mkpath(AutostartEntry::folder());
    QFile file(AutostartEntry::entryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
  }

  // The order of these members matters: each is built from the ones above it. On destruction the
  // environment is restored first and the folder removed last.
  testing::TemporaryDirectory temporary_{"pellary-autostart"};
  const std::filesystem::path root_ = temporary_.path();
  const std::filesystem::path program_ = root_ / "My Apps" / "Pellary.AppImage";
  ScopedEnvironment config_{"XDG_CONFIG_HOME", QFile::encodeName(qpath(root_ / "config"))};
  ScopedEnvironment appImage_{"APPIMAGE", QFile::encodeName(qpath(program_))};
};

TEST_F(AutostartEntryTest, TheEntryLivesInTheAutostartFolderOfTheConfigHome) {
  EXPECT_EQ(AutostartEntry::entryPath(), qpath(root_ / "config/autostart/com.norvik.pellary.desktop"));
  EXPECT_EQ(AutostartEntry::programPath(), qpath(program_));

  // A relative XDG_CONFIG_HOME is no config home.
  ScopedEnvironment home("HOME", QFile::encodeName(qpath(root_ / "home")));
  // Hides the fixture's absolute value until the end of the test. With a relative one the folder
  // must fall back to .config under HOME.
  ScopedEnvironment relative("XDG_CONFIG_HOME", "config");
  EXPECT_EQ(AutostartEntry::folder(), qpath(root_ / "home/.config/autostart"));
}

TEST_F(AutostartEntryTest, RegisteringWritesAnEntryThatRunsThisProgram) {
  EXPECT_EQ(AutostartEntry::status(), Status::notRegistered);
  AutostartEntry::registerEntry();
  EXPECT_EQ(AutostartEntry::status(), Status::enabled);
  const QString text = entryText();
  EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
  EXPECT_TRUE(text.contains("\nType=Application\n"));
  // The path contains a space, so without the quotes the line would name a program ending at "My".
  EXPECT_TRUE(text.contains("\nExec=\"" + qpath(program_) + "\"\n")) << text.toStdString();
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(AutostartEntry::folder()).entryList(QDir::Files | QDir::Hidden),
            QStringList{"com.norvik.pellary.desktop"});

  AutostartEntry::unregisterEntry();
  EXPECT_FALSE(QFileInfo::exists(AutostartEntry::entryPath()));
  EXPECT_EQ(AutostartEntry::status(), Status::notRegistered);
  // Removing an entry that is already gone must not throw.
  AutostartEntry::unregisterEntry();
}

TEST_F(AutostartEntryTest, TheStatusReadsTheEntry) {
  const QString exec = "Exec=" + AutostartEntry::execValue(qpath(program_)) + "\n";
  struct Case {
    const char* name;
    QString entry;
    Status status;
  };
  // Besides naming this program, an entry must be neither hidden nor switched off to count as
  // enabled. Exec counts only inside the [Desktop Entry] group. An entry that starts some other
  // program reads as notRegistered, not as an error.
  const std::vector<Case> cases = {
      {"this program", "[Desktop Entry]\nType=Application\n" + exec, Status::enabled},
      {"spaces around the sign", "[Desktop Entry]\nExec = " + AutostartEntry::execValue(qpath(program_)) + "\n",
       Status::enabled},
      {"hidden", "[Desktop Entry]\n" + exec + "Hidden=true\n", Status::notRegistered},
      {"not hidden", "[Desktop Entry]\n" + exec + "Hidden=false\n", Status::enabled},
      {"switched off", "[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=false\n", Status::notRegistered},
      {"another program", "[Desktop Entry]\nExec=/usr/bin/other\n", Status::notRegistered},
      {"unquoted with an argument", "[Desktop Entry]\nExec=/usr/bin/pellary --hidden\n", Status::notRegistered},
      {"exec in another group", "[Desktop Action x]\n" + exec, Status::notRegistered},
      {"empty file", "", Status::notRegistered},
  };
  for (const auto& c : cases) {
    writeEntry(c.entry);
    EXPECT_EQ(AutostartEntry::status(), c.status) << c.name;
  }
}

TEST_F(AutostartEntryTest, AnEntryThatCannotBeReadIsUnknownAndAMissingProgramIsNotFound) {
  // A directory in the entry's place exists but cannot be read as a file, which must give unknown
  // and not notRegistered. Registering cannot replace it and throws.
  QDir().mkpath(AutostartEntry::entryPath());
  EXPECT_EQ(AutostartEntry::status(), Status::unknown);
  EXPECT_THROW(AutostartEntry::registerEntry(), AutostartEntryError);

  ScopedEnvironment missing("APPIMAGE", QFile::encodeName(qpath(root_ / "gone.AppImage")));
  EXPECT_EQ(AutostartEntry::programPath(), QString());
  // The directory still blocks the entry here, so notFound shows that a missing program takes
  // precedence over an unreadable entry.
  EXPECT_EQ(AutostartEntry::status(), Status::notFound);
  try {
    AutostartEntry::registerEntry();
    ADD_FAILURE() << "registered without a program";
  } catch (const AutostartEntryError& error) {
    EXPECT_STREQ(error.what(), "Pellary could not find its own program file.");
  }
}

TEST_F(AutostartEntryTest, ExecQuotesAndEscapesThePathAndReadsItBack) {
  struct Case {
    QString program;
    QString exec;
  };
  // Two layers of escaping apply. Inside the quotes a quote, dollar, backtick or backslash gets a
  // backslash, and then each backslash is doubled for the desktop file's string format. So $
  // becomes \$ and then \\$, and a single backslash ends up as four. A percent sign is doubled
  // because a single one starts a field code, and a line break is written as \n.
  const std::vector<Case> cases = {
      {"/opt/pellary/pellary", R"("/opt/pellary/pellary")"},
      {"/home/anna/My Apps/pellary", R"("/home/anna/My Apps/pellary")"},
      {R"(/tmp/say "hi"/p)", R"("/tmp/say \\"hi\\"/p")"},
      {"/tmp/a$b`c/p", R"("/tmp/a\\$b\\`c/p")"},
      {R"(/tmp/back\slash/p)", R"("/tmp/back\\\\slash/p")"},
      {"/tmp/100%/p", R"("/tmp/100%%/p")"},
      {"/tmp/line\nbreak/p", R"("/tmp/line\nbreak/p")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AutostartEntry::execValue(c.program), c.exec) << c.program.toStdString();
    EXPECT_EQ(AutostartEntry::programOfExec(c.exec), c.program) << c.program.toStdString();
  }
  // A quote that never closes yields no program. On an unquoted line leading spaces are skipped
  // and the field code after the path is not part of it.
  EXPECT_EQ(AutostartEntry::programOfExec(R"("/open/quote)"), QString());
  EXPECT_EQ(AutostartEntry::programOfExec("  /usr/bin/pellary %U"), "/usr/bin/pellary");
}

TEST_F(AutostartEntryTest, TheProductionControllerKeepsTheEntryTrueToTheChoice) {
  AutostartController controller;
  controller.reconcile(true);
  EXPECT_TRUE(controller.message().isEmpty()) << controller.message().toStdString();
  ASSERT_TRUE(QFileInfo::exists(AutostartEntry::entryPath()));
  // Takes what follows the first Exec= up to the end of its line and decodes it, so the check
  // holds whatever quoting was written.
  EXPECT_EQ(AutostartEntry::programOfExec(entryText().section("Exec=", 1).section('\n', 0, 0)), qpath(program_));
  EXPECT_EQ(AutostartController::defaultApplicationURL().toLocalFile(), qpath(program_));

  // An entry naming another program is replaced.
  writeEntry("[Desktop Entry]\nExec=/usr/bin/other\n");
  // The foreign entry reads as notRegistered, so enabling registers again and overwrites it.
  controller.reconcile(true);
  EXPECT_EQ(AutostartEntry::status(), Status::enabled);

  controller.reconcile(false);
  EXPECT_TRUE(controller.message().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(AutostartEntry::entryPath()));
}

TEST_F(AutostartEntryTest, TheProductionControllerSaysWhenTheEntryCannotBeWritten) {
  // With a directory in the way the status is unknown, for which the controller does not try to
  // register. The message is therefore the one about an unconfirmed state, not one about a failed
  // update.
  QDir().mkpath(AutostartEntry::entryPath());
  AutostartController controller;
  controller.reconcile(true);
  EXPECT_EQ(controller.message(),
            "The desktop could not confirm Open at login. Check Pellary's entry in the "
            "autostart folder.");
}

}  // namespace
}  // namespace pellary::ui
