// The runtime over an in-memory clipboard and in-memory keyrings.
#include "app/runtime/tabrel_runtime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/runtime/data_folder_lock.h"
#include "app/runtime/device_salt_keyring_store.h"
#include "app/runtime/tabrel_runtime_settings.h"
#include "core/qa/in_memory_tabrel_key_store.h"
#include "core/store/database/database.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/secure_random.h"
#include "tests/app/runtime/support/fake_pasteboard.h"
#include "tests/app/runtime/support/manual_dispatch_queue.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/wait_for.h"

namespace pellary::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakePasteboard;

using pellary::testing::waitFor;

class FakeWindows final : public ActiveWindowQuery {
 public:
  std::optional<ActiveWindowIdentity> activeWindow() const override {
    std::lock_guard lock(mutex);
    ++queries;
    if (!application) return std::nullopt;
    return ActiveWindowIdentity{.gtkApplicationId = application, .wmClassInstance = {}, .wmClassName = {}, .pid = {}};
  }
  mutable std::mutex mutex;
  std::optional<std::string> application;
  mutable int queries = 0;
};

class LockedKeyring final : public TabrelKeyStoring {
 public:
  std::optional<Bytes> readTabrelKey(TabrelKeyStorageLocation) override {
    throw PellaryCryptoError::keyringFailure(keyring_status::locked);
  }
  void writeTabrelKey(const Bytes&, TabrelKeyStorageLocation) override {}
  void deleteTabrelKey(TabrelKeyStorageLocation) override {}
  void addTabrelKey(const Bytes&, TabrelKeyStorageLocation) override {}
};

std::shared_ptr<QAInMemoryTabrelKeyStore> emptyKeyring() {
  return std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt);
}

class TabrelRuntimeTest : public ::testing::Test {
 protected:
  std::shared_ptr<TabrelRuntime> make(const SettingsSnapshot& settings) {
    auto keyManager = std::make_shared<TabrelKeyManager>(primaryKeys, localKeys, std::make_shared<OpenSslCryptoBox>(),
                                                         std::make_shared<SystemSecureRandomGenerator>());
    return TabrelRuntime::make(keyManager, settings,
                               {.pasteboard = pasteboard,
                                .applicationSupportURL = supportFolder,
                                .deviceSaltKeyring = saltKeyring,
                                .sourceResolver = std::make_shared<const X11ClipboardSourceResolver>(
                                    windows, DesktopEntryIndex({directory.path() / "applications"}, "C")),
                                .captureWorker = captureWorker,
                                .now = clock,
                                .bootClock = bootClock,
                                .notice = [this](const std::string& notice) { notices.push_back(notice); },
                                .integrityCheckAtOpeningLimit = integrityCheckAtOpeningLimit,
                                .integrityCheckWorker = integrityCheckWorker,
                                .clockBehind =
                                    [this](const std::string& line) {
                                      std::lock_guard lock(diagnosticsMutex);
                                      clockLines.push_back(line);
                                    },
                                .oversizeCopy =
                                    [this](const std::string& line) {
                                      std::lock_guard lock(diagnosticsMutex);
                                      oversizeLines.push_back(line);
                                    }});
  }

  // Captures the runtime's diagnostics until the test ends.
  void observeDiagnostics(TabrelRuntime& runtime) {
    diagnosticsSubscription = runtime.observeCaptureDiagnostics([this](const CaptureDiagnostic& diagnostic) {
      std::lock_guard lock(diagnosticsMutex);
      diagnostics.push_back(diagnostic);
    });
  }
  std::vector<std::string> notices;
  std::uintmax_t integrityCheckAtOpeningLimit = TabrelRuntimeEnvironment{}.integrityCheckAtOpeningLimit;
  std::shared_ptr<DispatchQueue> integrityCheckWorker;
  std::vector<CaptureDiagnostic> receivedDiagnostics() {
    std::lock_guard lock(diagnosticsMutex);
    return diagnostics;
  }

  // A history that started once, then had its third page overwritten (a
  // smaller file comes out shorter than three pages).
  fs::path makeHistoryWithADamagedPage() {
    {
      auto runtime = make(SettingsSnapshot::defaultSnapshot());
      runtime->start(SettingsSnapshot::defaultSnapshot());
      runtime->stop();
    }
    const fs::path file = directory.path() / "Pellary" / "tabrel.sqlite";
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(2 * 4096 + 64);
    stream.write("damaged damaged damaged damaged", 32);
    return file;
  }

  // Waits until the worker has dealt with every capture handed to it.
  void settle() {
    captureWorker->sync([] {});
  }

  // Another application copies text; returns once the monitor has read it
  // and asked for its source.
  void copy(const std::string& text, std::optional<std::string> application = std::nullopt) {
    int queries = 0;
    {
      std::lock_guard lock(windows->mutex);
      windows->application = std::move(application);
      queries = windows->queries;
    }
    auto read = std::make_shared<std::atomic<bool>>(false);
    pasteboard->onNextContentsRead = [read] { *read = true; };
    pasteboard->set({{"public.utf8-plain-text", text}});
    ASSERT_TRUE(waitFor([&] {
      std::lock_guard lock(windows->mutex);
      return read->load() && windows->queries > queries;
    }));
  }

  std::optional<Clip> stored(TabrelRuntime& runtime, const std::string& text) {
    for (const Clip& clip : runtime.store()->recent(100)) {
      if (clip.fullText == text) return clip;
    }
    return std::nullopt;
  }

  // Captures are stored in clipboard order: once this one is in, every
  // earlier copy has been dealt with.
  void copyAndWaitUntilStored(TabrelRuntime& runtime, const std::string& text) {
    copy(text);
    ASSERT_TRUE(waitFor([&] { return stored(runtime, text).has_value(); })) << "not stored: " << text;
  }

  pellary::testing::TemporaryDirectory directory;
  fs::path supportFolder = directory.path();
  std::shared_ptr<QAInMemoryTabrelKeyStore> primaryKeys = emptyKeyring();
  std::shared_ptr<QAInMemoryTabrelKeyStore> localKeys = emptyKeyring();
  std::shared_ptr<TabrelKeyStoring> saltKeyring = emptyKeyring();
  std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
  std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
  std::shared_ptr<DispatchQueue> captureWorker = std::make_shared<ThreadDispatchQueue>("test-capture");
  Clock clock;

