// The runtime's integration service and its callbacks over a real store in a
// temporary folder, an in-memory clipboard and in-memory keyrings.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/runtime/tabrel_integration_callbacks.h"
#include "app/runtime/tabrel_runtime.h"
#include "core/automation/url_router.h"
#include "core/clip/clipboard_capture_pipeline.h"
#include "core/foundation/cancellation.h"
#include "core/foundation/url.h"
#include "core/qa/in_memory_tabrel_key_store.h"
#include "core/snippets/snippet_expansion.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/secure_random.h"
#include "tests/app/runtime/support/fake_pasteboard.h"
#include "tests/support/temporary_directory.h"

namespace pellary::app {
namespace {

namespace fs = std::filesystem;
using Code = PellaryIntegrationError::Code;
using testing::FakePasteboard;

class FrontWindow final : public ActiveWindowQuery {
 public:
  std::optional<ActiveWindowIdentity> activeWindow() const override {
    return ActiveWindowIdentity{
        .gtkApplicationId = "org.example.Viewer", .wmClassInstance = {}, .wmClassName = {}, .pid = {}};
  }
};

std::shared_ptr<QAInMemoryTabrelKeyStore> emptyKeyring() {
  return std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt);
}

ClipRepresentation representation(std::string uti, std::optional<std::string> data,
                                  std::optional<std::string> path = std::nullopt) {
  std::optional<Bytes> bytes;
  if (data) bytes = bytesFromString(*data);
  return ClipRepresentation{std::move(uti), std::move(bytes), std::move(path)};
}

ClipboardRepresentationRead read(std::string uti, std::optional<std::string> data,
                                 std::optional<std::string> path = std::nullopt,
                                 std::optional<std::int64_t> byteSize = std::nullopt) {
  std::optional<Bytes> bytes;
  if (data) bytes = bytesFromString(*data);
  return ClipboardRepresentationRead(std::move(uti), std::move(bytes), std::move(path), byteSize);
}

TEST(TabrelIntegrationCallbacksTest, AServicesInputIsNormalisedLikeAClipboardRead) {
  pellary::testing::TemporaryDirectory directory;
  const fs::path file = directory.path() / "a b.txt";
  std::ofstream(file) << "twelve bytes";
  const std::string fileURL = url::fileUrlFromPath(file.string());

  using Outcome = std::variant<std::vector<ClipboardRepresentationRead>, Code>;
  struct Case {
    const char* name;
    ServiceClipboardInput input;
    Outcome expected;
  };
  const std::vector<Case> cases{
      {"two PNGs and text: the first PNG, then the text",
       {{representation("public.png", "png-a"), representation("public.utf8-plain-text", "text"),
         representation("public.png", "png-b")},
        {}},
       std::vector{read("public.png", "png-a"), read("public.utf8-plain-text", "text")}},
      {"text and HTML: the capture order",
       {{representation("public.utf8-plain-text", "text"), representation("public.html", "<b>text</b>")}, {}},
       std::vector{read("public.html", "<b>text</b>"), read("public.utf8-plain-text", "text")}},
      {"a PNG with a path only is passed over for one with data",
       {{representation("public.png", std::nullopt, "/etc/passwd"), representation("public.png", "png")}, {}},
       std::vector{read("public.png", "png")}},
      {"the path of another type is dropped",
       {{representation("public.html", "<i>x</i>", "../../blob")}, {}},
       std::vector{read("public.html", "<i>x</i>")}},
      {"a file URL by path takes the reader's shape",
       {{representation("public.file-url", std::nullopt, file.string())}, {}},
       std::vector{read("public.file-url", fileURL, file.string(), 12)}},
      {"a file URL by text takes the reader's shape",
       {{representation("public.file-url", fileURL)}, {}},
       std::vector{read("public.file-url", fileURL, file.string(), 12)}},
      {"a relative file path is no file URL",
       {{representation("public.file-url", std::nullopt, "a.txt")}, {}},
       Code::noSafeRepresentation},
      {"only unsupported types",
       {{representation("com.adobe.pdf", "%PDF")}, {"com.adobe.pdf"}},
       Code::noSafeRepresentation},
      {"a password manager hint without data",
       {{representation("public.utf8-plain-text", "hunter2")}, {"public.utf8-plain-text", "x-kde-passwordManagerHint"}},
       Code::protectedClipboardContent},
      {"over the size limit",
       {{representation("public.utf8-plain-text", std::string(101, 'x'))}, {}},
       Code::noSafeRepresentation},
      {"at the size limit",
       {{representation("public.utf8-plain-text", std::string(100, 'x'))}, {}},
       std::vector{read("public.utf8-plain-text", std::string(100, 'x'))}},
  };
  for (const Case& c : cases) {
    Outcome outcome = Code::dependencyUnavailable;
    try {
      outcome = keptServiceRepresentations(c.input, 100);
    } catch (const PellaryIntegrationError& error) {
      outcome = error.code();
    }
    EXPECT_EQ(outcome, c.expected) << c.name;
  }
}

TEST(TabrelIntegrationCallbacksTest, TheEventIsNewContentHashedByTheFirstKeptRepresentation) {
  std::vector<ClipboardRepresentationRead> kept{read("public.html", "<b>x</b>"), read("public.utf8-plain-text", "x")};
  const ClipboardCaptureEvent event =
      serviceCaptureEvent(kept, ClipboardSource{"org.example.Viewer", "Viewer"}, Date::fromSecondsSince1970(5));
  EXPECT_EQ(event.contentHash, ClipboardCapturePipeline::contentHash(kept[0]));
  EXPECT_EQ(event.disposition, ClipboardCaptureDisposition::newContent);
  EXPECT_EQ(event.byteSize, 9);
  EXPECT_EQ(event.snapshot.changeCount, 0);
  EXPECT_EQ(event.snapshot.capturedAt, Date::fromSecondsSince1970(5));
  EXPECT_EQ(event.snapshot.source.appName, "Viewer");
  EXPECT_EQ(event.snapshot.representations,
            (std::vector{representation("public.html", "<b>x</b>"), representation("public.utf8-plain-text", "x")}));
  EXPECT_TRUE(event.snapshot.markerTypes.empty());
}

class TabrelIntegrationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = SettingsSnapshot::defaultSnapshot();
    settings.privacy.deniedApplications = {{.bundleIdentifier = "org.example.Vault",
                                            .appName = "Vault",
                                            .action = PrivacyStorageAction::never,
                                            .duration = TabrelDuration::never}};
    settings.tabrel.maximumEntryMegabytes = 1;
    auto keyManager =
        std::make_shared<TabrelKeyManager>(emptyKeyring(), emptyKeyring(), std::make_shared<OpenSslCryptoBox>(),
                                           std::make_shared<SystemSecureRandomGenerator>());
    runtime = TabrelRuntime::make(
        keyManager, settings,
        {.pasteboard = pasteboard,
         .applicationSupportURL = directory.path(),
         .deviceSaltKeyring = emptyKeyring(),
         .sourceResolver = std::make_shared<const X11ClipboardSourceResolver>(
             std::make_shared<FrontWindow>(), DesktopEntryIndex({directory.path() / "applications"}, "C")),
         .captureWorker = {},
         .now = {},
         .notice = {}});
    runtime->start(settings);
    service = runtime->makeIntegrationService(library);
  }
  void TearDown() override {
    service.reset();
    if (runtime) runtime->stop();
  }

  // Saves a text clip straight into the store, `minutesAgo` old.
  Clip saveText(const std::string& text, int minutesAgo, bool pinned = false, bool masked = false, int useCount = 0) {
    Clip clip;
    clip.useCount = useCount;
    clip.uuid = Uuid::random();
    clip.createdAt = clip.modifiedAt = Date::now() - minutesAgo * 60.0;
    clip.previewText = clip.fullText = text;
    clip.byteSize = static_cast<std::int64_t>(text.size());
    clip.contentHash = "hash of " + text;
    clip.isPinned = pinned;
    clip.isMasked = masked;
    return runtime->store()->save({clip, {representation("public.utf8-plain-text", text)}});
  }

  pellary::testing::TemporaryDirectory directory;
  std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
  SettingsSnapshot settings;
  std::shared_ptr<TabrelRuntime> runtime;
  std::shared_ptr<StaticSnippetLibrary> library = std::make_shared<StaticSnippetLibrary>(
      std::vector<Snippet>{}, SnippetExpansionContext::withoutClipboard(), nullptr);
  std::shared_ptr<LivePellaryIntegrationService> service;
};

