// A capture runtime running against the test's own X server and Secret
// Service (scripts/with-desktop), as the runtime's integration tests start
// it: the default settings under the balanced privacy preset, the Qt
// clipboard and the tabrel key in the keyring.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/runtime/qt_clipboard_pasteboard.h"
#include "app/runtime/tabrel_runtime.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/secure_random.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "core/store/keys/tabrel_key_store.h"
#include "tests/support/gui_application_test.h"

namespace pellary::app::testing {

class RunningTabrelRuntimeTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X server (scripts/with-desktop)";
    settings = SettingsSnapshot::defaultSnapshot();
    settings.privacy.apply(PrivacyPreset::balanced);
    pasteboard = std::make_shared<QtClipboardPasteboard>();
    auto keyManager = std::make_shared<TabrelKeyManager>(
        std::make_shared<SystemTabrelKeyStore>("com.norvik.pellary.tabrel-key", "primary"),
        std::make_shared<SystemTabrelKeyStore>("com.norvik.pellary.tabrel-key", "local-storage"),
        std::make_shared<OpenSslCryptoBox>(), std::make_shared<SystemSecureRandomGenerator>());
    TabrelRuntimeEnvironment environment;
    environment.pasteboard = pasteboard;
    runtime = TabrelRuntime::make(keyManager, settings, environment);
    runtime->start(settings);
  }

  void TearDown() override {
    if (runtime) runtime->stop();
    runtime.reset();
    pasteboard.reset();
  }

  // The entry holding exactly `text` among the newest `newest`.
  std::optional<Clip> storedWithText(const std::string& text, std::int64_t newest) {
    for (const Clip& clip : runtime->store()->recent(newest)) {
      if (clip.fullText == text) return clip;
    }
    return std::nullopt;
  }

  SettingsSnapshot settings;
  std::shared_ptr<QtClipboardPasteboard> pasteboard;
  std::shared_ptr<TabrelRuntime> runtime;
};

}  // namespace pellary::app::testing
