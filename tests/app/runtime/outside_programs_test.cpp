// The tests' way of starting outside programs: a listed program is found on
// PATH, and a missing or unlisted one fails with one line saying what to do.
#include "tests/support/outside_programs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temporary_directory.h"

namespace pellary::testing {
namespace {

// PATH belongs to the whole process, so it is saved before each test and put back afterwards, even
// when an assertion fails.
class OutsideProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_ = path != nullptr ? path : "";
  }
  void TearDown() override { ::setenv("PATH", saved_.c_str(), 1); }

  std::string saved_;
};

// Turns the thrown error into text so that whole messages can be compared. A call that succeeds
// gives "no failure", which matches no expected row.
std::string failureOf(const std::string& name) {
  try {
    outsideProgram(name);
  } catch (const OutsideProgramError& error) {
    return error.what();
  }
  return "no failure";
}

TEST_F(OutsideProgramsTest, AMissingOrUnlistedProgramNamesWhatToDo) {
  // An empty folder is the whole PATH, so even an installed xprop cannot be found.
  TemporaryDirectory empty("pellary-no-programs");
  ::setenv("PATH", empty.path().c_str(), 1);
  struct Row {
    const char* program;
    const char* failure;
  };
  const Row rows[] = {
      {"xprop", "xprop is not installed: install the Debian package x11-utils (scripts/install-deps installs it)"},
      {"secret-tool",
       "secret-tool is not installed: install the Debian package libsecret-tools (scripts/install-deps installs it)"},
      {"xmessage", "xmessage is not in scripts/outside-programs: list it there with its Debian package"},
  };
  for (const Row& row : rows) EXPECT_EQ(failureOf(row.program), row.failure) << row.program;
}

TEST_F(OutsideProgramsTest, AListedProgramIsFoundOnThePathAndAPathIsKept) {
  TemporaryDirectory folder("pellary-programs");
  const std::filesystem::path tool = folder.path() / "xclip";
  { std::ofstream(tool) << "#!/bin/sh\n"; }
  // A lookup for programs needs the execute permission, which a newly written file does not have.
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  // The first entry does not exist, so the search has to go past it to the second.
  const std::string path = (folder.path() / "missing").string() + ":" + folder.path().string();
  ::setenv("PATH", path.c_str(), 1);

  EXPECT_EQ(outsideProgram(std::string("xclip")), tool.string());
  EXPECT_EQ(outsideProgramPackage("xclip"), "xclip");
  // An absolute path comes back as given, although its folder is not on PATH and the name is not a
  // listed program.
  EXPECT_EQ(outsideProgram(std::string("/opt/built/helper")), "/opt/built/helper");
}

}  // namespace
}  // namespace pellary::testing
