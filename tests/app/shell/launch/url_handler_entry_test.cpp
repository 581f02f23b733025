// Which program opens pellary:// links once Pellary runs installed: the
// user's own entry that a checkout left goes, anything else stays.
#include "app/shell/launch/url_handler_entry.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace pellary::app {
namespace {

namespace fs = std::filesystem;

// Containment goes by whole path components. "/work/wt/x/build-package" starts with the same
// characters as "/work/wt/x/build" yet counts as outside, so a plain string prefix check would
// fail that row. The test creates none of these paths.
TEST(UrlHandlerEntryTest, ProgramOutsideItsBuildTreeRunsInstalled) {
  struct Case {
    const char* name;
    const char* program;
    const char* buildTree;
    bool installed;
  };
  const Case cases[] = {
      {"checkout build", "/work/wt/x/build/app/pellary", "/work/wt/x/build", false},
      {"build tree with a trailing slash", "/work/wt/x/build/app/pellary", "/work/wt/x/build/", false},
      {"installed", "/usr/bin/pellary", "/work/wt/x/build", true},
      {"sibling folder with the same start", "/work/wt/x/build-package/app/pellary", "/work/wt/x/build", true},
      {"another checkout", "/home/a/pellary/build/app/pellary", "/work/wt/x/build", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runsInstalled(c.program, c.buildTree), c.installed);
  }
}

TEST(UrlHandlerEntryTest, ThisTestRunsFromItsBuildTree) {
  // The test program is built beside the program, inside the build tree.
  EXPECT_FALSE(thisProgramRunsInstalled());
}

class UrlHandlerEntryFolderTest : public ::testing::Test {
 protected:
  // The folder does not exist until write() makes it, so the "no entry" row also runs without an
  // applications folder.
  fs::path folder() const { return fs::path(dir_.path().toStdString()) / "applications"; }
  fs::path entry() const { return folder() / urlHandlerEntryFileName; }
  // The folder has to come first, because an ofstream cannot create a file in a missing one and
  // would fail silently. The temporary stream closes at the end of its statement, so the content
  // is on disk before the code under test reads it.
  void write(const std::string& content) const {
    fs::create_directories(folder());
    std::ofstream(entry()) << content;
  }

