/*
 * Drives SettingsViewModel through loading, migration, saving, shortcut conflicts, presentation
 * updates and actions that finish later. The model reads its store while it is constructed, so a
 * test prepares the stored bytes or failure flags first and then builds the model. Tests compare
 * three traces of a change: the saves counted by the store, the snapshots handed to
 * settingsChanged, and the Qt signals. For actions, the completions are held back and called in a
 * chosen order, which makes overlapping and late results repeatable. Tests that depend on the file
 * format use a real defaults store in a temporary folder.
 */
#include "ui/settings-model/settings_view_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/snippets/snippet_library.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/temporary_directory.h"

namespace pellary::ui {
namespace {

// A store that keeps the bytes in memory, counts the saves and fails on request.
class MemoryStore : public SettingsPersisting {
 public:
  // Throwing is different from returning nullopt: the first is a store that cannot be read, the
  // second a store with nothing in it yet.
  std::optional<Bytes> load() override {
    if (failLoad) throw std::runtime_error("the store is locked");
    return stored;
  }
  // The throw comes before the assignment and the count, so a failed save leaves the earlier bytes
  // in place and `saves` counts successful writes.
  void save(const Bytes& bytes) override {
    if (failSave) throw std::runtime_error("the disk is full");
    stored = bytes;
    ++saves;
  }