  std::mutex diagnosticsMutex;
  std::vector<CaptureDiagnostic> diagnostics;
  std::vector<std::string> oversizeLines;
  std::vector<std::string> clockLines;
  // A clock the test sets; the runtime reads it for capture times and reaps.
  // The computer's running time follows it, but for `clockError`: how far
  // the clock is set off the time that passes.
  std::atomic<double> fakeSeconds{1'800'000'000};
  std::atomic<double> clockError{0};
  BootClock bootClock;
  void useFakeClock() {
    clock = [this] { return Date::fromSecondsSince1970(fakeSeconds.load()); };
    bootClock = [this] { return BootClockReading{"this-start", fakeSeconds.load() - clockError.load()}; };
  }
  // The clock reads `error` off the time that passes, which is now `real`.
  void setTime(double real, double error = 0) {
    clockError = error;
    fakeSeconds = real + error;
  }
  std::vector<std::string> clockLinesSoFar() {
    std::lock_guard lock(diagnosticsMutex);
    return clockLines;
  }
  Subscription diagnosticsSubscription;
};

TEST_F(TabrelRuntimeTest, TheUsersPrivacyRulesHoldFromTheFirstCaptureAndTheirLifetimesBecomeRules) {
  SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  settings.privacy.apply(PrivacyPreset::balanced);
  auto runtime = make(settings);
  pasteboard->set({{"public.utf8-plain-text", std::string("there before the start")}});
  runtime->start(settings);

  copyAndWaitUntilStored(*runtime, "AKIAIOSFODNN7EXAMPLE");
  const Clip key = *stored(*runtime, "AKIAIOSFODNN7EXAMPLE");
  EXPECT_TRUE(key.isMasked);
  EXPECT_EQ(key.category, PrivacyCategory::apiKey);
  ASSERT_TRUE(key.expiresAt.has_value());
  EXPECT_EQ(*key.expiresAt - key.createdAt, 3'600);
  EXPECT_EQ(key.ttlSource, TTLSource::category);
  EXPECT_FALSE(stored(*runtime, "there before the start").has_value());

  EXPECT_EQ(runtime->store()->retentionRules().size(), 8u + 5u);
  const RetentionRule apiKeyRule = runtime->store()->retentionRules()[8];
  EXPECT_EQ(apiKeyRule.scope, RetentionScope::category);
  EXPECT_EQ(apiKeyRule.key, "api_key");
  EXPECT_EQ(apiKeyRule.ttl, 3'600);
}

TEST_F(TabrelRuntimeTest, DeniedApplicationsAndTheEntrySizeLimitComeFromTheSettingsAndOutlastAPause) {
  SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  settings.privacy.deniedApplications = {{.bundleIdentifier = "org.example.Vault",
                                          .appName = "Vault",
                                          .action = PrivacyStorageAction::never,
                                          .duration = TabrelDuration::never}};
  settings.tabrel.maximumEntryMegabytes = 1;
  auto runtime = make(settings);
  runtime->start(settings);
  const std::string large(1'048'577, 'x');

  auto checkPolicy = [&](const std::string& round) {
    copy("from the vault " + round, "org.example.Vault");
    copy(large);
    copyAndWaitUntilStored(*runtime, "sentinel " + round);
    EXPECT_FALSE(stored(*runtime, "from the vault " + round).has_value());
    EXPECT_FALSE(stored(*runtime, large).has_value());
  };
  checkPolicy("before");

  runtime->setCapturePaused(true);
  ClipboardRead read;
  read.changeCount = pasteboard->changeCount() + 1'000;
  read.representations = {ClipboardRepresentationRead("public.utf8-plain-text", bytesFromString("paused"))};
  EXPECT_EQ(runtime->monitor()->pipeline()->process(read).reason().kind, ClipboardCaptureIgnoreReason::Kind::paused);
  runtime->setCapturePaused(false);
  checkPolicy("after");
  copy(std::string(1'048'576, 'y'));
  ASSERT_TRUE(waitFor([&] { return stored(*runtime, std::string(1'048'576, 'y')).has_value(); }));
}

TEST_F(TabrelRuntimeTest, EachCopyDroppedForItsSizeIsToldWithItsTypeAndSizeOnly) {
  SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  settings.tabrel.maximumEntryMegabytes = 1;
  auto runtime = make(settings);
  runtime->start(settings);
  const std::string big(3 * 1'048'576 / 2, 'z');
  copy(big);
  copy(big + "z");
  auto lines = [&] {
    std::lock_guard lock(diagnosticsMutex);
    return oversizeLines;
  };
  ASSERT_TRUE(waitFor([&] { return lines().size() == 2; }));
  copyAndWaitUntilStored(*runtime, "small");
  EXPECT_EQ(lines().size(), 2u);
  for (const std::string& line : lines()) {
    EXPECT_NE(line.find("1.5 MB"), std::string::npos) << line;
    EXPECT_NE(line.find("public.utf8-plain-text"), std::string::npos) << line;
    EXPECT_NE(line.find("1.0 MB"), std::string::npos) << line;
    EXPECT_EQ(line.find("zzz"), std::string::npos) << "no content in the line";
  }
  EXPECT_FALSE(stored(*runtime, big));
  runtime->stop();
}

TEST_F(TabrelRuntimeTest, ACopyMadeWhileTheClockIsBehindIsCountedFromTheHistorysNewestTime) {
  useFakeClock();
  constexpr double hour = 3600;
  constexpr double day = 86'400;
  const double right = fakeSeconds.load();
  SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  settings.tabrel.defaultDuration = TabrelDuration::oneHour;
  {
    auto runtime = make(settings);
    runtime->start(settings);
    copyAndWaitUntilStored(*runtime, "made while the clock was right");
    runtime->stop();
  }
  EXPECT_TRUE(clockLinesSoFar().empty());

  setTime(right, -30 * day);
  {
    auto runtime = make(settings);
    ASSERT_EQ(clockLinesSoFar().size(), 1u);
    EXPECT_NE(clockLinesSoFar().front().find("30.0 days behind"), std::string::npos) << clockLinesSoFar().front();
    runtime->start(settings);
    copyAndWaitUntilStored(*runtime, "made while the clock was behind");
    const std::optional<Clip> made = stored(*runtime, "made while the clock was behind");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->createdAt, Date::fromSecondsSince1970(right));
    EXPECT_EQ(made->expiresAt, Date::fromSecondsSince1970(right + hour));
    runtime->stop();
  }
  EXPECT_EQ(clockLinesSoFar().size(), 1u) << "said once";

  // The clock is right again a minute later: the copy is a minute old, not 30 days.
  setTime(right + 60);
  auto runtime = make(settings);
  runtime->retentionController()->apply(settings.tabrel, {}, true);
  EXPECT_TRUE(stored(*runtime, "made while the clock was behind"));
  setTime(right + 2 * hour);
  runtime->retentionController()->apply(settings.tabrel, {}, true);
  EXPECT_FALSE(stored(*runtime, "made while the clock was behind"));
  EXPECT_EQ(clockLinesSoFar().size(), 1u);
}

TEST_F(TabrelRuntimeTest, ALifetimeIsCountedFromATimeTheClockCanVouchForAfterItWentEitherWay) {
  useFakeClock();
  constexpr double hour = 3600;
  constexpr double day = 86'400;
  const double right = fakeSeconds.load();
  struct Case {
    const char* name;
    std::optional<double> earlierCopy;  // when the history last saw a copy before
    double error;                       // how far the clock is off when the copy is made
  };
  const std::vector<Case> cases = {
      {"made with the clock thirty days behind", right, -30 * day},
      {"made with the clock ten years ahead", std::nullopt, 3'652.5 * day},
  };
  SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  settings.tabrel.defaultDuration = TabrelDuration::oneHour;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    supportFolder = directory.path() / c.name;
    {
      std::lock_guard lock(diagnosticsMutex);
      clockLines.clear();
    }
    auto runAt = [&](double seconds, const std::function<void(TabrelRuntime&)>& work, double error = 0) {
      setTime(seconds, error);
      auto runtime = make(settings);
      runtime->start(settings);
      settle();  // the start's reap
      work(*runtime);
      runtime->stop();
    };
    if (c.earlierCopy) {
      runAt(*c.earlierCopy, [&](TabrelRuntime& runtime) { copyAndWaitUntilStored(runtime, "an earlier copy"); });
    }
    runAt(
        right, [&](TabrelRuntime& runtime) { copyAndWaitUntilStored(runtime, c.name); }, c.error);
    // The clock is right from here on; the copy was made a minute ago. Each
    // start reaps before anything else, and a restart counts no lifetime anew.
    runAt(right + 60, [&](TabrelRuntime& runtime) {
      EXPECT_TRUE(stored(runtime, c.name)) << "removed before its hour was up";
      copyAndWaitUntilStored(runtime, std::string("after the clock was right, ") + c.name);
    });
    runAt(right + 50 * 60, [&](TabrelRuntime& runtime) {
      EXPECT_TRUE(stored(runtime, c.name)) << "removed before its hour was up";
      EXPECT_TRUE(stored(runtime, std::string("after the clock was right, ") + c.name));
    });
    runAt(right + 2 * hour, [&](TabrelRuntime& runtime) {
      EXPECT_FALSE(stored(runtime, c.name)) << "kept past its hour";
      EXPECT_FALSE(stored(runtime, std::string("after the clock was right, ") + c.name)) << "kept past its hour";
    });
    const std::vector<std::string> lines = clockLinesSoFar();
    ASSERT_EQ(lines.size(), 1u) << "the clock went back once";
    EXPECT_NE(lines.front().find("the clock went back"), std::string::npos) << lines.front();
  }
}

// The clock set ahead, set back, or both, while Pellary runs or between its
// starts, then put right: no entry is removed before its lifetime has passed
// after it was copied, in the time that really passed, and none stays much
// longer (the reaps here run when the test says).
TEST_F(TabrelRuntimeTest, NothingEndsBeforeItsLifetimeHasPassedWhateverTheClockDid) {
  useFakeClock();
  constexpr double hour = 3600;
  constexpr double day = 86'400;
  struct Phase {
    double error;  // how far the clock is off
    int copies;
  };
  struct Case {
    const char* name;
    std::vector<Phase> phases;
  };
  const std::vector<Case> cases = {
      {"ahead", {{0, 1}, {2 * hour, 1}}},
      {"behind", {{0, 1}, {-30 * day, 1}}},
      {"ahead, then behind", {{0, 1}, {2 * hour, 1}, {-30 * day, 3}}},
      {"behind, then ahead", {{0, 1}, {-30 * day, 1}, {2 * hour, 1}}},
      {"ten years ahead", {{0, 1}, {3'652.5 * day, 1}}},
      {"behind with no history before", {{-30 * day, 2}}},
  };
  SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  settings.tabrel.defaultDuration = TabrelDuration::oneHour;
  double real = fakeSeconds.load();
  for (const bool restarting : {true, false}) {
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + (restarting ? ", a start each time" : ", while running");
      SCOPED_TRACE(name);
      supportFolder = directory.path() / name;
      struct Copy {
        std::string text;
        double copiedAt;  // in the time that passes
      };
      std::vector<Copy> copies;
      std::shared_ptr<TabrelRuntime> runtime;
      for (std::size_t phase = 0; phase < c.phases.size(); ++phase) {
        real += 60;
        setTime(real, c.phases[phase].error);
        if (!runtime) {
          runtime = make(settings);
          runtime->start(settings);
          settle();
        }
        for (int n = 0; n < c.phases[phase].copies; ++n) {
          real += 1;
          setTime(real, c.phases[phase].error);
          copies.push_back({name + " " + std::to_string(copies.size()), real});
          copyAndWaitUntilStored(*runtime, copies.back().text);
        }
        if (restarting) {
          runtime->stop();
          runtime.reset();
        }
      }
      if (runtime) runtime->stop();
      runtime.reset();

      // Right from here on; a reap at each moment looked at.
      real += 60;
      setTime(real);
      runtime = make(settings);
      runtime->start(settings);
      settle();
      struct Look {
        double at;
        std::size_t copy;
        bool kept;
      };
      std::vector<Look> looks;
      for (std::size_t i = 0; i < copies.size(); ++i) {
        looks.push_back({copies[i].copiedAt + hour - 30, i, true});
        looks.push_back({copies[i].copiedAt + hour + 90, i, false});
      }
      std::sort(looks.begin(), looks.end(), [](const Look& a, const Look& b) { return a.at < b.at; });
      for (const Look& look : looks) {
        setTime(look.at);
        runtime->retentionController()->apply(settings.tabrel, {}, true);
        EXPECT_EQ(stored(*runtime, copies[look.copy].text).has_value(), look.kept)
            << copies[look.copy].text << (look.kept ? ": removed before its hour was up" : ": kept past its hour");
      }
      runtime->stop();
      runtime.reset();
      real = looks.back().at;
    }
  }
}

TEST_F(TabrelRuntimeTest, TheLifetimeStoredIsTheOneTheReaperApplies) {
  useFakeClock();
  constexpr double day = 86'400;
  struct Case {
    const char* name;
    std::function<void(TabrelSettingsState&)> change;
    std::optional<double> lifetime;  // nothing: kept for good
  };
  auto textKind = [](TabrelSettingsState& tabrel) -> ClipKindRetentionSetting& {
    for (ClipKindRetentionSetting& rule : tabrel.kindRules) {
      if (rule.kind == SettingsClipKind::text) return rule;
    }
    throw std::logic_error("no text rule");
  };
  const std::vector<Case> cases = {
      {"the default settings", [](TabrelSettingsState&) {}, 90 * day},
      {"text with a day of its own",
       [&](TabrelSettingsState& tabrel) { textKind(tabrel).duration = TabrelDuration::oneDay; }, day},
      {"a default lifetime of a week",
       [](TabrelSettingsState& tabrel) { tabrel.defaultDuration = TabrelDuration::oneWeek; }, 7 * day},
      {"no default lifetime", [](TabrelSettingsState& tabrel) { tabrel.defaultDuration = TabrelDuration::never; },
       std::nullopt},
  };
  double start = fakeSeconds.load();
  for (const Case& c : cases) {
    SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
    c.change(settings.tabrel);
    start += 100 * 365 * day;  // later than anything an earlier row stored
    fakeSeconds = start;
    auto runtime = make(settings);
    runtime->start(settings);
    const std::string text = std::string("copied under ") + c.name;
    copyAndWaitUntilStored(*runtime, text);
    runtime->stop();
    const std::optional<Clip> made = stored(*runtime, text);
    ASSERT_TRUE(made) << c.name;
    if (c.lifetime) {
      EXPECT_EQ(made->expiresAt, Date::fromSecondsSince1970(start + *c.lifetime)) << c.name;
      fakeSeconds = start + *c.lifetime - 60;
    } else {
      EXPECT_FALSE(made->expiresAt) << c.name;
      fakeSeconds = start + 50 * 365 * day;
    }
    runtime->retentionController()->apply(settings.tabrel, {}, true);
    EXPECT_TRUE(stored(*runtime, text)) << c.name << ": removed before the time it showed";
    if (!c.lifetime) continue;
    fakeSeconds = start + *c.lifetime + 60;
    runtime->retentionController()->apply(settings.tabrel, {}, true);
    EXPECT_FALSE(stored(*runtime, text)) << c.name << ": kept past the time it showed";
  }
}

TEST_F(TabrelRuntimeTest, KindsAndApplicationsTheSettingsNeverStoreAreDroppedAndMaskedOnesMasked) {
  SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  for (auto& kind : settings.tabrel.kindRules) {
    if (kind.kind == SettingsClipKind::url) kind.isStored = false;
  }
  settings.tabrel.appRules = {{.bundleIdentifier = "org.example.Chat",
                               .appName = "Chat",
                               .action = PrivacyStorageAction::storeMasked,
                               .duration = TabrelDuration::oneDay}};
  auto runtime = make(settings);
  runtime->start(settings);

  copy("https://example.com/private");
  copy("see you at noon", "org.example.Chat");
  copyAndWaitUntilStored(*runtime, "plain words");
  EXPECT_FALSE(stored(*runtime, "https://example.com/private").has_value());
  const auto chat = stored(*runtime, "see you at noon");
  ASSERT_TRUE(chat.has_value());
  EXPECT_TRUE(chat->isMasked);
  EXPECT_FALSE(stored(*runtime, "plain words")->isMasked);
}

TEST_F(TabrelRuntimeTest, TheSameSaltOpensTheHistoryAgainAndAnotherDoesNot) {
  const SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  {
    auto runtime = make(settings);
    runtime->start(settings);
    copyAndWaitUntilStored(*runtime, "kept across starts");
    runtime->stop();
  }
  {
    auto runtime = make(settings);
    EXPECT_TRUE(stored(*runtime, "kept across starts").has_value());
  }
  saltKeyring = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, Bytes(32, 0x5a), std::nullopt);
  try {
    make(settings);
    FAIL() << "another salt opened the old history";
  } catch (const DatabaseError&) {
    EXPECT_NE(runtimeStartFailureMessage(std::current_exception()).find("could not be opened"), std::string::npos);
  }
}

TEST_F(TabrelRuntimeTest, AHistoryWithoutItsSaltIsRefusedAndNoNewSaltIsMade) {
  const SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  {
    auto runtime = make(settings);
    runtime->start(settings);
    copyAndWaitUntilStored(*runtime, "needs the old salt");
    runtime->stop();
  }
  auto withoutSalt = emptyKeyring();
  saltKeyring = withoutSalt;
  try {
    make(settings);
    FAIL() << "the runtime started without the salt of its history";
  } catch (const DeviceSaltKeyringError& error) {
    EXPECT_EQ(error.code(), DeviceSaltKeyringError::Code::missingSalt);
    const std::string message = runtimeStartFailureMessage(std::current_exception());
    EXPECT_NE(message.find("device salt item"), std::string::npos) << message;
    EXPECT_NE(message.find("missing from the keyring"), std::string::npos) << message;
    EXPECT_NE(message.find("cannot be opened without it"), std::string::npos) << message;
    EXPECT_EQ(message.find("replaced"), std::string::npos) << message;
  }
  EXPECT_FALSE(withoutSalt->value(TabrelKeyStorageLocation::local).has_value());
}

TEST_F(TabrelRuntimeTest, AnEmptyDatabaseFileLeftByAnEarlierStartStillGetsASalt) {
  fs::create_directories(directory.path() / "Pellary");
  std::ofstream(directory.path() / "Pellary" / "tabrel.sqlite");
  auto salt = emptyKeyring();
  saltKeyring = salt;
  make(SettingsSnapshot::defaultSnapshot());
  EXPECT_EQ(salt->value(TabrelKeyStorageLocation::local)->size(), 32u);
}

TEST_F(TabrelRuntimeTest, AnEmptyDatabaseFileIsToldOnceAsANewHistory) {
  fs::create_directories(directory.path() / "Pellary");
  std::ofstream(directory.path() / "Pellary" / "tabrel.sqlite");
  make(SettingsSnapshot::defaultSnapshot());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices.front().find("empty"), std::string::npos);

  // The history begun there is no empty file the next time.
  make(SettingsSnapshot::defaultSnapshot());
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(TabrelRuntimeTest, ADamagedPageStopsTheStartAsDamageAndLeavesTheFileAsItWas) {
  const fs::path file = makeHistoryWithADamagedPage();
  ASSERT_GE(fs::file_size(file), 3 * 4096u);
  std::ifstream before(file, std::ios::binary);
  const std::string damaged((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());

  std::exception_ptr failure;
  try {
    make(SettingsSnapshot::defaultSnapshot());
  } catch (...) {
    failure = std::current_exception();
  }
  ASSERT_TRUE(failure) << "a damaged history started";
  EXPECT_TRUE(isDamagedHistoryFailure(failure));
  EXPECT_NE(runtimeStartFailureMessage(failure).find("damaged"), std::string::npos);
  std::ifstream after(file, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), damaged);
}

TEST_F(TabrelRuntimeTest, ADamagedPageInALongHistoryIsFoundRightAfterTheStartAndStopsCapturing) {
  const fs::path file = makeHistoryWithADamagedPage();
  ASSERT_GE(fs::file_size(file), 3 * 4096u);
  // Counted as long: its pages are read after the start, not before.
  integrityCheckAtOpeningLimit = 0;
  auto runtime = make(SettingsSnapshot::defaultSnapshot());
  observeDiagnostics(*runtime);
  runtime->start(SettingsSnapshot::defaultSnapshot());
  // The check reads on a thread of its own and reports on the capture worker.
  ASSERT_TRUE(waitFor([&] { return !receivedDiagnostics().empty(); }));
  settle();
  EXPECT_EQ(receivedDiagnostics(), (std::vector<CaptureDiagnostic>{{CaptureFailureReason::databaseDamaged, 1}}));
  EXPECT_TRUE(runtime->recorder()->hasStopped());
  runtime->stop();
}

TEST_F(TabrelRuntimeTest, TheFirstCopyAfterTheStartOfALongHistoryIsStoredWhileItsPagesAreChecked) {
  {
    auto runtime = make(SettingsSnapshot::defaultSnapshot());
    runtime->start(SettingsSnapshot::defaultSnapshot());
    copyAndWaitUntilStored(*runtime, "from an earlier run");
    runtime->stop();
  }
  // As after an end that did not close the history.
  fs::remove(directory.path() / "Pellary" / "tabrel.closed");
  integrityCheckAtOpeningLimit = 0;
  auto heldCheck = std::make_shared<testing::ManualDispatchQueue>(false);
  integrityCheckWorker = heldCheck;
  auto runtime = make(SettingsSnapshot::defaultSnapshot());
  observeDiagnostics(*runtime);
  runtime->start(SettingsSnapshot::defaultSnapshot());
  ASSERT_EQ(heldCheck->pendingTasks(), 1u);
  copyAndWaitUntilStored(*runtime, "right after the start");

  heldCheck->drain();
  settle();
  EXPECT_TRUE(receivedDiagnostics().empty());
  EXPECT_FALSE(runtime->recorder()->hasStopped());
  copyAndWaitUntilStored(*runtime, "after the check");
  runtime->stop();
}

// Reading every page of a long history at every start costs seconds of a
// core: only a file not left whole by a clean end is read again.
TEST_F(TabrelRuntimeTest, ALongHistoryIsReadWholeAtTheStartOnlyWhenItWasNotLeftWholeByACleanEnd) {
  const fs::path folder = directory.path() / "Pellary";
  struct Case {
    const char* name;
    std::function<void()> afterTheEnd;
    std::size_t checks;
  };
  const std::vector<Case> cases{
      {"ended cleanly", [] {}, 0},
      {"ended without closing it", [&] { fs::remove(folder / "tabrel.closed"); }, 1},
      {"changed since",
       [&] {
         std::fstream file(folder / "tabrel.sqlite", std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(0, std::ios::end);
         file << std::string(4096, '\0');
       },
       1},
  };
  integrityCheckAtOpeningLimit = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      integrityCheckWorker = std::make_shared<testing::ManualDispatchQueue>(false);
      auto runtime = make(SettingsSnapshot::defaultSnapshot());
      runtime->start(SettingsSnapshot::defaultSnapshot());
      copyAndWaitUntilStored(*runtime, std::string("copied before the end, ") + c.name);
      runtime->stop();
    }
    c.afterTheEnd();
    auto held = std::make_shared<testing::ManualDispatchQueue>(false);
    integrityCheckWorker = held;
    try {
      auto runtime = make(SettingsSnapshot::defaultSnapshot());
      runtime->start(SettingsSnapshot::defaultSnapshot());
      EXPECT_EQ(held->pendingTasks(), c.checks);
      runtime->stop();
    } catch (const std::exception& error) {
      // A file made longer by hand may not open at all.
      EXPECT_EQ(c.checks, 1u) << error.what();
    }
    fs::remove_all(folder);
  }
}

TEST_F(TabrelRuntimeTest, ASecondRuntimeOnTheSameFolderIsRefusedBeforeItReadsAnyKey) {
  auto first = make(SettingsSnapshot::defaultSnapshot());
  auto secondPrimary = emptyKeyring();
  auto secondLocal = emptyKeyring();
  auto secondSalt = emptyKeyring();
  primaryKeys = secondPrimary;
  localKeys = secondLocal;
  saltKeyring = secondSalt;
  try {
    make(SettingsSnapshot::defaultSnapshot());
    FAIL() << "two runtimes share one data folder";
  } catch (const AlreadyRunningError&) {
    EXPECT_EQ(runtimeStartFailureMessage(std::current_exception()), "Pellary is already running");
  }
  for (const auto& keyring : {secondPrimary, secondLocal, secondSalt}) {
    EXPECT_FALSE(keyring->value(TabrelKeyStorageLocation::local).has_value());
  }
  EXPECT_TRUE(fs::exists(directory.path() / "Pellary" / "pellary.lock"));

  // The lock goes with the runtime that held it.
  first.reset();
  primaryKeys = emptyKeyring();
  localKeys = emptyKeyring();
  saltKeyring = emptyKeyring();
  fs::remove_all(directory.path() / "Pellary");
  EXPECT_NO_THROW(make(SettingsSnapshot::defaultSnapshot()));
}

TEST_F(TabrelRuntimeTest, ALockedKeyringStopsConstructionBeforeAnyKeyOrFileIsMade) {
  saltKeyring = std::make_shared<LockedKeyring>();
  try {
    make(SettingsSnapshot::defaultSnapshot());
    FAIL() << "the runtime started without its salt";
  } catch (const DeviceSaltKeyringError& error) {
    EXPECT_EQ(error.status(), keyring_status::locked);
    const std::string message = runtimeStartFailureMessage(std::current_exception());
    EXPECT_NE(message.find("locked"), std::string::npos) << message;
    EXPECT_NE(message.find("com.norvik.pellary.device-salt"), std::string::npos) << message;
  }
  EXPECT_FALSE(primaryKeys->value(TabrelKeyStorageLocation::local).has_value());
  EXPECT_FALSE(localKeys->value(TabrelKeyStorageLocation::local).has_value());
  EXPECT_FALSE(fs::exists(directory.path() / "Pellary" / "tabrel.sqlite"));
}

TEST_F(TabrelRuntimeTest, ACaptureTheSettingsDeclineStillAttemptsTheReapAndIsNoFailure) {
  SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  for (auto& kind : settings.tabrel.kindRules) kind.isStored = false;  // ingestion declines every capture
  clock = [] { return Date::fromSecondsSince1970(5'000); };
  auto runtime = make(settings);
  observeDiagnostics(*runtime);
  testing::ManualDispatchQueue worker(true);
  ClipboardCaptureEvent event;
  event.snapshot.capturedAt = Date::fromSecondsSince1970(1'000);
  event.snapshot.representations = {{"public.utf8-plain-text", bytesFromString("refused"), std::nullopt}};
  event.contentHash = "abc";
  ASSERT_FALSE(runtime->retentionController()->lastAutomaticReap().has_value());
  TabrelRuntime::handleCapture(event, worker, runtime->recorder());
  EXPECT_EQ(runtime->retentionController()->lastAutomaticReap(), Date::fromSecondsSince1970(5'000));
  EXPECT_TRUE(receivedDiagnostics().empty());
  EXPECT_TRUE(runtime->store()->recent(10).empty());
}

TEST_F(TabrelRuntimeTest, WhileRunningTheUpkeepTimerReapsEveryMinuteEvenWithoutCopies) {
  auto worker = std::make_shared<testing::ManualDispatchQueue>(true);
  captureWorker = worker;
  Date now = Date::fromSecondsSince1970(1'000'000);
  clock = [&now] { return now; };
  const SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  auto runtime = make(settings);
  runtime->start(settings);
  EXPECT_EQ(worker->liveTimers(), 1u);
  EXPECT_EQ(worker->lastInterval, std::chrono::milliseconds(60'000));
  ASSERT_EQ(runtime->retentionController()->lastAutomaticReap(), now);

  Clip clip;
  clip.uuid = Uuid::random();
  clip.createdAt = now;
  clip.modifiedAt = now;
  clip.previewText = "an api key for half a minute";
  clip.fullText = "an api key for half a minute";
  clip.byteSize = 28;
  clip.contentHash = "short-lived";
  clip.expiresAt = now + 30;
  clip.ttlSource = TTLSource::manual;
  runtime->store()->save({clip, {{"public.utf8-plain-text", bytesFromString(*clip.fullText), std::nullopt}}});

  now = now + 40;  // expired, but within the minute of the last reap
  worker->tick();
  EXPECT_EQ(runtime->store()->recent(10).size(), 1u);
  now = now + 20;
  worker->tick();
  EXPECT_TRUE(runtime->store()->recent(10).empty());
  EXPECT_EQ(runtime->retentionController()->lastAutomaticReap(), now);

  runtime->stop();
  EXPECT_EQ(worker->liveTimers(), 0u);
}

// A small tmpfs of its own, so that the disk can be filled; needs the right
// to mount (root), else the test is skipped.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& mountPoint) : mountPoint_(mountPoint) {
    fs::create_directories(mountPoint_);
    mounted_ = ::mount("tmpfs", mountPoint_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

  // Writes a file until no byte more fits.
  void fill() {
    const int descriptor = ::open((mountPoint_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(descriptor, 0);
    const std::vector<char> block(4096, 'f');
    while (::write(descriptor, block.data(), block.size()) > 0) {
    }
    ::close(descriptor);
  }
  void free() { fs::remove(mountPoint_ / "filler"); }

 private:
  fs::path mountPoint_;
  bool mounted_ = false;
};

TEST_F(TabrelRuntimeTest, ACopyMadeOnAFullDiskIsReportedOnceAndStoredOnceSpaceIsFreed) {
  SmallDisk disk(directory.path() / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  auto worker = std::make_shared<ThreadDispatchQueue>("test-capture");
  captureWorker = worker;
  const SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  auto keyManager = std::make_shared<TabrelKeyManager>(primaryKeys, localKeys, std::make_shared<OpenSslCryptoBox>(),
                                                       std::make_shared<SystemSecureRandomGenerator>());
  auto runtime = TabrelRuntime::make(keyManager, settings,
                                     {.pasteboard = pasteboard,
                                      .applicationSupportURL = directory.path() / "disk",
                                      .deviceSaltKeyring = saltKeyring,
                                      .sourceResolver = std::make_shared<const X11ClipboardSourceResolver>(
                                          windows, DesktopEntryIndex({directory.path() / "applications"}, "C")),
                                      .captureWorker = worker,
                                      .now = {},
                                      .notice = {}});
  observeDiagnostics(*runtime);
  runtime->start(settings);
  copyAndWaitUntilStored(*runtime, "stored while there is room");

  disk.fill();
  // Larger than what the write-ahead log has room for already.
  const std::string large = "made on a full disk " + std::string(200'000, 'z');
  copy(large);
  ASSERT_TRUE(waitFor([&] { return !receivedDiagnostics().empty(); }));
  settle();
  EXPECT_FALSE(stored(*runtime, large).has_value());
  EXPECT_EQ(runtime->recorder()->pendingCount(), 1u);
  ASSERT_EQ(receivedDiagnostics(), (std::vector<CaptureDiagnostic>{{CaptureFailureReason::diskFull, 1}}));

  // The timer's next tick, once there is room again.
  disk.free();
  worker->sync([&] { runtime->recorder()->tick(); });
  std::size_t copies = 0;
  for (const Clip& clip : runtime->store()->recent(100)) copies += clip.fullText == large ? 1 : 0;
  EXPECT_EQ(copies, 1u);
  EXPECT_EQ(runtime->recorder()->pendingCount(), 0u);
  EXPECT_EQ(receivedDiagnostics().size(), 1u);
  runtime->stop();
}

TEST_F(TabrelRuntimeTest, ADeletedHistoryStopsCapturingWithoutWritingIntoTheDeletedFile) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> remove;
  };
  const Case cases[] = {
      {"the whole data folder", [](const fs::path& folder) { fs::remove_all(folder); }},
      {"the database file",
       [](const fs::path& folder) {
         for (const char* name : {"tabrel.sqlite", "tabrel.sqlite-wal", "tabrel.sqlite-shm"}) fs::remove(folder / name);
       }},
      {"the database file, replaced",
       [](const fs::path& folder) {
         fs::remove(folder / "tabrel.sqlite");
         std::ofstream(folder / "tabrel.sqlite") << "another file";
       }},
  };
  const SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const fs::path folder = directory.path() / "Pellary";
    fs::remove_all(folder);
    saltKeyring = emptyKeyring();
    primaryKeys = emptyKeyring();
    localKeys = emptyKeyring();
    auto runtime = make(settings);
    observeDiagnostics(*runtime);
    runtime->start(settings);
    copyAndWaitUntilStored(*runtime, "before the deletion");

    row.remove(folder);
    copy("after the deletion");
    ASSERT_TRUE(waitFor([&] { return !receivedDiagnostics().empty(); }));
    settle();
    EXPECT_TRUE(runtime->recorder()->hasStopped());
    EXPECT_EQ(receivedDiagnostics(), (std::vector<CaptureDiagnostic>{{CaptureFailureReason::storeDeleted, 1}}));
    // The store still reads the file it holds open: nothing went into it.
    EXPECT_TRUE(stored(*runtime, "before the deletion").has_value());
    EXPECT_FALSE(stored(*runtime, "after the deletion").has_value());
    EXPECT_EQ(CaptureDiagnosticsLog::message(CaptureFailureReason::storeDeleted, 1).find("after the deletion"),
              std::string::npos);
    runtime->stop();
    runtime.reset();
    diagnosticsSubscription.reset();
    diagnostics.clear();
  }
}

// Runs `work` as the user nobody as far as files go, also for root: the
// file-system user is a property of the thread, so a thread of its own takes it.
template <class Work>
void withFilesAsNobody(Work work) {
  if (::geteuid() != 0) {
    work();
    return;
  }
  std::thread([&work] {
    ::setfsgid(65534);
    ::setfsuid(65534);
    work();
  }).join();
}

TEST_F(TabrelRuntimeTest, APermissionErrorOnTheFolderOrTheDatabaseGetsItsOwnMessage) {
  const SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  const fs::path folder = directory.path() / "Pellary";
  {
    auto runtime = make(settings);
    runtime->start(settings);
    copyAndWaitUntilStored(*runtime, "kept behind permissions");
    runtime->stop();
  }
  auto expectPermissionMessage = [&](const char* name) {
    SCOPED_TRACE(name);
    std::string message;
    withFilesAsNobody([&] {
      try {
        make(settings);
        message = "started";
      } catch (...) {
        message = runtimeStartFailureMessage(std::current_exception());
      }
    });
    EXPECT_NE(message.find("permission denied"), std::string::npos) << message;
    EXPECT_EQ(message.find("replaced"), std::string::npos) << message;
  };

  if (::geteuid() != 0) {
    // Without root nothing can change hands: the owner locks itself out.
    const fs::path database = folder / "tabrel.sqlite";
    fs::permissions(database, fs::perms::none);
    expectPermissionMessage("the database file");
    fs::permissions(database, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(directory.path(), fs::perms::none);
    expectPermissionMessage("the data folder");
    fs::permissions(directory.path(), fs::perms::owner_all);
    return;
  }
  // The folder belongs to nobody, the database does not.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename() == "tabrel.sqlite") continue;
    ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  fs::permissions(directory.path(), fs::perms::owner_all | fs::perms::others_exec);
  expectPermissionMessage("the database file");

  // The folder that holds the history may not be entered.
  fs::permissions(directory.path(), fs::perms::owner_all);
  expectPermissionMessage("the data folder");
}

TEST_F(TabrelRuntimeTest, StartingCapturesAtOnceAndReapsOnTheWorkerAheadOfTheFirstCapture) {
  const SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  Clip expired;
  expired.uuid = Uuid::random();
  expired.createdAt = Date::now() - 2 * 86'400.0;
  expired.modifiedAt = expired.createdAt;
  expired.contentHash = "expired before the start";
  expired.byteSize = 7;
  expired.ttlSource = TTLSource::manual;
  expired.expiresAt = Date::now() - 86'400.0;
  {
    auto runtime = make(settings);
    runtime->store()->save({expired, {{"public.utf8-plain-text", bytesFromString("expired"), std::nullopt}}});
  }
  auto runtime = make(settings);
  ASSERT_TRUE(runtime->store()->clip(expired.uuid).has_value());
  runtime->start(settings);

  // The worker reaps before it stores the first capture.
  copyAndWaitUntilStored(*runtime, "copied right after the start");
  EXPECT_FALSE(runtime->store()->clip(expired.uuid).has_value());
  EXPECT_TRUE(runtime->retentionController()->lastAutomaticReap().has_value());
}

// The owner of the clipboard quits (the clipboard empties): what it held goes
// back only when it was stored, and never an older entry in its place.
TEST_F(TabrelRuntimeTest, WhenTheOwnerQuitsItsStoredCopyGoesBackAndNothingElseDoes) {
  pasteboard->reports = true;
  const SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  auto runtime = make(settings);
  runtime->start(settings);
  EXPECT_EQ(pasteboard->askToKeep(), false);  // nothing held yet

  struct Case {
    const char* name;
    FakePasteboard::Offer offer;
    bool putBack;
  };
  const std::vector<Case> cases{
      {"text and markup, stored",
       {{"public.html", "<p>two</p>"}, {"public.utf8-plain-text", "line one\nline two"}},
       true},
      {"a password manager's copy, never stored",
       {{"public.utf8-plain-text", "correct horse battery"}, {"x-kde-passwordManagerHint", "secret"}},
       false},
      {"the same copy again, a second use of its entry",
       {{"public.html", "<p>two</p>"}, {"public.utf8-plain-text", "line one\nline two"}},
       true},
  };
  int control = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pasteboard->set(c.offer);
    if (c.putBack) {
      ASSERT_TRUE(waitFor([&] { return stored(*runtime, "line one\nline two").has_value(); }));
      ASSERT_TRUE(waitFor([&] { return pasteboard->askToKeep() == true; }));
    }
    const std::size_t writes = pasteboard->writesSoFar().size();
    pasteboard->set({});  // the owner is gone
    if (c.putBack) {
      ASSERT_TRUE(waitFor([&] { return pasteboard->writesSoFar().size() > writes; }));
      std::map<std::string, std::string> written;
      const std::vector<std::vector<PasteboardItem>> allWrites = pasteboard->writesSoFar();
      for (const PasteboardItem& item : allWrites.back()) written[item.type] = stringFromBytes(item.data);
      // Every stored type, not only the one read first.
      EXPECT_EQ(written, (std::map<std::string, std::string>{{"public.html", "<p>two</p>"},
                                                             {"public.utf8-plain-text", "line one\nline two"}}));
      continue;
    }
    EXPECT_EQ(pasteboard->askToKeep(), false);
    // A later copy is stored only after the one before it was dealt with.
    const std::string later = "control copy " + std::to_string(++control);
    pasteboard->set({{"public.utf8-plain-text", later}});
    ASSERT_TRUE(waitFor([&] { return stored(*runtime, later).has_value(); }));
    settle();
    EXPECT_EQ(pasteboard->writesSoFar().size(), writes);
  }
  runtime->stop();
  EXPECT_EQ(pasteboard->askToKeep(), std::nullopt);  // the part is given up
}

TEST(TabrelRuntimeStorageTest, RemovingLocalStorageRemovesOnlyWhatIsThere) {
  pellary::testing::TemporaryDirectory directory;
  TabrelRuntime::removeLocalStorage(directory.path());
  const fs::path folder = directory.path() / "Pellary";
  EXPECT_TRUE(fs::is_directory(folder));

  std::ofstream(folder / "tabrel.sqlite-wal") << "journal";
  std::ofstream(folder / "other") << "kept";
  TabrelRuntime::removeLocalStorage(directory.path());
  EXPECT_FALSE(fs::exists(folder / "tabrel.sqlite-wal"));
  EXPECT_TRUE(fs::exists(folder / "other"));

  for (const char* name : {"tabrel.sqlite", "tabrel.sqlite-wal", "tabrel.sqlite-shm", "tabrel.clock"}) {
    std::ofstream(folder / name);
  }
  fs::create_directories(folder / "blobs" / "ab");
  std::ofstream(folder / "blobs" / "ab" / "blob") << "sealed";
  TabrelRuntime::removeLocalStorage(directory.path());
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

std::size_t regularFilesUnder(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
  return count;
}

TEST(TabrelRuntimeStorageTest, SettingADamagedHistoryAsideKeepsItsFilesUnderOneDatedName) {
  pellary::testing::TemporaryDirectory directory;
  const fs::path folder = directory.path() / "Pellary";
  fs::create_directories(folder / "blobs" / "ab");
  for (const char* name : {"tabrel.sqlite", "tabrel.sqlite-wal", "tabrel.sqlite-shm"}) {
    std::ofstream(folder / name) << "bytes of " << name;
  }
  std::ofstream(folder / "blobs" / "ab" / "blob") << "sealed";

  TabrelRuntime::setDamagedHistoryAside(directory.path());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  const fs::path aside = folder / names.front();
  EXPECT_EQ(names.front().rfind("tabrel.damaged-", 0), 0u);
  EXPECT_EQ(fs::status(aside).permissions() & fs::perms::all, fs::perms::owner_all);
  for (const char* name : {"tabrel.sqlite", "tabrel.sqlite-wal", "tabrel.sqlite-shm"}) {
    std::ifstream kept(aside / name);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()),
              std::string("bytes of ") + name);
  }
  EXPECT_TRUE(fs::exists(aside / "blobs" / "ab" / "blob"));

  // A second damaged history the same second gets a name of its own.
  std::ofstream(folder / "tabrel.sqlite") << "another";
  TabrelRuntime::setDamagedHistoryAside(directory.path());
  EXPECT_FALSE(fs::exists(folder / "tabrel.sqlite"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST_F(TabrelRuntimeTest, AHistorySetAsideKeepsItsBlobFilesWhenANewOneStarts) {
  const fs::path folder = directory.path() / "Pellary";
  {
    auto runtime = make(SettingsSnapshot::defaultSnapshot());
    runtime->start(SettingsSnapshot::defaultSnapshot());
    for (char letter : {'a', 'b', 'c'}) {
      copyAndWaitUntilStored(*runtime, std::string(TabrelRuntime::inlinePayloadLimit + 10, letter));
    }
    runtime->stop();
  }
  ASSERT_EQ(regularFilesUnder(folder / "blobs"), 3u);

  TabrelRuntime::setDamagedHistoryAside(directory.path());
  {
    auto runtime = make(SettingsSnapshot::defaultSnapshot());
    runtime->start(SettingsSnapshot::defaultSnapshot());
    copyAndWaitUntilStored(*runtime, "the new history's first copy");
    runtime->stop();
  }
  make(SettingsSnapshot::defaultSnapshot());  // a second opening sweeps again

  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("tabrel.damaged-", 0) == 0) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_GT(fs::file_size(aside.front() / "tabrel.sqlite"), 0u);
  EXPECT_EQ(regularFilesUnder(aside.front() / "blobs"), 3u);
}

TEST_F(TabrelRuntimeTest, ABlobFolderWithoutAHistoryIsKeptAsideAndNotSweptByANewOne) {
  const fs::path folder = directory.path() / "Pellary";
  {
    auto runtime = make(SettingsSnapshot::defaultSnapshot());
    runtime->start(SettingsSnapshot::defaultSnapshot());
    copyAndWaitUntilStored(*runtime, std::string(TabrelRuntime::inlinePayloadLimit + 10, 'x'));
    runtime->stop();
  }
  ASSERT_EQ(regularFilesUnder(folder / "blobs"), 1u);
  // The history alone is moved away, by hand.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(folder / (std::string("tabrel.sqlite") + suffix));

  make(SettingsSnapshot::defaultSnapshot());
  std::size_t kept = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("tabrel.unclaimed-", 0) == 0) kept += regularFilesUnder(entry.path());
  }
  EXPECT_EQ(kept, 1u);
}

}  // namespace
}  // namespace pellary::app
