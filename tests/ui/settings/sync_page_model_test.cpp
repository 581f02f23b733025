#include "ui/settings/sync_page_model.h"

#include <gtest/gtest.h>

#include <QQuickItem>

#include "tests/ui/settings/support/memory_credential_store.h"
#include "tests/ui/settings/support/settings_fixture.h"
#include "ui/foundation/tabrel_palette.h"

namespace pellary::ui {
namespace {

using settings_test::SettingsViewFixture;

const Date now = Date::fromSecondsSince1970(1'800'000'000);

SettingsAction succeeding() {
  return [](SettingsActionCompletion done) { done(nullptr); };
}

class SyncPageModelTest : public SettingsViewFixture {
 protected:
  void SetUp() override {
    SettingsViewFixture::SetUp();
    page.setSettings(&model());
    page.setNow([] { return now; });
  }

  void report(SyncRuntimePresentation presentation) { model().updateSyncPresentation(presentation); }
  void enableSync(bool on) { page.setEnabled(on); }

  SyncPageModel page;
};

TEST_F(SyncPageModelTest, StatusTextSymbolAndToneByActivity) {
  struct Case {
    SyncActivityPresentation activity;
    QString text;
    QString symbol;
    QString tone;
  };
  const Case cases[] = {
      {SyncActivityPresentation::waiting("Waiting for the network."), "Waiting for the network.",
       "clock.arrow.circlepath", "secondary"},
      {SyncActivityPresentation::failed("The server refused the login."), "The server refused the login.",
       "exclamationmark.cloud", "warning"},
      {SyncActivityPresentation::stopped(), "Sync is off", "pause.circle", "secondary"},
      {SyncActivityPresentation::synchronizing(), "Synchronizing…", "arrow.triangle.2.circlepath.cloud", "secondary"},
      {SyncActivityPresentation::current(), "Up to date", "checkmark.cloud", "accent"},
      {SyncActivityPresentation::unavailable(), "The sync server is unavailable", "cloud.slash", "warning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    SyncRuntimePresentation presentation;
    presentation.activity = c.activity;
    report(presentation);
    EXPECT_EQ(page.statusText(), c.text);
    EXPECT_EQ(page.statusSymbol(), c.symbol);
    EXPECT_EQ(page.statusTone(), c.tone);
  }
}

TEST_F(SyncPageModelTest, KeyStatusByCase) {
  struct Case {
    TabrelKeyStatus status;
    QString text;
    QString symbol;
    QString tone;
  };
  const Case cases[] = {
      {TabrelKeyStatus::unavailable, "Status unavailable", "questionmark.circle", "warning"},
      {TabrelKeyStatus::localOnly, "Only on this computer", "desktopcomputer", "accent"},
      {TabrelKeyStatus::syncedKeyring, "Available through the desktop keyring", "key.cloud", "accent"},
      {TabrelKeyStatus::recoveryPhrase, "Restored with recovery phrase", "key.horizontal", "accent"},
  };
  for (const Case& c : cases) {
    SyncRuntimePresentation presentation;
    presentation.keyStatus = c.status;
    report(presentation);
    EXPECT_EQ(page.keyStatusText(), c.text);
    EXPECT_EQ(page.keyStatusSymbol(), c.symbol);
    EXPECT_EQ(page.keyStatusTone(), c.tone);
  }
}

TEST_F(SyncPageModelTest, FiguresOfTheDefaultAndAReportedPresentation) {
  EXPECT_EQ(page.lastSyncText(), "Sync is off");
  EXPECT_EQ(page.entriesText(), "0 local, cloud count unavailable");
  EXPECT_EQ(page.cloudUseText(), "Unavailable");

  SyncRuntimePresentation presentation;
  presentation.lastSyncAt = now - 86400;
  presentation.localEntryCount = 1234;
  presentation.cloudEntryCount = 1200;
  presentation.estimatedCloudBytes = 1'500'000;
  report(presentation);
  EXPECT_EQ(page.lastSyncText(), "Sync is off") << "whatever the last date, while sync is off";
  enableSync(true);
  EXPECT_EQ(page.lastSyncText(), "yesterday");
  EXPECT_EQ(page.entriesText(), "1,234 local, 1,200 in cloud");
  EXPECT_EQ(page.cloudUseText(), "1.5 MB");
  presentation.lastSyncAt.reset();
  report(presentation);
  EXPECT_EQ(page.lastSyncText(), "Not synchronized yet");
}

TEST_F(SyncPageModelTest, TheConnectGroupAndItsButton) {
  struct Case {
    bool recoveryRequired;
    bool available;
    bool enabled;
    bool visible;
    QString title;
  };
  const Case cases[] = {
      {false, false, false, false, "Connect…"},       {false, true, false, true, "Connect…"},
      {false, true, true, false, "Connect…"},         {true, false, false, true, "Enter Tabrel Key…"},
      {true, false, true, true, "Enter Tabrel Key…"}, {true, true, true, true, "Enter Tabrel Key…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.recoveryRequired << c.available << c.enabled);
    model().setCloudRecoveryRequired(c.recoveryRequired);
    model().setCloudTabrelAvailable(c.available);
    enableSync(c.enabled);
    EXPECT_EQ(page.connectGroupVisible(), c.visible);
    EXPECT_EQ(page.connectButtonTitle(), c.title);
  }
  page.connectCloudTabrel();  // no callback: nothing happens
  int connects = 0;
  model().setOnConnectCloudTabrel([&connects] { ++connects; });
  page.connectCloudTabrel();
  EXPECT_EQ(connects, 1);
}

TEST_F(SyncPageModelTest, ActionsAreEnabledByTheirCapability) {
  EXPECT_FALSE(page.canRebuild());
  EXPECT_FALSE(page.canShowRecoveryPhrase());
  EXPECT_FALSE(page.canRegenerateRecoveryPhrase());
  EXPECT_EQ(page.rebuildHelp(), "Connect the sync server to enable this action.");

  SettingsCapabilities capabilities;
  capabilities.rebuildSync = succeeding();
  capabilities.showRecoveryPhrase = succeeding();
  model().installCapabilities(capabilities);
  EXPECT_TRUE(page.canRebuild());
  EXPECT_TRUE(page.canShowRecoveryPhrase());
  EXPECT_FALSE(page.canRegenerateRecoveryPhrase());
  EXPECT_EQ(page.rebuildHelp(), "");

  page.rebuild();
  ASSERT_TRUE(qml_test::waitUntil(
      [&] { return model().operationState() == SettingsOperationState::succeeded("Synchronization rebuilt."); }));
  page.showRecoveryPhrase();
  ASSERT_TRUE(qml_test::waitUntil(
      [&] { return model().operationState() == SettingsOperationState::succeeded("Recovery phrase opened."); }));
}

TEST_F(SyncPageModelTest, TheRebuildSaysWhyItIsOff) {
  SyncPageModel unset;
  SettingsCapabilities capabilities;
  capabilities.rebuildSync = succeeding();
  struct Case {
    const char* name;
    SyncPageModel* page;
    bool installed;
    bool canRebuild;
    QString help;
  };
  const Case cases[] = {
      {"no settings yet", &unset, false, false, "Settings are still loading. Try again in a moment."},
      {"no rebuild connected", &page, false, false, "Connect the sync server to enable this action."},
      {"rebuild connected", &page, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.installed) model().installCapabilities(capabilities);
    EXPECT_EQ(c.page->canRebuild(), c.canRebuild);
    EXPECT_EQ(c.page->rebuildHelp(), c.help);
  }
}

TEST_F(SyncPageModelTest, SwitchesWriteOnceEach) {
  const int saves = store->saves;
  page.setEnabled(true);
  page.setSyncImages(false);
  page.setSyncFiles(false);
  page.setKeepSettingsLocal(true);
  EXPECT_EQ(store->saves, saves + 4);
  const SyncSettingsState sync = store->document().sync;
  EXPECT_TRUE(sync.isEnabled);
  EXPECT_FALSE(sync.syncImages);
  EXPECT_FALSE(sync.syncFiles);
  EXPECT_TRUE(sync.keepSettingsLocal);
}

TEST_F(SyncPageModelTest, DevicesInStoredOrderWithTheLastMarked) {
  EXPECT_TRUE(page.devices().isEmpty());
  model().updateSnapshot([](SettingsSnapshot& s) {
    s.sync.devices.push_back({*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "Desk", std::nullopt});
    s.sync.devices.push_back({*Uuid::parse("0B5D3A42-1F6E-4C4B-9D3E-7A1A2B3C4D5E"), "Laptop", now - 7200});
  });
  const QVariantList devices = page.devices();
  ASSERT_EQ(devices.size(), 2);
  EXPECT_EQ(devices[0].toMap()["name"], "Desk");
  EXPECT_EQ(devices[0].toMap()["lastSeen"], "Unknown");
  EXPECT_FALSE(devices[0].toMap()["isLast"].toBool());
  EXPECT_EQ(devices[1].toMap()["lastSeen"], "2 hours ago");
  EXPECT_TRUE(devices[1].toMap()["isLast"].toBool());
}

class SyncSignInTest : public SyncPageModelTest {
 protected:
  void SetUp() override {
    SyncPageModelTest::SetUp();
    page.setSignIn(&signIn);
  }
  bool settled() {
    return qml_test::waitUntil(
        [&] { return model().operationState().kind() != SettingsOperationState::Kind::running; });
  }

  settings_test::MemoryCredentials credentials;
  SyncServerSignIn signIn{credentials.factory()};
};

TEST_F(SyncSignInTest, RefusedAddressesAndEmptyFieldsStoreNothing) {
  struct Case {
    const char* address;
    const char* user;
    const char* password;
    QString error;
  };
  const QString useHttps = "Use an https address, for example https://sync.example.org.";
  const Case cases[] = {
      {"sync.example.org", "anna", "secret", useHttps},
      {"http://sync.example.org", "anna", "secret", useHttps},
      {"https://anna:secret@sync.example.org", "anna", "secret", useHttps},
      {"ftp://sync.example.org", "anna", "secret", useHttps},
      {"", "anna", "secret", useHttps},
      {"https://sync.example.org", "", "secret",
       "Enter the user name and password of your account on the sync server."},
      {"https://sync.example.org", "anna", "", "Enter the user name and password of your account on the sync server."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    page.saveSignIn(c.address, c.user, c.password);
    EXPECT_EQ(page.signInError(), c.error);
    EXPECT_EQ(model().operationState(), SettingsOperationState::idle());
  }
  EXPECT_TRUE(credentials.items.empty());
  EXPECT_FALSE(model().snapshot().sync.serverURL);
}

TEST_F(SyncSignInTest, ASavedSignInKeepsTheLoginInTheKeyringAndTheAddressInTheDocument) {
  page.saveSignIn(" https://Sync.Example.org:6984 ", " anna ", "correct horse");
  ASSERT_TRUE(settled());
  EXPECT_EQ(model().operationState(), SettingsOperationState::succeeded("Sign-in saved."));
  EXPECT_EQ(page.signInError(), "");
  ASSERT_EQ(credentials.items.count("https://sync.example.org:6984"), 1u);
  EXPECT_EQ(credentials.items["https://sync.example.org:6984"].user, "anna");
  EXPECT_EQ(credentials.items["https://sync.example.org:6984"].password, "correct horse");
  EXPECT_EQ(store->document().sync.serverURL, "https://sync.example.org:6984");
  const std::string stored(store->stored->begin(), store->stored->end());
  EXPECT_EQ(stored.find("correct horse"), std::string::npos) << "the password never reaches the document";
  EXPECT_EQ(stored.find("anna"), std::string::npos);
  EXPECT_EQ(page.serverAddress(), "https://sync.example.org:6984");

  // A page built later shows the user name read back, never the password.
  SyncPageModel later;
  later.setSignIn(&signIn);
  later.setSettings(&model());
  EXPECT_TRUE(qml_test::waitUntil([&] { return later.savedUserName() == "anna"; }));
}

TEST_F(SyncSignInTest, ALockedKeyringFailsInTheBannerAndStoresNoAddress) {
  credentials.locked = true;
  page.saveSignIn("http://127.0.0.1:5984", "anna", "secret");
  ASSERT_TRUE(settled());
  ASSERT_EQ(model().operationState().kind(), SettingsOperationState::Kind::failed);
  EXPECT_NE(model().operationState().message().find("keyring"), std::string::npos);
  EXPECT_EQ(model().operationState().message().find("secret"), std::string::npos);
  EXPECT_FALSE(model().snapshot().sync.serverURL);
}

class SyncSettingsViewTest : public SettingsViewFixture {};

TEST_F(SyncSettingsViewTest, DefaultsDisabledButtonsAndHelp) {
  QQuickItem* view = createView("SyncSettingsView");
  ASSERT_TRUE(view);
  EXPECT_EQ(text(named("pageTitle")), "Sync");
  for (const char* toggle : {"syncImagesToggle", "syncFilesToggle", "keepSettingsLocalToggle"}) {
    EXPECT_FALSE(named(toggle)->isEnabled()) << toggle;
  }
  EXPECT_EQ(named("syncStatusLabel")->property("text").toString(), "Sync is off");
  EXPECT_EQ(named("syncStatusLabel")->property("symbol").toString(), "pause.circle");
  EXPECT_EQ(named("syncStatusLabel")->property("toolTip").toString(), "Sync is off");
  EXPECT_EQ(text(qml_test::itemNamed(named("lastSyncRow"), "rowValue")), "Sync is off");
  EXPECT_EQ(text(qml_test::itemNamed(named("entriesRow"), "rowValue")), "0 local, cloud count unavailable");
  EXPECT_EQ(text(qml_test::itemNamed(named("cloudUseRow"), "rowValue")), "Unavailable");
  EXPECT_FALSE(named("connectGroup")->isVisible());
  EXPECT_FALSE(named("rebuildButton")->isEnabled());
  EXPECT_EQ(named("rebuildWrapper")->property("helpText").toString(), "Connect the sync server to enable this action.");
  EXPECT_FALSE(named("viewRecoveryPhraseButton")->isEnabled());
  EXPECT_FALSE(named("regenerateRecoveryPhraseButton")->isEnabled());
  // The row says what is true of the phrase and why its buttons are off.
  QQuickItem* phraseRow = named("viewRecoveryPhraseButton");
  while (phraseRow && !qml_test::itemNamed(phraseRow, "rowNote")) phraseRow = phraseRow->parentItem();
  ASSERT_TRUE(phraseRow);
  EXPECT_EQ(text(qml_test::itemNamed(phraseRow, "rowDetail")),
            "Pellary shows the phrase once, when it is made. Keep your copy somewhere safe.");
  EXPECT_TRUE(qml_test::itemNamed(phraseRow, "rowNote")->isVisible());
  EXPECT_EQ(text(qml_test::itemNamed(phraseRow, "rowNote")),
            "This version of Pellary cannot show or replace the phrase here.");
  EXPECT_TRUE(named("noDevicesRow")->isVisible());
  EXPECT_EQ(text(qml_test::itemNamed(named("noDevicesRow"), "rowValue")), "None");
  EXPECT_EQ(named("passwordField")->property("echoMode").toInt(), 2) << "TextInput.Password";

  model().updateSnapshot([](SettingsSnapshot& s) {
    s.sync.isEnabled = true;
    s.sync.devices.push_back({*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "Desk", std::nullopt});
    s.sync.devices.push_back({*Uuid::parse("0B5D3A42-1F6E-4C4B-9D3E-7A1A2B3C4D5E"), "Laptop", std::nullopt});
  });
  SettingsCapabilities capabilities;
  capabilities.rebuildSync = succeeding();
  model().installCapabilities(capabilities);
  model().setCloudRecoveryRequired(true);
  EXPECT_TRUE(named("syncImagesToggle")->isEnabled());
  EXPECT_TRUE(named("rebuildButton")->isEnabled());
  EXPECT_EQ(named("rebuildWrapper")->property("helpText").toString(), "");
  EXPECT_TRUE(named("connectGroup")->isVisible());
  EXPECT_EQ(text(named("connectButton")), "Enter Tabrel Key…");
  EXPECT_FALSE(named("noDevicesRow")->isVisible());
  const QList<QQuickItem*> dividers = allNamed("deviceDivider");
  ASSERT_EQ(dividers.size(), 2);
  EXPECT_TRUE(dividers[0]->isVisible());
  EXPECT_FALSE(dividers[1]->isVisible()) << "one divider between two devices";
  EXPECT_EQ(text(allNamed("deviceLastSeen")[0]), "Unknown");
}

TEST_F(SyncSettingsViewTest, TheRebuildRowShowsWhyTheButtonIsOff) {
  QQuickItem* view = createView("SyncSettingsView");
  ASSERT_TRUE(view);
  QQuickItem* row = named("rebuildButton");
  while (row && !qml_test::itemNamed(row, "rowNote")) row = row->parentItem();
  ASSERT_TRUE(row);
  EXPECT_FALSE(named("rebuildButton")->isEnabled());
  EXPECT_TRUE(qml_test::itemNamed(row, "rowNote")->isVisible()) << "seen without hovering";
  EXPECT_EQ(text(qml_test::itemNamed(row, "rowNote")), "Connect the sync server to enable this action.");

  SettingsCapabilities capabilities;
  capabilities.rebuildSync = succeeding();
  model().installCapabilities(capabilities);
  EXPECT_TRUE(named("rebuildButton")->isEnabled());
  EXPECT_FALSE(qml_test::itemNamed(row, "rowNote")->isVisible());
}

TEST_F(SyncSettingsViewTest, AFailedActivityWrapsInTheWarningColour) {
  QQuickItem* view = createView("SyncSettingsView");
  ASSERT_TRUE(view);
  SyncRuntimePresentation presentation;
  presentation.activity = SyncActivityPresentation::failed(
      "The sync server refused the request because the database is full; free some space on the server, then "
      "try again. This message goes on long enough to need more than three lines in the status column.");
  model().updateSyncPresentation(presentation);
  QQuickItem* label = named("syncStatusLabel");
  EXPECT_EQ(label->property("tone").toString(), "warning");
  EXPECT_EQ(label->property("color").value<QColor>(), TabrelPalette::warningForeground());
  EXPECT_EQ(label->property("toolTip").toString(), QString::fromStdString(presentation.activity.message()));
  QQuickItem* labelText = qml_test::itemNamed(label, "labelText");
  EXPECT_EQ(labelText->property("lineCount").toInt(), 3);
  EXPECT_TRUE(labelText->property("truncated").toBool());
}

}  // namespace
}  // namespace pellary::ui
