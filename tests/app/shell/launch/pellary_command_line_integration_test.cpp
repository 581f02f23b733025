// `pellary --help` and `pellary --version` as a person types them: they print
// and end with status 0, with no instance running and no profile touched.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/pellary_program.h"

namespace pellary::app {
namespace {

using pellary::testing::pellaryProgram;
using pellary::testing::runTool;

TEST(PellaryCommandLineIntegrationTest, HelpAndVersionPrintAndSucceed) {
  static int argc = 1;
  static char name[] = "pellary-command-line-test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  ASSERT_TRUE(std::filesystem::exists(pellaryProgram())) << "build the pellary target first";
  struct Case {
    const char* argument;
    const char* printed;  // the whole output, as a pattern
  };
  // The help names every command with what it does.
  std::string help = "Usage: pellary [\\s\\S]*pellary search QUERY[\\s\\S]*";
  for (const char* command :
       {"search QUERY +prints the matching entries", "set N +puts the Nth entry", "clear +asks \"Clear the tabrel\\?\"",
        "toggle-incognito +turns incognito", "save-snippet \\[TITLE\\] +keeps the clipboard's text as a snippet",
        "save-selection +keeps what is selected", "show-menu +opens the Pellary menu",
        "toggle-search +opens or closes the search panel", "settings +opens the settings window",
        "pellary://URL\\.\\.\\. +follows the links", "--help, --version +prints this help",
        "Exit status: 0 done, 1 failed[^\\n]*, 2 a wrong command line, 3 Pellary is not running"}) {
    help += std::string(command) + "[\\s\\S]*";
  }
  const Case cases[] = {
      {"--help", help.c_str()},
      {"-h", "Usage: pellary [\\s\\S]*--help[\\s\\S]*"},
      {"--version", "pellary [0-9]+\\.[0-9]+\\.[0-9]+\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const pellary::testing::ToolResult result =
        runTool(QString::fromStdString(pellaryProgram().string()), {QString::fromLatin1(c.argument)});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_TRUE(std::regex_match(result.output, std::regex(c.printed))) << result.output;
    EXPECT_EQ(result.errors, "");
  }
}

}  // namespace
}  // namespace pellary::app