TEST_F(TabrelIntegrationServiceTest, TwoHundredOfTwoHundredAndFiftyEntriesAreNumberedAndMaskedOnesShowNoText) {
  for (int i = 0; i < 250; ++i) saveText("entry " + std::to_string(i), 250 - i, false, i == 240);
  const std::vector<IntegrationSearchEntry> entries = service->searchTabrel("", 1000);
  ASSERT_EQ(entries.size(), 200u);
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].index, static_cast<std::int64_t>(i) + 1);
  EXPECT_EQ(entries[0].preview, "entry 249");
  const IntegrationSearchEntry& masked = entries[9];
  EXPECT_TRUE(masked.isMasked);
  EXPECT_EQ(masked.preview, "");
}

TEST_F(TabrelIntegrationServiceTest, ACallersSearchAndThePanelsSearchesNeverEndEachOther) {
  for (int i = 0; i < 300; ++i) saveText("searched words " + std::to_string(i), 300 - i);
  std::atomic<bool> done{false};
  std::atomic<int> panelSearches{0};
  std::atomic<int> panelSearchesEnded{0};
  // The panel, typing all along.
  std::thread panel([&] {
    while (!done) {
      try {
        runtime->searchEngine()->search(SearchRequest{"words", 20});
      } catch (const OperationCancelled&) {
        ++panelSearchesEnded;
      }
      ++panelSearches;
    }
  });
  int callerSearchesEnded = 0;
  int callerSearches = 0;
  // Until both sides searched a while at the same time.
  while (callerSearches < 50 || panelSearches < 50) {
    try {
      EXPECT_EQ(service->searchTabrel("searched", 20).size(), 20u);
    } catch (const OperationCancelled&) {
      ++callerSearchesEnded;
    }
    ++callerSearches;
  }
  done = true;
  panel.join();
  EXPECT_EQ(callerSearchesEnded, 0);
  EXPECT_EQ(panelSearchesEnded.load(), 0);
}

