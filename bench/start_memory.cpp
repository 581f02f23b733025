// Start-up time and memory of the pellary program over a history of 100,000
// clips, beside an empty history. Needs an X server, a session bus and an
// unlocked Secret Service, and overwrites the keyring's Pellary items, so it
// runs only inside the throw-away session:
//
//   scripts/with-desktop build/bench/start_memory            # 100,000 clips
//   scripts/with-desktop build/bench/start_memory N          # N clips
//   scripts/with-desktop build/bench/start_memory N RUNS     # RUNS starts each (default 3)
//   scripts/with-desktop build/bench/start_memory 50         # the panel-open target's history
//
// The history is built once through the store's save and kept under
// build/bench-cache/ (rebuilt when older than 30 days, so that the default
// lifetimes never expire it). Its keys derive from fixed bench key bytes that
// this program puts into the session's keyring before every run, so any later
// session opens the same history.
//
// The cached history is copied into the session's data folder and started
// once unmeasured (a copy has no note of a clean end, so that start reads it
// whole); each measured start then launches build/app/pellary over it, as a
// start after a clean end, and reports:
//   ready     launch -> its "keeping the clipboard history" line: the monitor
//             runs by then (start to capturing), with the program's CPU time
//             until then beside it;
//   first copy stored after start
//             launch -> a copy made right after that line is stored (seen
//             through a second connection to the database);
//   peak      the program's VmHWM once it has been idle for a second;
//   idle      its VmRSS then, and its PSS (from smaps_rollup: each shared
//             page divided among the processes that map it) beside it;
//   panel open
//             its VmRSS and PSS once `pellary toggle-search` has brought the
//             search panel up over the history and the program is idle again.
// The memory targets count RSS (idle and panel open): PSS depends on which
// other processes happen to map the same libraries, so it is shown beside
// it, never in its place.
// PELLARY_BENCH_MAPPINGS=1 also lists the largest resident mappings of each run.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime/device_salt_keyring_store.h"
#include "bench/bench_texts.h"
#include "core/settings/settings_snapshot.h"
#include "core/settings/settings_store.h"
#include "core/store/database/database.h"
#include "core/store/database/database_clip_store.h"
#include "core/store/database/runtime_paths.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/secure_random.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "core/store/keys/tabrel_key_store.h"

namespace pellary::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr const char* tabrelKeyService = "com.norvik.pellary.tabrel-key";
constexpr const char* readyLine = "Pellary is keeping the clipboard history.";
constexpr double cacheLifetime = 30.0 * 86'400;
constexpr auto waitLimit = std::chrono::seconds(60);

// Bench fixtures for the throw-away keyring only, like the tests' fixed keys.
const Bytes benchRootKey(32, 0x42);
const Bytes benchDeviceSalt(32, 0x24);

void seedKeyring() {
  for (const char* account : {"primary", "local-storage"}) {
    SystemTabrelKeyStore(tabrelKeyService, account).writeTabrelKey(benchRootKey, TabrelKeyStorageLocation::local);
  }
  SystemTabrelKeyStore(app::DeviceSaltKeyringStore::runtimeService, app::DeviceSaltKeyringStore::runtimeAccount)
      .writeTabrelKey(benchDeviceSalt, TabrelKeyStorageLocation::local);
}

struct DatabaseKeys {
  Bytes database;
  Bytes blob;
};

// Derived the way the program derives them from the seeded keyring.
DatabaseKeys derivedKeys() {
  TabrelKeyManager keys(std::make_shared<SystemTabrelKeyStore>(tabrelKeyService, "primary"),
                        std::make_shared<SystemTabrelKeyStore>(tabrelKeyService, "local-storage"),
                        std::make_shared<OpenSslCryptoBox>(), std::make_shared<SystemSecureRandomGenerator>());
  return {keys.deriveLocalStorageKey(DerivedKeyPurpose::database, benchDeviceSalt),
          keys.deriveLocalStorageKey(DerivedKeyPurpose::blob, std::nullopt)};
}

std::optional<double> filledAt(const fs::path& marker) {
  std::ifstream in(marker);
  double seconds = 0;
  if (in >> seconds) return seconds;
  return std::nullopt;
}