  std::optional<Bytes> stored;
  int saves = 0;
  // Both flags are looked at on each call, so a test may switch them between two models or two
  // changes over the same store.
  bool failLoad = false;
  bool failSave = false;
};

// Copies the characters one for one without a terminator, so text(bytes(x)) gives x back.
Bytes bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

std::string text(const Bytes& data) {
  return std::string(data.begin(), data.end());
}

// Needs a stored document: the optional is dereferenced unchecked. Decoding lets tests compare
// settings by value, not by their JSON text.
SettingsSnapshot storedDocument(const MemoryStore& store) {
  return decodeSettingsDocument(*store.stored);
}

// What stands in for a document that could not be read: the defaults under
// the strictest privacy rules, the welcome already done.
SettingsSnapshot unreadableFallback() {
  SettingsSnapshot fallback = SettingsSnapshot::defaultSnapshot();
  // Only the preset and the onboarding flag differ from the defaults, so a comparison with this
  // also shows that nothing of the bad document got through.
  fallback.privacy.apply(PrivacyPreset::strict);
  fallback.hasCompletedOnboarding = true;
  return fallback;
}

// Holds the store apart from the model, so a test can build a second model over the same store and
// see what a restart would load.
class SettingsViewModelTest : public testing::GuiApplicationTest {
 protected:
  // A model over the store that records each settingsChanged call.
  std::unique_ptr<SettingsViewModel> makeModel(SettingsCapabilities capabilities = {}) {
    // A test that brings its own settingsChanged keeps it, and `changes` then stays empty. The
    // default one captures the fixture, which outlives the models made in a test body.
    if (!capabilities.settingsChanged) {
      capabilities.settingsChanged = [this](const SettingsSnapshot& s) { changes.push_back(s); };
    }
    return std::make_unique<SettingsViewModel>(store, std::move(capabilities), std::nullopt);
  }

  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  // Snapshots in the order they were reported. A failed save or a save during loading adds none.
  std::vector<SettingsSnapshot> changes;
};

// ---- loading ---------------------------------------------------------------

TEST_F(SettingsViewModelTest, WithNothingStoredStartsOnTheDefaultsAndWritesNothing) {
  auto model = makeModel();
  EXPECT_EQ(model->snapshot(), SettingsSnapshot::defaultSnapshot());
  EXPECT_FALSE(model->persistenceError());
  // Starting on the defaults is not a change, so an empty store stays empty until something is
  // set.
  EXPECT_EQ(store->saves, 0);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(model->selectedSection(), SettingsSection::general);
  EXPECT_EQ(model->operationState(), SettingsOperationState::idle());
  EXPECT_EQ(model->syncPresentation(), SyncRuntimePresentation::initial());
}

// Three degrees of damage: no JSON at all, JSON without the expected parts, and a complete
// document with one theme name the decoder does not know. The last shows that a single bad value
// rejects the whole document.
TEST_F(SettingsViewModelTest, AStoredDocumentThatCannotBeReadLeavesTheStrictDefaultsAndAnError) {
  std::string unknownTheme = text(encodeSettingsDocument(SettingsSnapshot::defaultSnapshot()));
  // Relies on the default theme and on the encoder writing no spaces. The assertion stops the test
  // if either changes, since replace() at npos would throw.
  const auto at = unknownTheme.find("\"theme\":\"light\"");
  ASSERT_NE(at, std::string::npos);
  // 15 is the length of the text searched for: 7 for the quoted name, 1 for the colon, 7 for the
  // quoted value.
  unknownTheme.replace(at, 15, "\"theme\":\"sepia\"");
  for (const std::string& stored : {std::string("not json"), std::string("{\"general\":{}}"), unknownTheme}) {
    store->stored = bytes(stored);
    // The fixture is shared by all rounds of the loop, so the record is emptied before the next
    // model is built.
    changes.clear();
    auto model = makeModel();
    EXPECT_EQ(model->snapshot(), unreadableFallback()) << stored;
    EXPECT_TRUE(model->settingsWereUnreadable()) << stored;
    ASSERT_TRUE(model->persistenceError()) << stored;
    EXPECT_NE(model->persistenceError()->find("could not be read and are kept aside"), std::string::npos);
    ASSERT_TRUE(store->stored) << stored;
    EXPECT_EQ(storedDocument(*store), unreadableFallback()) << "the strict rules are saved in their place";
    // The fallback was saved while loading, yet settingsChanged is not called for it.
    EXPECT_TRUE(changes.empty());
  }
}

TEST_F(SettingsViewModelTest, AnOlderDocumentIsMigratedAndSavedOnceWithoutSettingsChanged) {
  SettingsSnapshot older = SettingsSnapshot::defaultSnapshot();
  // An older version number is what makes the model migrate and write the document back.
  older.defaultsVersion = 2;
  older.general.launchAtLogin = true;
  store->stored = encodeSettingsDocument(older);
  auto model = makeModel();
  EXPECT_EQ(model->snapshot().defaultsVersion, SettingsSnapshot::currentDefaultsVersion);
  // A value from the stored document has to come through the migration, which must not simply
  // start over from the defaults.
  EXPECT_TRUE(model->snapshot().general.launchAtLogin);
  EXPECT_EQ(store->saves, 1);
  EXPECT_EQ(storedDocument(*store), model->snapshot());
  EXPECT_TRUE(changes.empty());
  EXPECT_FALSE(model->persistenceError());

  // A current document is taken as it is.
  auto again = makeModel();
  // Still 1: the first model saved the current version, so the second has nothing to migrate and
  // does not write.
  EXPECT_EQ(store->saves, 1);
  EXPECT_EQ(again->snapshot(), model->snapshot());
}

TEST_F(SettingsViewModelTest, AFailingStoreLeavesTheStrictDefaultsWithTheErrorText) {
  SettingsSnapshot older = SettingsSnapshot::defaultSnapshot();
  older.defaultsVersion = 2;
  older.hasCompletedOnboarding = true;
  store->stored = encodeSettingsDocument(older);

  store->failLoad = true;
  auto failedLoad = makeModel();
  // The store throws before handing out the document, so the model cannot know what was chosen and
  // takes the strict fallback, not the plain defaults.
  EXPECT_EQ(failedLoad->snapshot(), unreadableFallback());
  ASSERT_TRUE(failedLoad->persistenceError());
  EXPECT_NE(failedLoad->persistenceError()->find("the store is locked"), std::string::npos);

  // The migrated document cannot be saved: the strict defaults, not the migrated one.
  store->failLoad = false;
  store->failSave = true;
  // Reading works now, and the error comes from saving the migrated document. That needs the
  // version 2 document still in the store: had the failed load above replaced it with a current
  // one, loading would not save and no error would appear.
  auto failedMigration = makeModel();
  EXPECT_EQ(failedMigration->snapshot(), unreadableFallback());
  ASSERT_TRUE(failedMigration->persistenceError());
  EXPECT_NE(failedMigration->persistenceError()->find("the disk is full"), std::string::npos);
}

// Uses the file-backed store, because the copy put aside is kept there under a second key and not
// by the model itself.
TEST_F(SettingsViewModelTest, AnUnreadableDocumentIsKeptByteExactWhenTheStrictRulesReplaceIt) {
  testing::TemporaryDirectory folder("pellary-settings-model");
  auto defaults = DefaultsStore::shared(folder.path() / "defaults.json");
  const std::string key(DefaultsSettingsStore::standardKey);
  std::string document = text(encodeSettingsDocument(SettingsSnapshot::defaultSnapshot()));
  const auto at = document.find("\"rowHeight\":\"comfortable\"");
  ASSERT_NE(at, std::string::npos);
  // 25 characters make up the text found above: 11 for the quoted name, 1 for the colon and 13 for
  // the quoted value.
  document.replace(at, 25, "\"rowHeight\":\"enormous\"");
  defaults->set(key, DefaultsValue::fromData(bytes(document)));

  SettingsViewModel model(std::make_shared<DefaultsSettingsStore>(defaults, key), {}, std::nullopt);
  EXPECT_EQ(model.snapshot(), unreadableFallback());
  EXPECT_TRUE(model.persistenceError());
  // Compared as bytes, not decoded: the copy is of a document that does not decode.
  EXPECT_EQ(defaults->data(key + ".undecodable"), bytes(document));
  EXPECT_EQ(decodeSettingsDocument(*defaults->data(key)), unreadableFallback());

  // An ordinary save after the fallback. It writes to the main key, so the copy must stay as it
  // was and no second copy may appear under the numbered key.
  model.completeOnboarding();
  EXPECT_EQ(defaults->data(key + ".undecodable"), bytes(document));
  EXPECT_FALSE(defaults->value(key + ".undecodable-2"));
  EXPECT_TRUE(decodeSettingsDocument(*defaults->data(key)).hasCompletedOnboarding);
  // The error belonged to loading; the first successful save clears it.
  EXPECT_FALSE(model.persistenceError());
}

// ---- saving and notifying --------------------------------------------------

TEST_F(SettingsViewModelTest, AssigningTheSameDocumentSavesAndReportsButNotifiesNobody) {
  auto model = makeModel();
  QSignalSpy notified(model.get(), &SettingsViewModel::snapshotChanged);
  // Equality holds back the signal but not the save or the callback. A caller that assigns an
  // unchanged document therefore still writes to the store.
  model->setSnapshot(model->snapshot());
  EXPECT_EQ(notified.count(), 0);
  EXPECT_EQ(store->saves, 1);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], model->snapshot());

  SettingsSnapshot other = model->snapshot();
  other.general.theme = TabrelTheme::dark;
  model->setSnapshot(other);
  EXPECT_EQ(notified.count(), 1);
  // Counts run on from the first assignment: two assignments give two saves, but one signal.
  EXPECT_EQ(store->saves, 2);
  EXPECT_EQ(storedDocument(*store).general.theme, TabrelTheme::dark);
}

TEST_F(SettingsViewModelTest, EveryInPlaceChangeNotifiesAndSavesOnce) {
  auto model = makeModel();
  QSignalSpy notified(model.get(), &SettingsViewModel::snapshotChanged);
  // An update in place is not compared with the value before it, unlike setSnapshot: even a
  // function that does nothing notifies and saves.
  model->updateSnapshot([](SettingsSnapshot&) {});
  model->completeOnboarding();
  model->completeOnboarding();
  model->applyPrivacyPreset(PrivacyPreset::strict);
  // One empty update, two onboarding calls and one preset make 4; the repeated onboarding call is
  // counted although it changes nothing.
  EXPECT_EQ(notified.count(), 4);
  EXPECT_EQ(store->saves, 4);
  EXPECT_EQ(changes.size(), 4u);
  const SettingsSnapshot saved = storedDocument(*store);
  EXPECT_TRUE(saved.hasCompletedOnboarding);
  EXPECT_EQ(saved.privacy.selectedPreset, PrivacyPreset::strict);
  EXPECT_EQ(saved.privacy.categoryRules, PrivacySettingsState::rules(PrivacyPreset::strict));
}

