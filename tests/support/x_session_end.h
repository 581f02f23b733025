#pragma once

// The end of an X session as the pellary program meets it: an X server of
// its own, the program on it (inside scripts/with-desktop, for the session
// bus and the keyring), a burst of large copies that keeps its workers
// classifying, and the X server killed in the middle of the burst. Shared by
// the test that checks how the program ends and the program that repeats it
// a hundred times (bench/x_session_end.cpp).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/foundation/defaults_store.h"
#include "core/settings/settings_snapshot.h"
#include "core/settings/settings_store.h"
#include "tests/support/outside_programs.h"

extern char** environ;

namespace pellary::testing {

struct XSessionEnd {
  bool recorded = false;    // the program said it keeps the history before the end
  bool ended = false;       // it ended by itself within the wait
  int exitStatus = -1;      // when it exited
  int signal = 0;           // when a signal ended it
  double secondsToEnd = 0;  // from the kill of the X server to the program's end
  std::string errors;       // what it said on standard error

  // A crash, or a sanitizer's report of one.
  bool crashed() const {
    return signal != 0 || errors.find("AddressSanitizer") != std::string::npos ||
           errors.find("runtime error:") != std::string::npos;
  }
};

namespace x_session_end {

using SteadyClock = std::chrono::steady_clock;

inline double secondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// A child with the given environment; its standard output and error go to
// `output` (read end returned through it) unless that is null, and the pipe
// `extraWrite` becomes its fd 3 when given.
inline pid_t spawn(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                   int* errorsRead, int extraWrite = -1, const std::string& input = {}) {
  int errors[2] = {-1, -1};
  int stdinPipe[2] = {-1, -1};
  if (errorsRead && ::pipe2(errors, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (!input.empty() && ::pipe2(stdinPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> arguments;
  for (const std::string& word : command) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);
  std::vector<char*> variables;
  for (const std::string& variable : environment) variables.push_back(const_cast<char*>(variable.c_str()));
  variables.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int quiet = ::open("/dev/null", O_RDWR);
    ::dup2(input.empty() ? quiet : stdinPipe[0], 0);
    ::dup2(errorsRead ? errors[1] : quiet, 2);
    ::dup2(quiet, 1);
    if (extraWrite >= 0) ::dup2(extraWrite, 3);
    ::execve(arguments[0], arguments.data(), variables.data());
    ::_exit(127);
  }
  if (errorsRead) {
    ::close(errors[1]);
    *errorsRead = errors[0];
  }
  if (!input.empty()) {
    ::close(stdinPipe[0]);
    std::size_t written = 0;
    while (written < input.size()) {
      const ssize_t n = ::write(stdinPipe[1], input.data() + written, input.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::close(stdinPipe[1]);
  }
  return pid;
}

// Appends what is there to read, waiting at most `milliseconds` for it.
inline void readSome(int fd, std::string& into, int milliseconds) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, milliseconds) <= 0) return;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
}

inline std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry(*variable);
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& override : overrides) replaced = replaced || override.rfind(name + "=", 0) == 0;
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

// A large text the privacy detectors have to read through.
inline std::string burstText(int n) {
  std::string text = "copy " + std::to_string(n) + " ";
  while (text.size() < 256 * 1024) {
    text += "Order 4711-" + std::to_string(n) + " shipped to Jane at https://shop.example/orders/";
    text += std::to_string(text.size() * 7919 % 1000003) + "?ref=a" + std::to_string(text.size()) + " today.\n";
  }
  return text;
}

}  // namespace x_session_end

// Settings and data folders under `profile`, the welcome done, that every
// run shares, as one person's would.
inline void prepareXSessionProfile(const std::filesystem::path& profile) {
  std::filesystem::create_directories(profile / "data");
  std::filesystem::create_directories(profile / "config");
  SettingsSnapshot snapshot = SettingsSnapshot::defaultSnapshot();
  snapshot.hasCompletedOnboarding = true;
  DefaultsSettingsStore(DefaultsStore::shared(profile / "config" / "pellary" / "defaults.json"),
                        std::string(DefaultsSettingsStore::standardKey))
      .save(encodeSettingsDocument(snapshot));
}

// One session: starts an X server and the program on it, copies `copies`
// large texts as fast as xclip takes them, kills the X server after
// `killAfter` of them, and waits up to `wait` for the program to end.
inline XSessionEnd endXSessionDuringBurst(const std::filesystem::path& program, const std::filesystem::path& profile,
                                          int copies = 40, int killAfter = 20,
                                          std::chrono::milliseconds wait = std::chrono::seconds(10)) {
  namespace end = x_session_end;
  // A copier that ends before it read all of its text must not end us.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ::sigaction(SIGPIPE, &ignore, &previous);
  struct RestoreOnReturn {
    struct sigaction saved;
    ~RestoreOnReturn() { ::sigaction(SIGPIPE, &saved, nullptr); }
  } restore{previous};
  XSessionEnd outcome;
  int displayPipe[2];
  if (::pipe(displayPipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t server = end::spawn({outsideProgram(std::string("Xvfb")), "-displayfd", "3", "-screen", "0",
                                   "1024x768x24", "-nolisten", "tcp", "-noreset"},
                                  end::environmentWith({}), nullptr, displayPipe[1]);
  ::close(displayPipe[1]);
  std::string display;
  for (int i = 0; i < 100 && display.find('\n') == std::string::npos; ++i) end::readSome(displayPipe[0], display, 100);
  ::close(displayPipe[0]);
  if (display.find('\n') == std::string::npos) {
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    throw std::runtime_error("the X server did not start");
  }
  display = ":" + display.substr(0, display.find('\n'));

  const std::vector<std::string> environment = end::environmentWith({
      "DISPLAY=" + display,
      "XDG_DATA_HOME=" + (profile / "data").string(),
      "XDG_CONFIG_HOME=" + (profile / "config").string(),
      "QT_QPA_PLATFORM=xcb",
      "WAYLAND_DISPLAY=",
  });
  int errors = -1;
  const pid_t pellary = end::spawn({program.string()}, environment, &errors);
  const auto started = end::SteadyClock::now();
  while (!outcome.recorded && end::secondsSince(started) < 60) {
    end::readSome(errors, outcome.errors, 50);
    outcome.recorded = outcome.errors.find("Pellary is keeping the clipboard history.") != std::string::npos;
    if (::waitpid(pellary, nullptr, WNOHANG) == pellary) break;
  }

  const std::string xclip = outsideProgram(std::string("xclip"));
  end::SteadyClock::time_point killed{};
  for (int n = 0; n < copies && outcome.recorded; ++n) {
    if (n == killAfter) {
      ::kill(server, SIGKILL);
      killed = end::SteadyClock::now();
    }
    const pid_t copier =
        end::spawn({xclip, "-selection", "clipboard", "-i"}, environment, nullptr, -1, end::burstText(n));
    ::waitpid(copier, nullptr, 0);
  }
  if (killed == end::SteadyClock::time_point{}) {
    ::kill(server, SIGKILL);
    killed = end::SteadyClock::now();
  }
  ::waitpid(server, nullptr, 0);

  int status = 0;
  while (end::secondsSince(killed) < std::chrono::duration<double>(wait).count()) {
    const pid_t done = ::waitpid(pellary, &status, WNOHANG);
    if (done == pellary) {
      outcome.ended = true;
      outcome.secondsToEnd = end::secondsSince(killed);
      break;
    }
    end::readSome(errors, outcome.errors, 2);
  }
  if (!outcome.ended) {
    ::kill(pellary, SIGKILL);
    ::waitpid(pellary, &status, 0);
  }
  // To its end, unless something the program started holds it open.
  for (int i = 0; i < 200; ++i) {
    pollfd ready{errors, POLLIN, 0};
    if (::poll(&ready, 1, 10) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(errors, buffer, sizeof buffer);
    if (n <= 0) break;
    outcome.errors.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(errors);
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status) && outcome.ended) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace pellary::testing
