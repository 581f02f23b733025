// Save and lookup throughput of the clip store on a history of 100,000
// clips, encrypted (keyed SQLCipher, sealed blob files) beside the same
// schema and code on an unkeyed database with plain blob files. Each
// encrypted figure carries its ratio to the plain one ("x_plain").

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "core/foundation/digest.h"
#include "core/foundation/file_io.h"
#include "core/store/database/database_clip_store.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

// Each benchmark body fetches the filled store of its variant from history(), then hands one unit
// of work to measure(), which times the loop. Stores are built on first use and kept for the
// process, so later runs add to the same database. Plain runs leave their seconds per item in a
// shared map under the benchmark's name, and encrypted runs read it back, which makes registration
// order matter.
constexpr int historySize = 100'000;
constexpr std::size_t imageSize = 1 << 20;

enum class Variant { plain, encrypted };

// Content-addressed like the sealed store, without the sealing.
class PlainBlobStore final : public ExternalBlobStoring {
 public:
  // The root is created up front; store() adds the two-character folders below it as digests need
  // them.
  explicit PlainBlobStore(fs::path root) : root_(std::move(root)) { createPrivateDirectories(root_); }
  std::string store(const Bytes& data) override {
    std::string digest = sha256Hex(data);
    std::string path = digest.substr(0, 2) + "/" + digest;
    // Equal data has an equal digest, so a file already there needs no second write. A digest
    // starting "ab" lands in "ab/ab...".
    if (fs::exists(root_ / path)) return path;
    createPrivateDirectories(root_ / digest.substr(0, 2));
    writeFileAtomically(root_ / path, data);
    return path;
  }
  Bytes load(const std::string& relativePath) override { return *readFileIfExists(root_ / relativePath); }
  void remove(const std::string& relativePath) override { fs::remove(root_ / relativePath); }

 private:
  fs::path root_;
};

// The store's own code on a database opened without a key.
class PlainClipStore : public DatabaseClipStore {
 public:
  PlainClipStore(const fs::path& database, const fs::path& blobs)
      : DatabaseClipStore(std::make_shared<Database>(database, std::nullopt), std::make_shared<PlainBlobStore>(blobs),
                          defaultInlinePayloadLimit) {}
};

// The wording must stay deterministic: lookupByContentHash rebuilds the same string to get the
// hash a history clip was saved under.
std::string textOf(const std::string& label, std::uint64_t n) {
  return label + " " + std::to_string(n) + ": the quick brown fox jumps over the lazy dog, a clipboard line of text.";
}

ClipPayload textPayload(const std::string& text, double createdAt) {
  Clip clip;
  clip.uuid = Uuid::random();
  clip.createdAt = Date::fromSecondsSince1970(createdAt);
  clip.modifiedAt = clip.createdAt;
  clip.kind = ClipKind::text;
  clip.previewText = text;
  clip.fullText = text;
  // size() counts bytes, which equals the character count here because the texts passed in are
  // ASCII.
  clip.characterCount = static_cast<std::int64_t>(text.size());
  clip.byteSize = static_cast<std::int64_t>(text.size());
  clip.contentHash = sha256Hex(text);
  return {clip, {{"public.utf8-plain-text", Bytes(text.begin(), text.end()), std::nullopt}}};
}

// Member order matters: folder is initialised from temporary, and on destruction the store goes
// before the temporary directory that holds its files.
struct History {
  testing::TemporaryDirectory temporary{"pellary-bench"};
  const fs::path folder = temporary.path();
  std::unique_ptr<DatabaseClipStore> store;
  std::uint64_t next = 0;  // a counter for fresh content
};

