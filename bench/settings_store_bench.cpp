// One write of the settings document as every settings change makes it:
// encode the default-sized document and store it through the defaults file
// (temporary file, fsync, rename). Reports the median and the 99th
// percentile of single writes beside the mean.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "core/foundation/defaults_store.h"
#include "core/settings/settings_snapshot.h"
#include "core/settings/settings_store.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

double percentile(std::vector<double> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[index];
}

void BM_SettingsDocumentWrite(benchmark::State& state) {
  testing::TemporaryDirectory folder("pellary-bench-settings");
  DefaultsSettingsStore store(DefaultsStore::shared(folder.path() / "defaults.json"),
                              std::string(DefaultsSettingsStore::standardKey));
  SettingsSnapshot document = SettingsSnapshot::defaultSnapshot();
  std::vector<double> microseconds;
  std::size_t documentBytes = 0;
  for (auto _ : state) {
    // A real change each time, as a toggle in the settings window makes.
    document.general.launchAtLogin = !document.general.launchAtLogin;
    const auto start = std::chrono::steady_clock::now();
    const Bytes bytes = encodeSettingsDocument(document);
    store.save(bytes);
    const auto end = std::chrono::steady_clock::now();
    microseconds.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    documentBytes = bytes.size();
  }
  state.counters["median_us"] = percentile(microseconds, 0.5);
  state.counters["p99_us"] = percentile(microseconds, 0.99);
  state.counters["document_bytes"] = static_cast<double>(documentBytes);
}
BENCHMARK(BM_SettingsDocumentWrite)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
}  // namespace pellary
