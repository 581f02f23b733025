// Where the bytes of a history of short texts go on disk: 10,000 copies of
// 70 to 80 characters (or N), offered as programs offer text and read and
// stored as a capture does, then what each table and index takes, per entry.
//
//   build/bench/disk_usage [N]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/runtime/clipboard_reader.h"
#include "app/runtime/clipboard_type_mapping.h"
#include "core/clip/clipboard_capture_pipeline.h"
#include "core/clip/clipboard_ingestion.h"
#include "core/store/database/database.h"
#include "core/store/database/database_clip_store.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

const Bytes databaseKey(32, 0x5A);
const Bytes blobKey(32, 0xA5);

// Words of ordinary notes, so that the search index and the word list grow as
// they do with a person's copies.
const std::vector<std::string> words{"meeting", "report",  "figures", "friday", "invoice",  "draft",   "release",
                                     "server",  "address", "review",  "budget", "customer", "numbers", "schedule",
                                     "travel",  "office",  "project", "update", "summary",  "question"};

std::string shortText(std::mt19937_64& random, int n) {
  std::uniform_int_distribution<std::size_t> word(0, words.size() - 1);
  std::uniform_int_distribution<std::size_t> length(70, 80);
  const std::size_t wanted = length(random);
  std::string text = "note " + std::to_string(n);
  while (text.size() < wanted) text += " " + words[word(random)];
  text.resize(wanted);
  return text;
}

// A text as a program offers it (wl-copy's and GTK's names for it), read and
// captured as the runtime does.
ClipboardCaptureEvent textEvent(ClipboardCapturePipeline& pipeline, const std::string& text, std::int64_t change) {
  const std::vector<std::string> offered{"TARGETS",   "UTF8_STRING", "TEXT", "STRING", "text/plain;charset=utf-8",
                                         "text/plain"};
  const app::PasteboardContents contents = app::clipboard_types::contentsFromTargets(
      change, offered, [&](const std::string&) { return std::optional<Bytes>(Bytes(text.begin(), text.end())); });
  const app::ClipboardReader reader(nullptr, nullptr, [] { return Date::now(); });
  ClipboardRead read = reader.read(contents);
  read.source = {"org.example.Editor", "Editor"};
  ClipboardCaptureOutcome outcome = pipeline.process(read);
  return std::move(outcome).event();
}

int run(int copies) {
  testing::TemporaryDirectory temporary{"pellary-disk"};
  const fs::path path = temporary.path() / "tabrel.sqlite";
  std::int64_t textBytes = 0;
  {
    auto store = std::make_shared<DatabaseClipStore>(path, temporary.path() / "blobs", databaseKey, blobKey);
    ClipboardIngestionService service(
        store, std::make_shared<DefaultPrivacyClassifier>(std::set<std::string>{}, std::set<std::string>{}),
        DefaultPrivacyClassifier::storeEverythingRules(), 7776000.0);
    ClipboardCapturePipeline pipeline(ClipboardCapturePolicy{});
    std::mt19937_64 random(11);
    for (int i = 0; i < copies; ++i) {
      const std::string text = shortText(random, i);
      textBytes += static_cast<std::int64_t>(text.size());
      service.ingest(textEvent(pipeline, text, i + 1));
    }
  }
  // SQLCipher here counts no pages per table (no dbstat): each table or
  // index is dropped from a copy of the history, the copy vacuumed, and what
  // it shrank by is what the object takes.
  std::vector<std::pair<std::string, std::string>> objects;  // name, type
  {
    Database database(path, databaseKey);
    database.read([&](DatabaseConnection& c) {
      for (const Row& row : c.fetchAll("SELECT name, type FROM sqlite_master WHERE type IN ('table', 'index') AND "
                                       "name NOT LIKE 'sqlite_%' AND sql IS NOT NULL ORDER BY name")) {
        objects.emplace_back(*row.text(std::size_t{0}), *row.text(std::size_t{1}));
      }
    });
  }
  auto vacuumedSize = [&](const std::string& dropped, const std::string& type) -> std::int64_t {
    const fs::path copy = temporary.path() / "copy.sqlite";
    fs::remove(copy);
    fs::copy_file(path, copy);
    {
      Database database(copy, databaseKey);
      database.withoutTransaction([&](DatabaseConnection& c) {
        // Triggers name the tables they keep in step.
        for (const Row& row : c.fetchAll("SELECT name FROM sqlite_master WHERE type = 'trigger'")) {
          c.execute("DROP TRIGGER \"" + *row.text(std::size_t{0}) + "\"");
        }
        if (!dropped.empty()) c.execute("DROP " + type + " \"" + dropped + "\"");
        c.execute("VACUUM");
      });
    }
    const auto size = static_cast<std::int64_t>(fs::file_size(copy));
    fs::remove(copy);
    return size;
  };
  const std::int64_t whole = vacuumedSize("", "");
  std::vector<std::pair<std::string, std::int64_t>> costs;
  for (const auto& [name, type] : objects) {
    // A virtual table's shadow tables go with it; they are not dropped alone.
    if (type == "table" && (name.find("_fts_") != std::string::npos)) continue;
    costs.emplace_back(name + (type == "index" ? " (index)" : ""), whole - vacuumedSize(name, type));
  }
  std::sort(costs.begin(), costs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  const auto fileBytes = static_cast<std::int64_t>(fs::file_size(path));
  std::printf("Disk use of %d short texts (%.1f characters on average):\n", copies,
              static_cast<double>(textBytes) / copies);
  std::printf("  the database file: %lld bytes, %.0f per entry; vacuumed %lld, %.0f per entry\n",
              static_cast<long long>(fileBytes), static_cast<double>(fileBytes) / copies, static_cast<long long>(whole),
              static_cast<double>(whole) / copies);
  std::printf("  what dropping each table or index saves, vacuumed, per entry:\n");
  for (const auto& [name, bytes] : costs) {
    if (bytes <= 0) continue;
    std::printf("    %-44s %8.0f B\n", name.c_str(), static_cast<double>(bytes) / copies);
  }
  return 0;
}

}  // namespace
}  // namespace pellary

int main(int argc, char** argv) {
  const int copies = argc > 1 ? std::atoi(argv[1]) : 10'000;
  if (copies <= 0) {
    std::fprintf(stderr, "usage: disk_usage [COPIES]\n");
    return 2;
  }
  return pellary::run(copies);
}
