// The end of an X session, a hundred times: an X server of its own for each
// run, the pellary program on it, a burst of large copies, and the server
// killed in the middle of the burst. Reports how each run ended and how long
// after the server went, and fails when one crashed, hung, or took longer
// than a second. Needs the session bus and keyring of the throw-away session:
//
//   scripts/with-desktop build/bench/x_session_end                  # 100 runs of build/app/pellary
//   scripts/with-desktop build/bench/x_session_end RUNS [PROGRAM]   # another build's program, say
//                                                                   # one built with AddressSanitizer
#include "tests/support/x_session_end.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "tests/support/temporary_directory.h"

int main(int argc, char** argv) {
  using pellary::testing::XSessionEnd;
  const int runs = argc > 1 ? std::atoi(argv[1]) : 100;
  const std::string program = argc > 2 ? argv[2] : PELLARY_PROGRAM;
  if (runs <= 0) {
    std::fprintf(stderr, "usage: x_session_end [RUNS [PROGRAM]]\n");
    return 2;
  }
  constexpr double limit = 1.0;  // seconds from the server's end to the program's
  try {
    pellary::testing::TemporaryDirectory profile("pellary-x-session-end");
    pellary::testing::prepareXSessionProfile(profile.path());
    std::vector<double> times;
    int crashes = 0, hangs = 0, slow = 0, otherStatus = 0, notRecording = 0;
    for (int run = 1; run <= runs; ++run) {
      const XSessionEnd end = pellary::testing::endXSessionDuringBurst(program, profile.path());
      const char* verdict = "ok";
      if (!end.recorded) {
        ++notRecording;
        verdict = "never recorded";
      } else if (end.crashed()) {
        ++crashes;
        verdict = "CRASHED";
      } else if (!end.ended) {
        ++hangs;
        verdict = "HUNG";
      } else if (end.secondsToEnd > limit) {
        ++slow;
        verdict = "SLOW";
      } else if (end.exitStatus != 1) {
        ++otherStatus;
        verdict = "other status";
      }
      if (end.ended) times.push_back(end.secondsToEnd);
      std::printf("run %3d: %-14s status %d signal %d, ended %.3f s after the X server\n", run, verdict, end.exitStatus,
                  end.signal, end.secondsToEnd);
      if (std::string(verdict) != "ok") std::printf("%s\n", end.errors.c_str());
      std::fflush(stdout);
    }
    std::sort(times.begin(), times.end());
    const double median = times.empty() ? 0 : times[times.size() / 2];
    const double worst = times.empty() ? 0 : times.back();
    std::printf(
        "\n%d runs: %d crashed, %d hung, %d over %.1f s, %d with another status, %d never recorded; end after the "
        "X server: median %.3f s, slowest %.3f s\n",
        runs, crashes, hangs, slow, limit, otherStatus, notRecording, median, worst);
    return crashes + hangs + slow + otherStatus + notRecording == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "x_session_end: %s\n", error.what());
    return 1;
  }
}
