// A copy of several files in the pellary program (inside scripts/with-desktop):
// a file manager offers them as one text/uri-list; every file is captured,
// stored, found by its name and restored.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/clip/type_identifiers.h"
#include "tests/support/pellary_program.h"
#include "tests/support/temporary_directory.h"

namespace pellary::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pellary::testing::pellaryProgram;
using pellary::testing::runTool;
using pellary::testing::within;
using Profile = pellary::testing::PellaryProfile;
using RunningProgram = pellary::testing::RunningPellary;

std::string pellaryCommand(const Profile& profile, const QStringList& arguments) {
  return runTool(QString::fromStdString(pellaryProgram().string()), arguments, {}, profile.environment()).output;
}

void offer(const char* target, const std::string& bytes) {
  runTool("xclip", {"-selection", "clipboard", "-t", target, "-i"}, QByteArray::fromStdString(bytes));
}

TEST(PellaryFileCopiesIntegrationTest, EveryFileOfACopyIsKeptFoundAndRestored) {
  static int argc = 1;
  static char name[] = "pellary-file-copies-test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  ASSERT_TRUE(fs::exists(pellaryProgram())) << "build the pellary target first";

  pellary::testing::TemporaryDirectory files{"pellary-file-copies"};
  std::vector<std::string> uris;
  for (const char* file : {"meeting notes.txt", "quarterly.pdf", "passwd"}) {
    std::ofstream(files.path() / file) << "contents of " << file;
    uris.push_back(QUrl::fromLocalFile(QString::fromStdString((files.path() / file).string()))
                       .toString(QUrl::FullyEncoded)
                       .toStdString());
  }
  std::string uriList;
  for (const std::string& uri : uris) uriList += uri + "\r\n";

  Profile profile;
  RunningProgram pellary(profile);
  ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();
  offer("text/uri-list", "# copied by a file manager\r\n" + uriList);
  // Found by the name of a file after the first.
  std::string found;
  EXPECT_TRUE(within(10s, [&] {
    found = pellaryCommand(profile, {"search", "passwd"});
    return found.find("passwd") != std::string::npos;
  })) << pellary.errors();
  EXPECT_NE(found.find("quarterly.pdf"), std::string::npos) << found;

  offer("UTF8_STRING", "something else");
  ASSERT_TRUE(within(10s, [&] { return pellaryCommand(profile, {"search", "something"}).rfind("1. ", 0) == 0; }));
  EXPECT_EQ(
      runTool(QString::fromStdString(pellaryProgram().string()), {"set", "2"}, {}, profile.environment()).exitCode, 0);
  EXPECT_TRUE(within(5s, [&] {
    return runTool("xclip", {"-selection", "clipboard", "-o", "-t", "text/uri-list"}).output == uriList;
  })) << runTool("xclip", {"-selection", "clipboard", "-o", "-t", "text/uri-list"}).output;

  ASSERT_TRUE(pellary.quit()) << pellary.errors();
  const std::vector<Clip> stored = profile.storedClips();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].kind, ClipKind::file);
  const std::vector<ClipRepresentation> representations = profile.representationsOf(stored[1]);
  ASSERT_EQ(representations.size(), 1u);
  EXPECT_EQ(representations[0].uti, type_identifier::fileURL);
  ASSERT_TRUE(representations[0].data.has_value());
  EXPECT_EQ(std::string(representations[0].data->begin(), representations[0].data->end()),
            uris[0] + "\n" + uris[1] + "\n" + uris[2]);
}

}  // namespace
}  // namespace pellary::app