// The cached history, built when missing or too old: `count` texts twenty
// seconds apart (closer for a long history, so that none is older than two
// months and none expires at a start), ending at the time of building.
fs::path cachedHistory(int count, const DatabaseKeys& keys) {
  const fs::path folder = fs::path(PELLARY_BENCH_CACHE) / ("start-memory-" + std::to_string(count));
  const fs::path marker = folder / "filled-at";
  if (auto at = filledAt(marker); at && Date::now().secondsSince1970 - *at < cacheLifetime) {
    // Opened once first, so that a schema change since the cache was built
    // is applied here and not timed in every start.
    const TabrelRuntimePaths paths = TabrelRuntimePaths::resolve(folder);
    DatabaseClipStore(paths.databaseURL, paths.blobDirectoryURL, keys.database, keys.blob).checkpointWAL();
    return folder;
  }

  fs::remove_all(folder);
  const fs::path building = folder.string() + ".building";
  fs::remove_all(building);
  const TabrelRuntimePaths paths = TabrelRuntimePaths::resolve(building);
  const auto started = Clock::now();
  {
    DatabaseClipStore store(paths.databaseURL, paths.blobDirectoryURL, keys.database, keys.blob);
    TextGenerator generator(2024);
    const std::array<ClipboardSource, 4> sources{
        ClipboardSource{"org.example.editor", "Editor"}, ClipboardSource{"org.example.browser", "Browser"},
        ClipboardSource{"org.example.terminal", "Terminal"}, ClipboardSource{"org.example.mail", "Mail"}};
    constexpr double threeMonths = 90.0 * 86'400;
    const double spacing = std::min(20.0, 60.0 * 86'400 / count);
    const Date now = Date::now();
    for (int i = 0; i < count; ++i) {
      store.save(textPayload(generator.next(static_cast<std::uint64_t>(i)), now - spacing * (count - i), threeMonths,
                             sources[static_cast<std::size_t>(i) % sources.size()]));
      if ((i + 1) % 20'000 == 0) std::fprintf(stderr, "  filled %d clips\n", i + 1);
    }
    store.checkpointWAL();
    std::ofstream(building / "filled-at") << std::fixed << now.secondsSince1970 << "\n";
  }
  fs::rename(building, folder);
  std::printf("built the cached history of %d clips in %.1f s\n", count,
              std::chrono::duration<double>(Clock::now() - started).count());
  return folder;
}

struct ProcessMemory {
  std::int64_t peakKiB = 0;          // VmHWM
  std::int64_t residentKiB = 0;      // VmRSS
  std::int64_t proportionalKiB = 0;  // Pss
};

ProcessMemory memoryOf(pid_t pid) {
  ProcessMemory memory;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) memory.peakKiB = std::stoll(line.substr(6));
    if (line.rfind("VmRSS:", 0) == 0) memory.residentKiB = std::stoll(line.substr(6));
  }
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  while (std::getline(rollup, line)) {
    if (line.rfind("Pss:", 0) == 0) memory.proportionalKiB = std::stoll(line.substr(4));
  }
  return memory;
}

double mebibytes(std::int64_t kib) {
  return static_cast<double>(kib) / 1024.0;
}

// The resident mappings of the process, largest first, summed per file
// (anonymous memory as "[anonymous]").
void printLargestMappings(pid_t pid, std::size_t count) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::vector<std::pair<std::string, std::int64_t>> totals;
  std::string line;
  std::string name;
  while (std::getline(smaps, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first.find('-') != std::string::npos && first.back() != ':') {
      std::string skip;
      for (int i = 0; i < 4; ++i) fields >> skip;
      name.clear();
      std::getline(fields >> std::ws, name);
      if (name.empty()) name = "[anonymous]";
    } else if (first == "Rss:") {
      std::int64_t kib = 0;
      fields >> kib;
      auto found = std::find_if(totals.begin(), totals.end(), [&](const auto& entry) { return entry.first == name; });
      if (found == totals.end()) {
        totals.emplace_back(name, kib);
      } else {
        found->second += kib;
      }
    }
  }
  std::sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (std::size_t i = 0; i < std::min(count, totals.size()); ++i) {
    std::printf("    %8.1f MiB  %s\n", static_cast<double>(totals[i].second) / 1024.0, totals[i].first.c_str());
  }
}

// User plus system CPU time of the process, in clock ticks.
std::int64_t cpuTicksOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  std::int64_t utime = 0;
  std::int64_t stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stoll(field);
    if (index == 15) {
      stime = std::stoll(field);
      break;
    }
  }
  return utime + stime;
}