TEST_F(TabrelIntegrationServiceTest, SettingAnEntryWritesItWholeAndTheURLIndexIsStrict) {
  saveText("oldest", 3);
  saveText("second newest", 2);
  saveText("newest", 1);
  const PellaryURLCommandHandler handler(service);
  const PellaryURLRouter router;

  handler.handle(router.route("pellary://set?index=2"));
  ASSERT_EQ(pasteboard->writes.size(), 1u);
  EXPECT_EQ(pasteboard->contents()->stringForType("public.utf8-plain-text"), "second newest");
  handler.handle(router.route("pellary://set?index=+3"));
  EXPECT_EQ(pasteboard->contents()->stringForType("public.utf8-plain-text"), "oldest");
  EXPECT_THROW(router.route("pellary://set?index=2.0"), PellaryIntegrationError);
  EXPECT_EQ(pasteboard->writes.size(), 2u);
}

TEST_F(TabrelIntegrationServiceTest, EntriesAreNumberedAsThePanelListsThemNotByRank) {
  // Copied twice, so the ranker puts it first for days; the panel lists the
  // pinned entry first, then the newest.
  saveText("used often", 30, false, false, 2);
  saveText("older", 20);
  saveText("pinned", 40, true);
  saveText("newest", 1);

  std::vector<std::string> listed;
  for (const IntegrationSearchEntry& entry : service->searchTabrel("  ", 10)) listed.push_back(entry.preview);
  EXPECT_EQ(listed, (std::vector<std::string>{"pinned", "newest", "older", "used often"}));

  const PellaryURLCommandHandler handler(service);
  const PellaryURLRouter router;
  struct Case {
    std::int64_t index;
    const char* written;
  };
  const Case cases[] = {{1, "pinned"}, {2, "newest"}, {4, "used often"}, {3, "older"}};
  for (const Case& c : cases) {
    service->setClipboardToEntry(c.index);
    EXPECT_EQ(pasteboard->contents()->stringForType("public.utf8-plain-text"), c.written) << "set " << c.index;
    handler.handle(router.route("pellary://set?index=" + std::to_string(c.index)));
    EXPECT_EQ(pasteboard->contents()->stringForType("public.utf8-plain-text"), c.written) << "URL " << c.index;
  }
}

