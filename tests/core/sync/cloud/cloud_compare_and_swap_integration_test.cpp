#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "tests/support/cloud_test_database.h"

namespace pellary {
namespace {

using testing::CloudTestDatabase;
using testing::PouchdbServer;

// A child process with a pipe to its standard input and one from its output.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = ::fdopen(in[1], "w");
    output_ = ::fdopen(out[0], "r");
  }
  ~Child() {
    if (input_ != nullptr) std::fclose(input_);
    if (output_ != nullptr) std::fclose(output_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  void writeLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), input_);
    std::fflush(input_);
  }
  std::string readLine() {
    char buffer[512] = {};
    if (std::fgets(buffer, sizeof(buffer), output_) == nullptr) return {};
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }

 private:
  pid_t pid_ = -1;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
};

TEST(CloudCompareAndSwap, TwoProcessesSavingOnOneBaseRevisionLetExactlyOneWin) {
  CloudTestDatabase db;
  db.database->saveZone(db.zoneName, CancellationToken());
  CloudRecord base;
  base.recordID = {"settings", db.zoneName};
  base.recordType = "Settings";
  base.encryptedValues = {{"useCount", CloudValue(std::int64_t{1})}};
  CloudSaveResult first = db.database->saveRecord(base, CancellationToken());
  ASSERT_TRUE(std::holds_alternative<CloudRecord>(first));
  std::string baseRev = *std::get<CloudRecord>(first).changeTag;

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Child a({PELLARY_CLOUD_SAVE_CHILD, PouchdbServer::shared().url(), db.zoneName, PouchdbServer::shared().admin().user,
             baseRev, "10", (db.cache.path() / "a").string()});
    Child b({PELLARY_CLOUD_SAVE_CHILD, PouchdbServer::shared().url(), db.zoneName, PouchdbServer::shared().admin().user,
             baseRev, "20", (db.cache.path() / "b").string()});
    for (Child* child : {&a, &b}) {
      child->writeLine(PouchdbServer::shared().admin().password);
      ASSERT_EQ(child->readLine(), "ready");
    }
    a.writeLine("go");
    b.writeLine("go");
    std::string resultA = a.readLine();
    std::string resultB = b.readLine();

    bool aWon = resultA.rfind("saved ", 0) == 0;
    bool bWon = resultB.rfind("saved ", 0) == 0;
    ASSERT_NE(aWon, bWon) << resultA << " / " << resultB;
    const std::string& winner = aWon ? resultA : resultB;
    const std::string& loser = aWon ? resultB : resultA;
    std::string winnerRev = winner.substr(6);
    // The loser gets 14 with the winner's document: its revision and value.
    EXPECT_EQ(loser, "failed 14 " + winnerRev + (aWon ? " 10" : " 20"));

    baseRev = winnerRev;
  }
}

}  // namespace
}  // namespace pellary