// Runs the program's own verb, which hands the toggle to the running one.
bool toggleSearch() {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDERR_FILENO);
    ::execl(PELLARY_PROGRAM, PELLARY_PROGRAM, "toggle-search", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// How many windows of the process are mapped, as xdotool finds them: the
// tray's icon may be one before the panel is.
int visibleWindowCount(pid_t pid) {
  const std::string command = "xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  int count = 0;
  char line[64];
  while (std::fgets(line, sizeof line, pipe) != nullptr) ++count;
  ::pclose(pipe);
  return count;
}

bool xclip(const std::string& text) {
  FILE* pipe = ::popen("xclip -selection clipboard -i", "w");
  if (pipe == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), pipe) == text.size();
  return ::pclose(pipe) == 0 && written;
}

struct StartFigures {
  double readyMs = 0;
  double readyCpuMs = 0;  // the program's own CPU time until ready: what load does not change
  double capturedMs = 0;
  ProcessMemory memory;
  ProcessMemory panelOpen;
};

class Program {
 public:
  Program() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    launched_ = Clock::now();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(fds[1], STDERR_FILENO);
      ::execl(PELLARY_PROGRAM, PELLARY_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    output_ = fds[0];
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  Clock::time_point launched() const { return launched_; }

  // Reads the program's error output until the line appears; false when it
  // exits or the time is up first.
  bool waitForLine(const std::string& wanted) {
    const auto deadline = Clock::now() + waitLimit;
    while (Clock::now() < deadline) {
      pollfd descriptor{output_, POLLIN, 0};
      if (::poll(&descriptor, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t read = ::read(output_, buffer, sizeof buffer);
      if (read <= 0) return false;
      text_.append(buffer, static_cast<std::size_t>(read));
      if (text_.find(wanted) != std::string::npos) return true;
    }
    return false;
  }
  const std::string& output() const { return text_; }

  // Waits until the program has used no CPU for a second.
  void waitUntilIdle() {
    const auto deadline = Clock::now() + waitLimit;
    std::int64_t last = cpuTicksOf(pid_);
    int quiet = 0;
    while (quiet < 10 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const std::int64_t now = cpuTicksOf(pid_);
      quiet = now == last ? quiet + 1 : 0;
      last = now;
    }
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  Clock::time_point launched_;
  std::string text_;
};

std::optional<std::int64_t> newestRow(Database& database) {
  return database.read([](DatabaseConnection& c) { return c.fetchInt64("SELECT MAX(id) FROM clips"); });
}

StartFigures measureStart(const fs::path& dataFolder, const DatabaseKeys& keys, int run) {
  StartFigures figures;
  Program program;
  if (!program.waitForLine(readyLine)) {
    throw std::runtime_error("pellary did not become ready; its output:\n" + program.output());
  }
  figures.readyMs = Milliseconds(Clock::now() - program.launched()).count();
  figures.readyCpuMs =
      1000.0 * static_cast<double>(cpuTicksOf(program.pid())) / static_cast<double>(::sysconf(_SC_CLK_TCK));

  // The program has created or opened the database by now.
  Database reader(dataFolder / "Pellary" / "tabrel.sqlite", keys.database);
  const auto before = newestRow(reader);
  if (!xclip("start-memory bench copy " + std::to_string(run) + " " + std::to_string(Date::now().secondsSince1970))) {
    throw std::runtime_error("xclip failed");
  }
  const auto deadline = Clock::now() + waitLimit;
  while (newestRow(reader) == before) {
    if (Clock::now() >= deadline) throw std::runtime_error("the copy was not stored");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  figures.capturedMs = Milliseconds(Clock::now() - program.launched()).count();

  program.waitUntilIdle();
  figures.memory = memoryOf(program.pid());
  if (std::getenv("PELLARY_BENCH_MAPPINGS")) printLargestMappings(program.pid(), 25);

  const int windowsBefore = visibleWindowCount(program.pid());
  if (windowsBefore < 0) throw std::runtime_error("xdotool could not be run");
  if (!toggleSearch()) throw std::runtime_error("pellary toggle-search failed");
  const auto shownBy = Clock::now() + waitLimit;
  while (visibleWindowCount(program.pid()) <= windowsBefore) {
    if (Clock::now() >= shownBy) throw std::runtime_error("the search panel did not come up");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  program.waitUntilIdle();
  figures.panelOpen = memoryOf(program.pid());
  if (std::getenv("PELLARY_BENCH_MAPPINGS")) {
    std::printf("    with the panel open:\n");
    printLargestMappings(program.pid(), 25);
  }
  return figures;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void measure(const std::string& label, const std::optional<fs::path>& history, const DatabaseKeys& keys, int runs) {
  const char* data = std::getenv("XDG_DATA_HOME");
  const fs::path dataFolder = data;
  std::printf("%s:\n", label.c_str());
  std::vector<double> ready;
  std::vector<double> readyCpu;
  std::vector<double> captured;
  std::vector<double> peak;
  std::vector<double> idle;
  std::vector<double> idlePss;
  std::vector<double> open;
  std::vector<double> openPss;
  fs::remove_all(dataFolder / "Pellary");
  if (history) {
    fs::copy(*history / "Pellary", dataFolder / "Pellary", fs::copy_options::recursive);
    // A copied history has no note of a clean end (as after a crash): its
    // first start reads it whole. The starts measured are the ones after a
    // clean end, as at every login.
    measureStart(dataFolder, keys, -1);
  }
  const auto print = [](const char* name, double readyMs, double cpuMs, double capturedMs, double peakMiB,
                        double idleMiB, double idlePssMiB, double openMiB, double openPssMiB) {
    std::printf(
        "  %-6s ready %7.1f ms (CPU %6.1f ms)   first copy stored after start %7.1f ms   peak RSS %6.1f MiB   idle "
        "RSS %6.1f MiB (PSS %6.1f)   panel open RSS %6.1f MiB (PSS %6.1f)\n",
        name, readyMs, cpuMs, capturedMs, peakMiB, idleMiB, idlePssMiB, openMiB, openPssMiB);
  };
  for (int run = 0; run < runs; ++run) {
    const StartFigures figures = measureStart(dataFolder, keys, run);
    ready.push_back(figures.readyMs);
    readyCpu.push_back(figures.readyCpuMs);
    captured.push_back(figures.capturedMs);
    peak.push_back(mebibytes(figures.memory.peakKiB));
    idle.push_back(mebibytes(figures.memory.residentKiB));
    idlePss.push_back(mebibytes(figures.memory.proportionalKiB));
    open.push_back(mebibytes(figures.panelOpen.residentKiB));
    openPss.push_back(mebibytes(figures.panelOpen.proportionalKiB));
    const std::string name = "run " + std::to_string(run + 1) + ":";
    print(name.c_str(), ready.back(), readyCpu.back(), captured.back(), peak.back(), idle.back(), idlePss.back(),
          open.back(), openPss.back());
  }
  print("median:", median(ready), median(readyCpu), median(captured), median(peak), median(idle), median(idlePss),
        median(open), median(openPss));
  std::fflush(stdout);
}

// The program opens its onboarding window instead of capturing until the
// settings say onboarding is done.
void markOnboardingCompleted() {
  SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  settings.hasCompletedOnboarding = true;
  DefaultsSettingsStore(DefaultsStore::standard(), "pellary.settings.v1").save(encodeSettingsDocument(settings));
}

int positive(const char* text, int fallback) {
  if (text == nullptr) return fallback;
  const std::string value = text;
  const bool digits = !value.empty() && value.size() <= 9 && std::all_of(value.begin(), value.end(), ::isdigit);
  return digits ? std::max(1, std::stoi(value)) : -1;
}

}  // namespace
}  // namespace pellary::bench

int main(int argc, char** argv) {
  using namespace pellary::bench;
  if (std::getenv("PELLARY_DESKTOP_INNER") == nullptr || std::getenv("XDG_DATA_HOME") == nullptr) {
    std::fprintf(stderr, "start_memory replaces the keyring's Pellary items: run it inside scripts/with-desktop\n");
    return 2;
  }
  const int count = positive(argc > 1 ? argv[1] : nullptr, 100'000);
  const int runs = positive(argc > 2 ? argv[2] : nullptr, 3);
  if (count < 0 || runs < 0) {
    std::fprintf(stderr, "usage: start_memory [clips [runs]]\n");
    return 2;
  }
  try {
    seedKeyring();
    markOnboardingCompleted();
    const DatabaseKeys keys = derivedKeys();
    const fs::path history = cachedHistory(count, keys);
    std::printf(
        "pellary start and memory (targets: ready <= 300 ms at 100,000 clips; first copy stored after start <= 300 "
        "ms at 1,000,000; idle RSS <= 60 MiB at any history up to 1,000,000; panel open RSS <= 80 MiB over 50 "
        "clips. The memory targets count RSS, not peak RSS or PSS; PSS is shown beside it)\n");
    measure("empty history", std::nullopt, keys, runs);
    measure(std::to_string(count) + " clips", history, keys, runs);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "start_memory: %s\n", error.what());
    return 1;
  }
  return 0;
}