TEST_F(TabrelIntegrationServiceTest, AServicesInputIsStoredOnceWithOnePngAndItsText) {
  const ServiceClipboardInput input{{representation("public.png", "png-a"), representation("public.png", "png-b"),
                                     representation("public.utf8-plain-text", "caption")},
                                    {"public.png", "public.utf8-plain-text"}};
  service->saveServiceInput(input);
  const std::vector<Clip> clips = runtime->store()->recent(10);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].sourceBundleID, "org.example.Viewer");
  const ClipPayload payload = *runtime->store()->clip(clips[0].uuid);
  EXPECT_EQ(payload.representations,
            (std::vector{representation("public.png", "png-a"), representation("public.utf8-plain-text", "caption")}));
}

TEST_F(TabrelIntegrationServiceTest, ProtectedAndOversizedInputsStoreNothing) {
  const std::string largest(1'048'576, 'x');  // the settings' one megabyte
  EXPECT_THROW(service->saveServiceInput({{representation("public.utf8-plain-text", "hunter2")},
                                          {"public.utf8-plain-text", "x-kde-passwordManagerHint"}}),
               PellaryIntegrationError);
  EXPECT_THROW(service->saveServiceInput({{representation("public.utf8-plain-text", largest + "x")}, {}}),
               PellaryIntegrationError);
  EXPECT_THROW(service->saveServiceInput({{representation("com.adobe.pdf", "%PDF")}, {}}), PellaryIntegrationError);
  EXPECT_TRUE(runtime->store()->recent(10).empty());
  service->saveServiceInput({{representation("public.utf8-plain-text", largest)}, {}});
  EXPECT_EQ(runtime->store()->recent(10).size(), 1u);
}

TEST_F(TabrelIntegrationServiceTest, ClearingKeepsPinnedEntriesAndLeavesTombstones) {
  service->clearTabrel();  // an empty history
  const Clip pinned = saveText("pinned", 3, true);
  const Clip first = saveText("first", 2);
  const Clip second = saveText("second", 1);
  service->clearTabrel();
  EXPECT_EQ(runtime->store()->allClipUUIDs(), std::vector<Uuid>{pinned.uuid});
  std::vector<Uuid> expected{first.uuid, second.uuid};
  std::sort(expected.begin(), expected.end(), [](const Uuid& a, const Uuid& b) { return a.text() < b.text(); });
  EXPECT_EQ(runtime->store()->deletedClipUUIDs(), expected);
}

TEST_F(TabrelIntegrationServiceTest, IncognitoChangesOnlyThePauseFlag) {
  const ClipboardCapturePolicy before = runtime->monitor()->pipeline()->policy();
  ASSERT_EQ(before.ignoredSourceBundleIDs, std::set<std::string>{"org.example.Vault"});
  ASSERT_EQ(before.maximumByteSize, 1'048'576);

  EXPECT_TRUE(service->toggleIncognito());
  ClipboardCapturePolicy paused = before;
  paused.isPaused = true;
  EXPECT_EQ(runtime->monitor()->pipeline()->policy(), paused);
  EXPECT_FALSE(service->toggleIncognito());
  EXPECT_EQ(runtime->monitor()->pipeline()->policy(), before);
}

TEST_F(TabrelIntegrationServiceTest, TheClipboardsTextIsSavedAsASnippet) {
  pasteboard->set({{"public.utf8-plain-text", std::string("\n\n  Hello world\nsecond")}, {"public.html", "<p>x</p>"}});
  service->saveCurrentClipboardAsSnippet(std::nullopt);
  ASSERT_EQ(library->allSnippets().size(), 1u);
  EXPECT_EQ(library->allSnippets()[0].title, "Hello world");  // as the library trims it

  pasteboard->set({{"public.utf8-plain-text", std::string("secret")}, {"x-kde-passwordManagerHint", std::nullopt}});
  EXPECT_THROW(service->saveCurrentClipboardAsSnippet("Title"), PellaryIntegrationError);
  EXPECT_EQ(library->allSnippets().size(), 1u);
}

}  // namespace
}  // namespace pellary::app