  QTemporaryDir dir_;
};

// Each row that expects removal names an absolute program ending in build/app/pellary in the Exec
// of its [Desktop Entry] group. The other rows each miss one part of that: the path, the group,
// the closing quote or the Exec itself.
TEST_F(UrlHandlerEntryFolderTest, RemovesOnlyACheckoutsEntry) {
  const fs::path installed = "/usr/bin/pellary";
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no entry at all
    UrlHandlerRepair repair;
  };
  // The row with escapes goes through two rounds of unescaping. The C++ literal puts \\$x in the
  // file, the desktop entry's string rule makes that \$x, and the quoting rule of Exec makes it
  // $x, so the program is "/home/a b/$x/build/app/pellary".
  const Case cases[] = {
      {"no entry", std::nullopt, UrlHandlerRepair::none},
      {"a checkout's build, as scripts/run writes it",
       "[Desktop Entry]\nType=Application\nName=Pellary\nExec=\"/work/wt/x/build/app/pellary\" %u\n"
       "MimeType=x-scheme-handler/pellary;\n",
       UrlHandlerRepair::removed},
      {"a checkout whose path needs escapes", "[Desktop Entry]\nExec=\"/home/a b/\\\\$x/build/app/pellary\" %u\n",
       UrlHandlerRepair::removed},
      {"a checkout that is gone, unquoted", "[Desktop Entry]\nExec=/gone/build/app/pellary %u\n",
       UrlHandlerRepair::removed},
      {"the installed program itself", "[Desktop Entry]\nExec=/usr/bin/pellary %u\n", UrlHandlerRepair::none},
      {"by name, found on PATH", "[Desktop Entry]\nExec=pellary %u\n", UrlHandlerRepair::none},
      {"the user's own wrapper", "[Desktop Entry]\nExec=/usr/bin/env QT_SCALE_FACTOR=2 pellary %u\n",
       UrlHandlerRepair::none},
      {"another program's Exec in another group",
       "[Desktop Action x]\nExec=/tmp/build/app/pellary\n[Desktop Entry]\nExec=/usr/bin/pellary %u\n",
       UrlHandlerRepair::none},
      {"no Exec", "[Desktop Entry]\nName=Pellary\n", UrlHandlerRepair::none},
      {"an open quote", "[Desktop Entry]\nExec=\"/tmp/build/app/pellary %u\n", UrlHandlerRepair::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, an entry that an earlier row expects to stay would still be there for the next
    // one.
    fs::remove_all(folder());
    if (c.content) write(*c.content);
    std::string failure;
    EXPECT_EQ(forgetCheckoutUrlHandler(folder(), installed, failure), c.repair);
    // Leaving an entry alone is a normal outcome, so the failure text stays empty for `none` as
    // well as for `removed`.
    EXPECT_EQ(failure, "");
    EXPECT_EQ(fs::exists(entry()), c.content.has_value() && c.repair == UrlHandlerRepair::none);
  }
}

TEST_F(UrlHandlerEntryFolderTest, LeavesALinkedEntryAlone) {
  // A link is a choice the user made by hand.
  fs::create_directories(folder());
  // The target holds an Exec that would get a regular file removed, so only its being a link can
  // explain the answer `none`.
  const fs::path target = fs::path(dir_.path().toStdString()) / "mine.desktop";
  std::ofstream(target) << "[Desktop Entry]\nExec=/tmp/build/app/pellary %u\n";
  fs::create_symlink(target, entry());
  std::string failure;
  EXPECT_EQ(forgetCheckoutUrlHandler(folder(), "/usr/bin/pellary", failure), UrlHandlerRepair::none);
  EXPECT_TRUE(fs::is_symlink(entry()));
}

// The link's target text decides, not whether the target exists: a link to a checkout that is gone
// still goes. The relative row stays although, seen from bin, it leads to the very build file made
// below.
TEST_F(UrlHandlerEntryFolderTest, RemovesOnlyTheCommandLinkACheckoutMade) {
  const fs::path installed = "/usr/bin/pellary";
  const fs::path bin = fs::path(dir_.path().toStdString()) / "bin";
  const fs::path checkout = fs::path(dir_.path().toStdString()) / "checkout";
  fs::create_directories(checkout / "build" / "app");
  std::ofstream(checkout / "build" / "app" / "pellary") << "a build";
  struct Case {
    const char* name;
    std::optional<fs::path> linkTo;      // a symbolic link to this
    std::optional<std::string> content;  // else a file with this content; neither: nothing there
    UrlHandlerRepair repair;
  };
  // The row with ".." needs the path normalised first: build/app/../app/pellary becomes
  // build/app/pellary and then matches.
  const Case cases[] = {
      {"nothing there", std::nullopt, std::nullopt, UrlHandlerRepair::none},
      {"the link scripts/run makes", checkout / "build" / "app" / "pellary", std::nullopt, UrlHandlerRepair::removed},
      {"to a checkout that is gone", fs::path("/gone/checkout/build/app/pellary"), std::nullopt,
       UrlHandlerRepair::removed},
      {"through a folder that is not the build's", checkout / "build" / "app" / ".." / "app" / "pellary", std::nullopt,
       UrlHandlerRepair::removed},
      {"to the installed program", installed, std::nullopt, UrlHandlerRepair::none},
      {"to another build folder", fs::path("/opt/pellary/build-package/app/pellary"), std::nullopt,
       UrlHandlerRepair::none},
      {"to a program of another name", checkout / "build" / "app" / "pellary-wrapper", std::nullopt,
       UrlHandlerRepair::none},
      {"relative", fs::path("../checkout/build/app/pellary"), std::nullopt, UrlHandlerRepair::none},
      {"the user's own script", std::nullopt, std::string("#!/bin/sh\nexec /usr/bin/pellary \"$@\"\n"),
       UrlHandlerRepair::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(bin);
    fs::create_directories(bin);
    // create_symlink does not ask for an existing target, which is what lets the rows with missing
    // programs be set up.
    if (c.linkTo) fs::create_symlink(*c.linkTo, bin / "pellary");
    if (c.content) std::ofstream(bin / "pellary") << *c.content;
    std::string failure;
    EXPECT_EQ(forgetCheckoutCommandLink(bin, installed, failure), c.repair);
    EXPECT_EQ(failure, "");
    // fs::exists follows links and is false for a dangling one, so the link itself is asked about
    // first. Otherwise a dangling link that was rightly kept would look removed.
    const bool there = fs::is_symlink(fs::symlink_status(bin / "pellary")) || fs::exists(bin / "pellary");
    EXPECT_EQ(there, (c.linkTo || c.content) && c.repair == UrlHandlerRepair::none);
  }
  // Two of the removed links lead to this file, so a removal that followed the link would delete
  // it.
  EXPECT_TRUE(fs::exists(checkout / "build" / "app" / "pellary")) << "the build itself stays";
}

}  // namespace
}  // namespace pellary::app
