// The X server goes away while the program classifies a burst of copies, as
// at the end of a desktop session: the program ends by itself with status 1
// and without a crash, every time (run under AddressSanitizer in a sanitizer
// build, where a worker reaching what the end has torn down is reported).
// How fast it ends is measured by bench/x_session_end.cpp.
#include <gtest/gtest.h>

#include "tests/support/pellary_program.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/x_session_end.h"

namespace pellary::app {
namespace {

TEST(PellaryXSessionEndIntegrationTest, TheProgramEndsWithoutACrashWhenTheXServerDiesDuringABurst) {
  ASSERT_TRUE(std::filesystem::exists(pellary::testing::pellaryProgram())) << "build the pellary target first";
  pellary::testing::TemporaryDirectory profile("pellary-x-session-end");
  pellary::testing::prepareXSessionProfile(profile.path());
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const pellary::testing::XSessionEnd end =
        pellary::testing::endXSessionDuringBurst(pellary::testing::pellaryProgram(), profile.path());
    ASSERT_TRUE(end.recorded) << end.errors;
    EXPECT_TRUE(end.ended) << "still running after the X server went: " << end.errors;
    EXPECT_FALSE(end.crashed()) << "signal " << end.signal << ": " << end.errors;
    EXPECT_EQ(end.exitStatus, 1) << end.errors;
  }
}

}  // namespace
}  // namespace pellary::app