TEST_F(SettingsViewModelTest, AFailedSaveKeepsTheNewValueUntilALaterSaveSucceeds) {
  auto model = makeModel();
  QSignalSpy errors(model.get(), &SettingsViewModel::persistenceErrorChanged);
  store->failSave = true;
  model->completeOnboarding();
  // The change stays in memory although it could not be written, so the store is behind the model
  // until the next successful save.
  EXPECT_TRUE(model->snapshot().hasCompletedOnboarding);
  EXPECT_EQ(model->persistenceError(), "the disk is full");
  EXPECT_EQ(model->persistenceErrorText(), "the disk is full");
  EXPECT_EQ(errors.count(), 1);
  // settingsChanged reports saved settings, so a change that did not reach the store is not
  // announced.
  EXPECT_TRUE(changes.empty());

  store->failSave = false;
  model->updateSnapshot([](SettingsSnapshot& s) { s.general.menuEntryCount = 7; });
  EXPECT_FALSE(model->persistenceError());
  // One signal for the error appearing and one for its going away.
  EXPECT_EQ(errors.count(), 2);
  // One report covers both changes. The save writes the whole snapshot, so the onboarding flag
  // that failed earlier goes out together with the count of 7.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0].hasCompletedOnboarding);
  EXPECT_EQ(changes[0].general.menuEntryCount, 7);
  EXPECT_EQ(storedDocument(*store), model->snapshot());
}

TEST_F(SettingsViewModelTest, AWriteFromInsideSettingsChangedSavesAgain) {
  SettingsCapabilities capabilities;
  // Filled in after the model exists. The callback can rely on it because loading from an empty
  // store does not call settingsChanged.
  SettingsViewModel* self = nullptr;
  int calls = 0;
  capabilities.settingsChanged = [&](const SettingsSnapshot& saved) {
    ++calls;
    // The condition ends the nesting: the first call sees the flag unset and writes again, the
    // second sees it set and stops, which makes 2 calls and 2 saves.
    if (!saved.hasCompletedOnboarding) self->completeOnboarding();
  };
  auto model = makeModel(std::move(capabilities));
  self = model.get();
  model->updateSnapshot([](SettingsSnapshot& s) { s.general.showTrayIcon = false; });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(store->saves, 2);
  EXPECT_TRUE(storedDocument(*store).hasCompletedOnboarding);
}

TEST_F(SettingsViewModelTest, EqualValuesNotifyNobodyExceptTheCallbacks) {
  auto model = makeModel();
  QSignalSpy available(model.get(), &SettingsViewModel::cloudTabrelAvailableChanged);
  QSignalSpy recovery(model.get(), &SettingsViewModel::cloudRecoveryRequiredChanged);
  QSignalSpy section(model.get(), &SettingsViewModel::selectedSectionChanged);
  QSignalSpy connect(model.get(), &SettingsViewModel::onConnectCloudTabrelChanged);
  QSignalSpy installed(model.get(), &SettingsViewModel::capabilitiesChanged);
  QSignalSpy sync(model.get(), &SettingsViewModel::syncPresentationChanged);

  // These four calls pass the values a new model already has, so the sum of their signals below
  // must be 0.
  model->setCloudTabrelAvailable(false);
  model->setCloudRecoveryRequired(false);
  model->setSelectedSection(SettingsSection::general);
  model->updateSyncPresentation(SyncRuntimePresentation::initial());
  // Callbacks cannot be compared, so setting them signals each time, even when an empty one
  // replaces an empty one.
  model->setOnConnectCloudTabrel({});
  model->installCapabilities({});
  EXPECT_EQ(available.count() + recovery.count() + section.count() + sync.count(), 0);
  EXPECT_EQ(connect.count(), 1);
  EXPECT_EQ(installed.count(), 1);

  model->setCloudTabrelAvailable(true);
  model->setSelectedSectionName("shortcuts");
  // An unknown name is ignored: the section stays on shortcuts and the signal count stays at 1.
  model->setSelectedSectionName("nowhere");
  EXPECT_EQ(available.count(), 1);
  EXPECT_EQ(section.count(), 1);
  EXPECT_EQ(model->selectedSection(), SettingsSection::shortcuts);
  // The property carries the section's name, not the enum value.
  EXPECT_EQ(model->property("selectedSection").toString(), "shortcuts");

  int connects = 0;
  model->setOnConnectCloudTabrel([&] { ++connects; });
  EXPECT_TRUE(model->canConnectCloudTabrel());
  model->connectCloudTabrel();
  EXPECT_EQ(connects, 1);
  // Sections, cloud flags and callbacks live in the model alone and are not part of the stored
  // document.
  EXPECT_EQ(store->saves, 0);
}

// ---- shortcuts -------------------------------------------------------------

TEST_F(SettingsViewModelTest, SettingAShortcutOnFourRowsSavesFiveTimes) {
  auto model = makeModel();
  // The counts below hold for a list of four rows. If the defaults gain or lose a shortcut, the
  // test stops here and not at a puzzling number.
  ASSERT_EQ(model->snapshot().shortcuts.size(), 4u);
  QSignalSpy notified(model.get(), &SettingsViewModel::snapshotChanged);
  model->updateShortcut("search", "⌃⌥V");
  // Five writes for one call: callers should not count on one save or one signal per shortcut
  // change.
  EXPECT_EQ(store->saves, 5);
  EXPECT_EQ(notified.count(), 5);
  EXPECT_EQ(storedDocument(*store).shortcuts[0].keyEquivalent, "⌃⌥V");

  model->updateShortcut("no such shortcut", "⌘X");
  // An id that matches no row writes nothing, so the total is still 5.
  EXPECT_EQ(store->saves, 5);
}

