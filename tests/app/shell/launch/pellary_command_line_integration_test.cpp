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
  const Case cases[] = {
      {"--help", "Usage: pellary [\\s\\S]*pellary search QUERY[\\s\\S]*--version\\n"},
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
