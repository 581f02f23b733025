// Classification cost per byte of ordinary prose, with and without one
// secret in it. A 1 MiB text has to be classified well inside the 200 ms
// between two clipboard polls.
#include <benchmark/benchmark.h>

#include <string>

#include "core/clip/privacy_classifier.h"

namespace {

using pellary::ClipboardSource;
using pellary::DefaultPrivacyClassifier;

// Measures classify() on texts made by repeating this paragraph, once as it is and once with a
// card number in the middle. Both kinds have exactly the requested length and are built before
// timing starts, so their figures can be compared size by size.
const char* const prose =
    "The committee met on Tuesday afternoon to review the draft of the annual report. Several members asked for "
    "clearer figures on the maintenance budget, and the secretary agreed to circulate a revised table before the "
    "next meeting. Weather permitting, the garden tour will go ahead as planned; volunteers should bring gloves, "
    "water and a hat. Questions about the schedule can be raised at the front desk during opening hours.\n";

std::string proseOfSize(std::size_t size) {
  std::string text;
  while (text.size() < size) text += prose;
  text.resize(size);
  return text;
}

// The prose is shortened by the secret's 26 characters to keep the total exact: for 1,024, 998
// characters of prose with the secret put in at 499. Size must be at least 26, or the unsigned
// subtraction wraps.
std::string proseWithSecret(std::size_t size) {
  const std::string secret = " card 4111 1111 1111 1111 ";
  std::string text = proseOfSize(size - secret.size());
  text.insert(text.size() / 2, secret);
  return text;
}

void classify(benchmark::State& state, const std::string& text) {
  // Made once outside the loop, so the cost of setting up the classifier is not counted.
  DefaultPrivacyClassifier classifier({}, {});
  const ClipboardSource source{"org.example.Editor", "Editor"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(classifier.classify(text, source, {}));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  // The library multiplies the bytes by the iterations, divides by the time and inverts the
  // result, which gives seconds per byte. 100 runs over 1 MiB in one second come out as about
  // 9.5e-9, or 9.5 ns.
  state.counters["ns_per_byte"] = benchmark::Counter(
      static_cast<double>(text.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ClassifyProse(benchmark::State& state) {
  classify(state, proseOfSize(static_cast<std::size_t>(state.range(0))));
}

void BM_ClassifyProseWithSecret(benchmark::State& state) {
  classify(state, proseWithSecret(static_cast<std::size_t>(state.range(0))));
}

// Three sizes, 1 KiB, 64 KiB and 1 MiB, show whether the cost per byte stays level as the text
// grows.
BENCHMARK(BM_ClassifyProse)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyProseWithSecret)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