// Each case applies its updates to the default shortcuts and compares the conflict text of all
// rows. The rows stand in the order search, incognito, older, newer. For example, \" ⌘K\" on
// search trims to ⌘K and equals ⌘k on incognito, so the first two rows are marked and the others
// stay free.
TEST_F(SettingsViewModelTest, KeysAreComparedTrimmedAndIgnoringCase) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> updates;  // id, key
    std::vector<std::optional<std::string>> conflicts;         // per row, in list order
  };
  const std::optional<std::string> used = "This shortcut is already used by Pellary.";
  const std::optional<std::string> choose = "Choose a shortcut.";
  // A conflict is marked on all rows that share a key, not just on the one changed last. It also
  // has to go away again: when incognito is cleared, search becomes free and incognito asks for a
  // shortcut instead.
  const std::vector<Case> cases = {
      {"defaults stay free", {{"search", "⇧⌥Space"}}, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"a space and a capital still collide",
       {{"search", " ⌘K"}, {"incognito", "⌘k"}},
       {used, used, std::nullopt, std::nullopt}},
      {"clearing one of a pair",
       {{"search", " ⌘K"}, {"incognito", "⌘k"}, {"incognito", ""}},
       {std::nullopt, choose, std::nullopt, std::nullopt}},
      {"white space only is empty", {{"older", " \t\n"}}, {std::nullopt, std::nullopt, choose, std::nullopt}},
      {"three rows share a key",
       {{"search", "⌘J"}, {"older", "⌘j"}, {"newer", "⌘J\n"}},
       {used, std::nullopt, used, used}},
  };
  for (const auto& c : cases) {
    // Without this the next model would load the shortcuts the previous case saved and not start
    // from the defaults.
    store->stored.reset();
    auto model = makeModel();
    // Order matters: a later pair may undo a conflict that an earlier one caused.
    for (const auto& [id, key] : c.updates) model->updateShortcut(id, key);
    std::vector<std::optional<std::string>> conflicts;
    for (const auto& row : model->snapshot().shortcuts) conflicts.push_back(row.conflictDescription);
    EXPECT_EQ(conflicts, c.conflicts) << c.name;
    EXPECT_EQ(storedDocument(*store).shortcuts, model->snapshot().shortcuts) << c.name;
  }
  // The key itself is stored as typed.
  auto model = makeModel();
  // The store still holds the last case here, which does no harm because only the row being set is
  // looked at.
  model->updateShortcut("search", " ⌘K");
  EXPECT_EQ(model->snapshot().shortcuts[0].keyEquivalent, " ⌘K");
}

// ---- presentation ----------------------------------------------------------

SourceAppRetentionSetting app(std::string id, std::string name) {
  return SourceAppRetentionSetting{std::move(id), std::move(name), PrivacyStorageAction::store, TabrelDuration::oneDay};
}

TEST_F(SettingsViewModelTest, SourcesSortByNameAsAPersonReadsThem) {
  auto model = makeModel();
  QSignalSpy usage(model.get(), &SettingsViewModel::tabrelUsageChanged);
  QSignalSpy sources(model.get(), &SettingsViewModel::observedSourceApplicationsChanged);
  QSignalSpy sync(model.get(), &SettingsViewModel::syncPresentationChanged);
  const TabrelUsagePresentation figures{12, 3400, {{SettingsClipKind::text, 3400}}};
  model->updateTabrelPresentation(figures, {app("a", "item 10"), app("b", "Item 2"), app("c", "item 1"),
                                            app("d", "Item 1"), app("e", "Éclair"), app("f", "eclair")});
  std::vector<std::string> order;
  for (const auto& s : model->observedSourceApplications()) order.push_back(s.bundleIdentifier);
  // Numbers count by value, so 2 comes before 10. Accents and capitals matter only between names
  // that are otherwise equal: eclair goes before Éclair although it was passed in after it, and
  // item 1 goes before Item 1.
  EXPECT_EQ(order, (std::vector<std::string>{"f", "e", "c", "d", "b", "a"}));
  EXPECT_EQ(model->tabrelUsage(), figures);
  // The entry count of the usage figures, 12, is copied into the sync presentation, which is why
  // one call signals three properties.
  EXPECT_EQ(model->syncPresentation().localEntryCount, 12);
  EXPECT_EQ(usage.count(), 1);
  EXPECT_EQ(sources.count(), 1);
  EXPECT_EQ(sync.count(), 1);

  // The same figures again: only the in-place count notifies.
  model->updateTabrelPresentation(figures, model->observedSourceApplications());
  // Usage and sources are compared with the current values and stay silent, while the sync
  // presentation is changed in place and signals again.
  EXPECT_EQ(usage.count(), 1);
  EXPECT_EQ(sources.count(), 1);
  EXPECT_EQ(sync.count(), 2);
  EXPECT_EQ(store->saves, 0);
}