// Fills the store once per variant, before measure() starts its clock, so the 100,000 saves stay
// out of the figures. The library may call a benchmark several times while it settles on an
// iteration count; later calls return the same store.
History& history(Variant variant) {
  static std::map<Variant, std::unique_ptr<History>> histories;
  auto& slot = histories[variant];
  if (slot) return *slot;

  slot = std::make_unique<History>();
  fs::path database = slot->folder / "tabrel.sqlite";
  fs::path blobs = slot->folder / "blobs";
  if (variant == Variant::encrypted) {
    slot->store = std::make_unique<DatabaseClipStore>(database, blobs, Bytes(32, 0x5A), Bytes(32, 0xA5));
  } else {
    slot->store = std::make_unique<PlainClipStore>(database, blobs);
  }
  // Clips are one second apart, from 1,700,000,000 to 1,700,099,999, so those the benchmarks add
  // from 1,800,000,000 on are newer than the whole history.
  for (int i = 0; i < historySize; ++i) slot->store->save(textPayload(textOf("history", i), 1'700'000'000.0 + i));
  return *slot;
}

// Seconds per item of the plain runs, for the encrypted runs' ratio.
std::map<std::string, double>& plainSecondsPerItem() {
  static std::map<std::string, double> figures;
  return figures;
}

// The name is the key that pairs the two variants, so both must pass the same one. A repeated
// plain run overwrites its figure, leaving the last. With 20 µs plain and 30 µs encrypted, x_plain
// is 1.5; if no plain run came first, the counter is left out.
template <class Work>
void measure(benchmark::State& state, const std::string& name, Variant variant, Work&& work) {
  auto started = std::chrono::steady_clock::now();
  for (auto _ : state) work();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  double perItem = seconds / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  if (variant == Variant::plain) {
    plainSecondsPerItem()[name] = perItem;
  } else if (auto plain = plainSecondsPerItem().find(name); plain != plainSecondsPerItem().end()) {
    state.counters["x_plain"] = perItem / plain->second;
  }
}

void saveSmallText(benchmark::State& state, Variant variant) {
  History& h = history(variant);
  measure(state, "saveSmallText", variant, [&] {
    // The counter lives in the History, not here, so repeated calls go on with unused numbers and
    // don't save the same text twice.
    std::uint64_t n = h.next++;
    benchmark::DoNotOptimize(h.store->save(textPayload(textOf("fresh", n), 1'800'000'000.0 + static_cast<double>(n))));
  });
}

void saveImage(benchmark::State& state, Variant variant) {
  History& h = history(variant);
  Bytes image(imageSize);
  // The fixed seed gives both variants the same pixels, filled in before timing starts.
  std::mt19937_64 random(7);
  for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
  measure(state, "saveImage1MiB", variant, [&] {
    std::uint64_t n = h.next++;
    // A fresh image each time: the first bytes carry the counter.
    for (std::size_t i = 0; i < sizeof n; ++i) image[i] = static_cast<std::uint8_t>(n >> (8 * i));
    Clip clip = textPayload("image", 1'800'000'000.0 + static_cast<double>(n)).clip;
    clip.kind = ClipKind::image;
    clip.previewText = "Image";
    clip.fullText.reset();
    clip.byteSize = static_cast<std::int64_t>(image.size());
    // Hashed after the counter is written in, so it matches the bytes saved; this hashing is part
    // of the measured time.
    clip.contentHash = sha256Hex(image);
    benchmark::DoNotOptimize(h.store->save({clip, {{"public.png", image, std::nullopt}}}));
  });
}

void lookupByContentHash(benchmark::State& state, Variant variant) {
  History& h = history(variant);
  std::mt19937 random(11);
  // Both bounds are inclusive, hence historySize - 1: a pick of 100,000 would name a clip that was
  // not saved.
  std::uniform_int_distribution<int> pick(0, historySize - 1);
  measure(state, "lookupByContentHash", variant, [&] {
    auto found = h.store->clip(sha256Hex(textOf("history", static_cast<std::uint64_t>(pick(random)))));
    // A miss would time the wrong thing, so it ends the whole program instead of yielding a
    // figure.
    if (!found) std::abort();
    benchmark::DoNotOptimize(found);
  });
}

// Plain first: the encrypted runs divide by its figures.
BENCHMARK_CAPTURE(saveSmallText, plain, Variant::plain)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(saveSmallText, encrypted, Variant::encrypted)->Unit(benchmark::kMicrosecond);
// The fixed count keeps the disk use bounded: 100 images of 1 MiB for each variant.
BENCHMARK_CAPTURE(saveImage, plain, Variant::plain)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK_CAPTURE(saveImage, encrypted, Variant::encrypted)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK_CAPTURE(lookupByContentHash, plain, Variant::plain)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(lookupByContentHash, encrypted, Variant::encrypted)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pellary