// Reads the model through Qt's property system, the way QML does. A type that cannot be converted
// would give a default value, so the fields are first filled with something else where possible.
TEST_F(SettingsViewModelTest, TrackedFieldsReadThroughTheirProperties) {
  auto model = makeModel();
  model->updateTabrelPresentation(TabrelUsagePresentation{3, 30, {}}, {app("a", "Notes")});
  model->setCloudRecoveryRequired(true);
  EXPECT_EQ(model->property("snapshot").value<SettingsSnapshot>(), model->snapshot());
  EXPECT_EQ(model->property("syncPresentation").value<SyncRuntimePresentation>().localEntryCount, 3);
  EXPECT_EQ(model->property("observedSourceApplications").value<SourceAppRetentionSettings>(),
            model->observedSourceApplications());
  EXPECT_EQ(model->property("tabrelUsage").value<OptionalTabrelUsage>(), model->tabrelUsage());
  // No preview has run, so the property holds an empty optional.
  EXPECT_FALSE(model->property("retentionPreview").value<OptionalRetentionPreview>());
  EXPECT_TRUE(model->property("cloudRecoveryRequired").toBool());
  EXPECT_EQ(model->property("operationStatus").toString(), "idle");
  // A missing error reads as empty text through the property, whereas the method returns an
  // optional.
  EXPECT_EQ(model->property("persistenceError").toString(), "");
  EXPECT_EQ(model->property("autostart").value<AutostartController*>(), model->autostart());

  SettingsSnapshot dark = model->snapshot();
  dark.general.theme = TabrelTheme::dark;
  // setProperty gives true for a declared property that accepted the value. The write takes the
  // same path as setSnapshot, so the store has the dark theme afterwards.
  EXPECT_TRUE(model->setProperty("snapshot", QVariant::fromValue(dark)));
  EXPECT_EQ(storedDocument(*store).general.theme, TabrelTheme::dark);
}

// ---- actions ---------------------------------------------------------------

// Capability callbacks that hold their completions for the test to call.
struct PendingCalls {
  // Shared by all callbacks made with action(), so the index is the number of the call, whichever
  // capability it came from.
  std::vector<SettingsActionCompletion> actions;
  // The settings are kept next to the completion to show what the preview was asked about.
  std::vector<std::pair<TabrelSettingsState, RetentionPreviewCompletion>> previews;

  // The returned callback holds a pointer to this object, which must outlive the models using it;
  // the tests declare it before the model.
  SettingsAction action() {
    return [this](SettingsActionCompletion done) { actions.push_back(std::move(done)); };
  }
  RetentionPreviewAction preview() {
    return [this](const TabrelSettingsState& s, RetentionPreviewCompletion done) {
      previews.emplace_back(s, std::move(done));
    };
  }
};

// Default rules with one differing number, which lets a test tell several stagings apart.
TabrelSettingsState retention(std::int64_t maximumEntries) {
  TabrelSettingsState s = SettingsSnapshot::defaultSnapshot().tabrel;
  s.maximumEntries = maximumEntries;
  return s;
}

RetentionPreviewResult previewOf(std::int64_t total) {
  return RetentionPreviewResult{total, {}, 0};
}

// Completions take an exception pointer: one like this means failure, and nullptr means success.
std::exception_ptr failure(const char* what) {
  return std::make_exception_ptr(std::runtime_error(what));
}

SettingsOperationState failed(const char* message) {
  return SettingsOperationState::failed(message);
}

TEST_F(SettingsViewModelTest, WithNoCallbacksEveryActionSaysWhatIsNotConnected) {
  auto model = makeModel();
  const SettingsSnapshot before = model->snapshot();
  for (const SettingsCapability capability :
       {SettingsCapability::compressTabrel, SettingsCapability::exportEncryptedTabrel,
        SettingsCapability::importEncryptedTabrel, SettingsCapability::deleteTabrel, SettingsCapability::rebuildSync,
        SettingsCapability::showRecoveryPhrase, SettingsCapability::regenerateRecoveryPhrase}) {
    // Back to idle in each round, so the message found below comes from this capability and not
    // from the one before.
    model->dismissOperationMessage();
    EXPECT_FALSE(model->isAvailable(capability));
    model->run(capability, "Done.");
    EXPECT_EQ(model->operationState(), failed("This action is not connected yet."));
  }
  // Nothing is staged and no callback is installed, which gives the same message as the
  // confirmation further down, where only the callback is lacking.
  model->confirmTabrelSettings();
  EXPECT_EQ(model->operationState(), failed("Retention changes cannot be applied yet."));

  model->stageTabrelSettings(retention(50));
  EXPECT_EQ(model->operationState(), failed("Retention preview is not connected yet."));
  // Staging happens even though no preview can run, so the status says failed while the settings
  // are still waiting to be confirmed.
  EXPECT_EQ(model->pendingTabrelSettings(), retention(50));
  EXPECT_FALSE(model->retentionPreview());
  model->confirmTabrelSettings();
  EXPECT_EQ(model->operationState(), failed("Retention changes cannot be applied yet."));
  EXPECT_EQ(model->snapshot(), before);
  EXPECT_EQ(store->saves, 0);
  EXPECT_EQ(model->property("operationStatus").toString(), "failed");
  EXPECT_EQ(model->property("operationMessage").toString(), "Retention changes cannot be applied yet.");
}

TEST_F(SettingsViewModelTest, AvailabilityFollowsTheInstalledRecord) {
  PendingCalls calls;
  auto model = makeModel();
  SettingsCapabilities onlySync;
  onlySync.rebuildSync = calls.action();
  // Installing replaces the whole record and does not merge: the empty one below takes rebuildSync
  // away again.
  model->installCapabilities(onlySync);
  EXPECT_TRUE(model->isAvailable(SettingsCapability::rebuildSync));
  EXPECT_FALSE(model->isAvailable(SettingsCapability::deleteTabrel));
  EXPECT_FALSE(model->isAvailable(SettingsCapability::compressTabrel));
  model->installCapabilities({});
  EXPECT_FALSE(model->isAvailable(SettingsCapability::rebuildSync));
}

TEST_F(SettingsViewModelTest, StagingWithoutAPreviewCanStillBeConfirmed) {
  PendingCalls calls;
  SettingsCapabilities capabilities;
  // Only the apply callback is installed. The missing preview shows as a failure but must not
  // block the confirmation.
  capabilities.applyRetention = calls.action();
  auto model = makeModel(capabilities);
  std::optional<TabrelSettingsState> seenByApply;
  model->stageTabrelSettings(retention(25));
  EXPECT_EQ(model->operationState(), failed("Retention preview is not connected yet."));

  model->confirmTabrelSettings();
  EXPECT_EQ(model->operationState(), SettingsOperationState::running());
  ASSERT_EQ(calls.actions.size(), 1u);
  // Taken while the apply is still running, to show that the staging stays until the outcome is
  // known.
  seenByApply = model->pendingTabrelSettings();
  // Applying comes first and saving second: the settings are written once the callback has
  // reported success.
  EXPECT_EQ(store->saves, 0);
  // Success makes the staged rules part of the snapshot, saves once and clears both staging and
  // preview.
  calls.actions[0](nullptr);

  EXPECT_EQ(seenByApply, retention(25));
  EXPECT_EQ(model->operationState(), SettingsOperationState::succeeded("Tabrel rules updated."));
  EXPECT_EQ(model->snapshot().tabrel, retention(25));
  EXPECT_EQ(storedDocument(*store).tabrel, retention(25));
  EXPECT_EQ(store->saves, 1);
  EXPECT_FALSE(model->pendingTabrelSettings());
  EXPECT_FALSE(model->retentionPreview());
}

TEST_F(SettingsViewModelTest, APreviewShowsItsResultAndAFailedOneForgetsTheStaging) {
  PendingCalls calls;
  SettingsCapabilities capabilities;
  capabilities.previewRetention = calls.preview();
  auto model = makeModel(capabilities);

  model->stageTabrelSettings(retention(10));
  EXPECT_EQ(model->operationState(), SettingsOperationState::running());
  ASSERT_EQ(calls.previews.size(), 1u);
  EXPECT_EQ(calls.previews[0].first, retention(10));
  // A result puts the status back to idle, with no success message, and leaves the rules staged
  // for the person to confirm.
  calls.previews[0].second(previewOf(3));
  EXPECT_EQ(model->retentionPreview(), previewOf(3));
  EXPECT_EQ(model->operationState(), SettingsOperationState::idle());
  EXPECT_EQ(model->pendingTabrelSettings(), retention(10));

  // The earlier preview stays while the next one runs, and both go when it fails.
  model->stageTabrelSettings(retention(20));
  EXPECT_EQ(model->retentionPreview(), previewOf(3));
  EXPECT_EQ(model->pendingTabrelSettings(), retention(20));
  // A preview that ran and failed drops the staging, unlike a missing preview callback, which
  // keeps it.
  calls.previews[1].second(failure("The store is closed."));
  EXPECT_EQ(model->operationState(), failed("The store is closed."));
  EXPECT_FALSE(model->pendingTabrelSettings());
  EXPECT_FALSE(model->retentionPreview());
  EXPECT_EQ(store->saves, 0);
}

TEST_F(SettingsViewModelTest, AFailedApplyKeepsTheStagingForAnotherTry) {
  PendingCalls calls;
  SettingsCapabilities capabilities;
  capabilities.previewRetention = calls.preview();
  capabilities.applyRetention = calls.action();
  auto model = makeModel(capabilities);
  model->stageTabrelSettings(retention(10));
  calls.previews[0].second(previewOf(4));

  model->confirmTabrelSettings();
  // A failed apply changes the status alone: staging, preview and snapshot stay as they were, so
  // confirming again needs no new preview.
  calls.actions[0](failure("Reaping failed."));
  EXPECT_EQ(model->operationState(), failed("Reaping failed."));
  EXPECT_EQ(model->pendingTabrelSettings(), retention(10));
  EXPECT_EQ(model->retentionPreview(), previewOf(4));
  EXPECT_EQ(model->snapshot(), SettingsSnapshot::defaultSnapshot());

  model->confirmTabrelSettings();
  ASSERT_EQ(calls.actions.size(), 2u);
  // Index 1 is the second try, which got a completion of its own.
  calls.actions[1](nullptr);
  EXPECT_EQ(model->snapshot().tabrel, retention(10));
  EXPECT_EQ(model->operationState(), SettingsOperationState::succeeded("Tabrel rules updated."));
}

TEST_F(SettingsViewModelTest, TheLastCallbackToFinishDecidesTheStatus) {
  PendingCalls calls;
  SettingsCapabilities capabilities;
  capabilities.compressTabrel = calls.action();
  capabilities.exportEncryptedTabrel = calls.action();
  auto model = makeModel(capabilities);
  QSignalSpy states(model.get(), &SettingsViewModel::operationStateChanged);

  model->run(SettingsCapability::compressTabrel, "Compacted.");
  model->run(SettingsCapability::exportEncryptedTabrel, "Exportiert.");
  // The second run finds the status already at running, and an equal state sends no signal.
  EXPECT_EQ(states.count(), 1) << "running twice is one change";
  // Completions are called in reverse order. The export finishes first and shows its success, then
  // the older compression fails and replaces it: there is no check for which action was started
  // last.
  calls.actions[1](nullptr);
  EXPECT_EQ(model->operationState(), SettingsOperationState::succeeded("Exportiert."));
  calls.actions[0](failure("No space left."));
  EXPECT_EQ(model->operationState(), failed("No space left."));

  // A second completion of the same call changes nothing.
  calls.actions[1](nullptr);
  EXPECT_EQ(model->operationState(), failed("No space left."));

  // Dismissing while one runs: its outcome still replaces idle.
  model->run(SettingsCapability::compressTabrel, "Compacted.");
  model->dismissOperationMessage();
  EXPECT_EQ(model->operationState(), SettingsOperationState::idle());
  // Index 2 is the third call recorded. Dismissing cleared the message but did not detach the
  // action.
  calls.actions[2](nullptr);
  EXPECT_EQ(model->operationState(), SettingsOperationState::succeeded("Compacted."));
  EXPECT_EQ(store->saves, 0);
}

TEST_F(SettingsViewModelTest, APreviewAfterCancellingShowsButStagesNothing) {
  PendingCalls calls;
  SettingsCapabilities capabilities;
  capabilities.previewRetention = calls.preview();
  capabilities.applyRetention = calls.action();
  auto model = makeModel(capabilities);
  model->stageTabrelSettings(retention(10));
  // Cancelling drops the staging and the running status but cannot recall the preview already
  // asked for.
  model->cancelTabrelSettings();
  EXPECT_EQ(model->operationState(), SettingsOperationState::idle());
  EXPECT_FALSE(model->pendingTabrelSettings());
  calls.previews[0].second(previewOf(2));
  // The late result is still shown, yet it does not bring the staging back.
  EXPECT_EQ(model->retentionPreview(), previewOf(2));
  EXPECT_FALSE(model->pendingTabrelSettings());
  model->confirmTabrelSettings();
  EXPECT_EQ(model->operationState(), failed("Retention changes cannot be applied yet."));
  // Confirming depends on the staging, not on the preview: the apply callback is installed here
  // but is not reached.
  EXPECT_TRUE(calls.actions.empty());
}

TEST_F(SettingsViewModelTest, AConfirmationWritesWhatWasStagedWhenItStarted) {
  PendingCalls calls;
  SettingsCapabilities capabilities;
  capabilities.previewRetention = calls.preview();
  capabilities.applyRetention = calls.action();
  auto model = makeModel(capabilities);
  model->stageTabrelSettings(retention(10));
  calls.previews[0].second(previewOf(1));
  model->confirmTabrelSettings();
  // Staged while the first confirmation is still under way, to see which of the two settings the
  // completion writes.
  model->stageTabrelSettings(retention(99));
  calls.actions[0](nullptr);
  EXPECT_EQ(model->snapshot().tabrel, retention(10));
  // Completing writes the 10 that was confirmed and clears the staging, including the newer 99,
  // which would have to be staged again.
  EXPECT_FALSE(model->pendingTabrelSettings());
  EXPECT_EQ(model->operationState(), SettingsOperationState::succeeded("Tabrel rules updated."));
  // The restaging's preview arrives last and decides the status.
  calls.previews[1].second(previewOf(5));
  EXPECT_EQ(model->operationState(), SettingsOperationState::idle());
  EXPECT_EQ(model->retentionPreview(), previewOf(5));
}

TEST_F(SettingsViewModelTest, ACallbackThatThrowsHasFailed) {
  SettingsCapabilities capabilities;
  // A callback may throw instead of calling its completion. A std::exception gives its own text;
  // anything else, like the 42 below, gives a general one.
  capabilities.deleteTabrel = [](SettingsActionCompletion) { throw std::runtime_error("The store is read-only."); };
  capabilities.previewRetention = [](const TabrelSettingsState&, RetentionPreviewCompletion) { throw 42; };
  auto model = makeModel(capabilities);
  model->run(SettingsCapability::deleteTabrel, "Deleted.");
  EXPECT_EQ(model->operationState(), failed("The store is read-only."));
  model->stageTabrelSettings(retention(3));
  EXPECT_EQ(model->operationState(), failed("The action could not be completed."));
  // A preview that throws is treated like one that reports failure, so the staging is dropped.
  EXPECT_FALSE(model->pendingTabrelSettings());
}

TEST_F(SettingsViewModelTest, ACompletionFromAWorkerIsTakenOnTheGuiThread) {
  std::thread worker;
  SettingsCapabilities capabilities;
  // The completion is copied into the thread and called there, away from the thread that owns the
  // model.
  capabilities.rebuildSync = [&](SettingsActionCompletion done) { worker = std::thread([done] { done(nullptr); }); };
  auto model = makeModel(capabilities);
  bool onGuiThread = false;
  QObject::connect(model.get(), &SettingsViewModel::operationStateChanged, model.get(),
                   [&] { onGuiThread = QThread::currentThread() == model->thread(); });
  model->run(SettingsCapability::rebuildSync, "Sync rebuilt.");
  // Joining first means the completion has been called before the wait begins. A thread still
  // joinable when it is destroyed would end the program.
  worker.join();
  // The result may reach the model later than the call from the worker, so the state is waited for
  // and not read at once.
  EXPECT_TRUE(testing::qt::waitFor(
      [&] { return model->operationState() == SettingsOperationState::succeeded("Sync rebuilt."); }));
  EXPECT_TRUE(onGuiThread);
}

TEST_F(SettingsViewModelTest, ACompletionAfterTheModelIsGoneDoesNothing) {
  PendingCalls calls;
  SettingsCapabilities capabilities;
  capabilities.compressTabrel = calls.action();
  auto model = makeModel(capabilities);
  model->run(SettingsCapability::compressTabrel, "Compacted.");
  // The completion outlives the model here and must notice that, since using the destroyed model
  // would be undefined behaviour.
  model.reset();
  calls.actions[0](nullptr);
  SUCCEED();
}

// Has no store or model of its own, because each test needs a different stored state before the
// model is built.
class SettingsLoadingTest : public testing::GuiApplicationTest {};

TEST_F(SettingsLoadingTest, AStoredNegativeEntrySizeLoadsCorrectedWithTheSettingNamed) {
  SettingsSnapshot stored = SettingsSnapshot::defaultSnapshot();
  stored.hasCompletedOnboarding = true;
  stored.tabrel.maximumEntryMegabytes = -1;
  auto store = std::make_shared<MemoryStore>();
  store->stored = encodeSettingsDocument(stored);
  SettingsViewModel model(store, {}, std::nullopt);

  EXPECT_EQ(model.snapshot().tabrel.maximumEntryMegabytes, 50);
  ASSERT_TRUE(model.persistenceError());
  EXPECT_NE(model.persistenceError()->find("tabrel.maximumEntryMegabytes"), std::string::npos);
  // Correcting one value is not the same as failing to read: the rest of the person's settings
  // stay in force.
  EXPECT_FALSE(model.settingsWereUnreadable());
  // The person's document is left as it was until they change a setting.
  EXPECT_EQ(store->stored, encodeSettingsDocument(stored));
}

TEST_F(SettingsLoadingTest, ASettingsFileThatDoesNotParseIsNotTakenForAFirstStart) {
  testing::TemporaryDirectory folder("pellary-settings-file");
  const auto file = folder.path() / "defaults.json";
  {
    // Closed at the end of the inner scope, so the half document is on disk before the store opens
    // the file.
    std::ofstream out(file);
    out << "{\"format\": 1, \"values\": {\"pellary.settings.v1\": ";  // cut off mid-write
  }
  auto defaults = DefaultsStore::shared(file);
  const std::string key(DefaultsSettingsStore::standardKey);
  SettingsViewModel model(std::make_shared<DefaultsSettingsStore>(defaults, key), {}, std::nullopt);

  EXPECT_TRUE(model.settingsWereUnreadable());
  ASSERT_TRUE(model.persistenceError());
  // Nothing weaker than the strictest rules until the person chooses again.
  EXPECT_EQ(model.snapshot().privacy.selectedPreset, PrivacyPreset::strict);
  EXPECT_EQ(model.snapshot().privacy.categoryRules, PrivacySettingsState::rules(PrivacyPreset::strict));
  EXPECT_TRUE(model.snapshot().hasCompletedOnboarding);
}

TEST_F(SettingsLoadingTest, ASettingsValueOfTheWrongTypeGetsTheStrictestRulesAndIsKept) {
  testing::TemporaryDirectory folder("pellary-settings-file");
  const std::string key(DefaultsSettingsStore::standardKey);
  SettingsSnapshot chosen = SettingsSnapshot::defaultSnapshot();
  chosen.hasCompletedOnboarding = true;
  // Balanced, so that the strict preset found below cannot have come from the document.
  chosen.privacy.apply(PrivacyPreset::balanced);
  const Bytes document = encodeSettingsDocument(chosen);
  auto defaults = DefaultsStore::shared(folder.path() / "defaults.json");
  // The content is a valid document, but it is stored as a string where the settings are kept as
  // data. The type alone makes it unreadable.
  defaults->set(key, DefaultsValue::fromString(std::string(document.begin(), document.end())));

  SettingsViewModel model(std::make_shared<DefaultsSettingsStore>(defaults, key), {}, std::nullopt);
  EXPECT_TRUE(model.settingsWereUnreadable());
  ASSERT_TRUE(model.persistenceError());
  EXPECT_NE(model.persistenceError()->find("wrong type"), std::string::npos);
  EXPECT_EQ(model.snapshot().privacy.selectedPreset, PrivacyPreset::strict);
  EXPECT_TRUE(model.snapshot().hasCompletedOnboarding);
  // The message says where the value went, and it is there.
  EXPECT_NE(model.persistenceError()->find("under the key \"" + key + ".undecodable\""), std::string::npos)
      << *model.persistenceError();
  // Read back as a string: the value put aside keeps the type it had, not just its characters.
  EXPECT_EQ(defaults->string(key + ".undecodable"), std::string(document.begin(), document.end()));
  // A normal save goes to the main key and must leave the value put aside untouched.
  model.updateSnapshot([](SettingsSnapshot& snapshot) { snapshot.general.launchAtLogin = true; });
  EXPECT_EQ(defaults->string(key + ".undecodable"), std::string(document.begin(), document.end()));
}

// Unreadable settings, then a save of something else in the same file (a
// snippet from `pellary save-snippet`), then the next start: it must not
// read as a first start under the least strict rules.
TEST_F(SettingsLoadingTest, ASaveOfAnotherValueAfterUnreadableSettingsLeavesTheStrictRulesForTheNextStart) {
  const std::string key(DefaultsSettingsStore::standardKey);
  const std::string whole = "{\"format\":1,\"values\":{\"" + key + "\":{\"data\":\"\"}}}";
  struct Case {
    const char* name;
    std::string fileContent;  // written as the whole defaults file
    const char* asideWhere;   // what the message names as the place the bad value went
  };
  const std::vector<Case> cases = {
      {"a file cut in half", whole.substr(0, whole.size() / 2), "defaults.json.corrupt-"},
      {"an empty file", "", "defaults.json.corrupt-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so a file put aside in one cannot satisfy the search in the
    // next.
    testing::TemporaryDirectory folder("pellary-settings-file");
    const auto file = folder.path() / "defaults.json";
    {
      std::ofstream out(file, std::ios::binary);
      out << c.fileContent;
    }
    {
      // The scope releases the store, the model and the snippet persistence together. Otherwise
      // the model below could be given the same open store and would not show what a restart reads
      // from disk.
      auto defaults = DefaultsStore::shared(file);
      SettingsViewModel model(std::make_shared<DefaultsSettingsStore>(defaults, key), {}, std::nullopt);
      ASSERT_TRUE(model.settingsWereUnreadable());
      ASSERT_TRUE(model.persistenceError());
      EXPECT_NE(model.persistenceError()->find(c.asideWhere), std::string::npos) << *model.persistenceError();
      DefaultsSnippetPersistence snippets(defaults, std::string(DefaultsSnippetPersistence::standardKey));
      // An empty list will do: what counts is a save by something other than the settings, through
      // the same defaults store.
      snippets.saveSnippets({});
    }
    bool keptAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      // Matched by its beginning, since the name goes on after the part the message is checked
      // for.
      if (entry.path().filename().string().starts_with(c.asideWhere)) keptAside = true;
    }
    EXPECT_TRUE(keptAside) << "the unreadable file is kept";

    // Nobody holds the file now: the next start reads it afresh.
    SettingsViewModel next(std::make_shared<DefaultsSettingsStore>(DefaultsStore::shared(file), key), {}, std::nullopt);
    // The flag comes from the fallback. A start that took the file for a new one would have the
    // defaults, where onboarding is not done.
    EXPECT_TRUE(next.snapshot().hasCompletedOnboarding) << "the welcome would begin again";
    EXPECT_EQ(next.snapshot().privacy.selectedPreset, PrivacyPreset::strict);
    EXPECT_EQ(next.snapshot().privacy.categoryRules, PrivacySettingsState::rules(PrivacyPreset::strict));
  }
}

}  // namespace
}  // namespace pellary::ui
