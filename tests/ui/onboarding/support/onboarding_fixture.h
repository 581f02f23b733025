#pragma once

// The onboarding model over an in-memory settings document and capabilities
// whose futures the test completes, in any order, or leaves out.
#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/settings/settings_store.h"
#include "ui/onboarding/onboarding_capabilities.h"
#include "ui/onboarding/onboarding_view_model.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::ui::onboarding_test {

class MemorySettingsStore : public SettingsPersisting {
 public:
  std::optional<Bytes> load() override { return stored; }
  void save(const Bytes& bytes) override {
    stored = bytes;
    ++saves;
  }
  // The document as last saved.
  SettingsSnapshot document() const { return decodeSettingsDocument(*stored); }

  std::optional<Bytes> stored;
  int saves = 0;
};

// One call of a capability, waiting for the test to answer it.
template <class T>
class PendingCall {
 public:
  PendingCall() { promise_.start(); }

  QFuture<T> future() { return promise_.future(); }

  template <class Value>
  void succeed(Value value) {
    promise_.addResult(std::move(value));
    promise_.finish();
  }
  void fail(const std::string& message) {
    promise_.setException(std::make_exception_ptr(std::runtime_error(message)));
    promise_.finish();
  }

 private:
  QPromise<T> promise_;
};

template <>
class PendingCall<void> {
 public:
  PendingCall() { promise_.start(); }

  QFuture<void> future() { return promise_.future(); }

  void succeed() { promise_.finish(); }
  void fail(const std::string& message) {
    promise_.setException(std::make_exception_ptr(std::runtime_error(message)));
    promise_.finish();
  }

 private:
  QPromise<void> promise_;
};

class FakeCapabilities : public OnboardingCapabilities {
 public:
  bool provides(OnboardingCapability capability) const override { return missing.count(capability) == 0; }
  bool hasSyncServer() const override { return syncServer; }
  QString searchShortcutKeys(const QString& stored) const override { return searchKeys.value_or(stored); }

  QFuture<bool> practiceShortcut() override { return call(practiceCalls); }
  QFuture<QStringList> createRecoveryPhrase() override { return call(createCalls); }
  QFuture<RecoveryPhraseCopyOutcome> copyRecoveryPhrase(
      const QString& phrase, const std::optional<RecoveryPhraseDestination>& destination) override {
    copiedPhrases.push_back(phrase);
    copyDestinations.push_back(destination);
    return call(copyCalls);
  }
  QFuture<OnboardingCloudTabrelState> inspectCloudTabrel() override { return call(inspectCalls); }
  QFuture<void> restoreCloudTabrel(const QStringList& words) override {
    restoredWords.push_back(words);
    return call(restoreCalls);
  }
  QFuture<QStringList> resetCloudTabrel() override { return call(resetCalls); }

  std::set<OnboardingCapability> missing;
  bool syncServer = true;
  // What the desktop says opens the search panel; the stored shortcut when unset.
  std::optional<QString> searchKeys;
  std::vector<std::shared_ptr<PendingCall<bool>>> practiceCalls;
  std::vector<std::shared_ptr<PendingCall<QStringList>>> createCalls;
  std::vector<std::shared_ptr<PendingCall<RecoveryPhraseCopyOutcome>>> copyCalls;
  std::vector<std::shared_ptr<PendingCall<OnboardingCloudTabrelState>>> inspectCalls;
  std::vector<std::shared_ptr<PendingCall<void>>> restoreCalls;
  std::vector<std::shared_ptr<PendingCall<QStringList>>> resetCalls;
  std::vector<QString> copiedPhrases;
  std::vector<std::optional<RecoveryPhraseDestination>> copyDestinations;
  std::vector<QStringList> restoredWords;

 private:
  template <class T>
  QFuture<T> call(std::vector<std::shared_ptr<PendingCall<T>>>& calls) {
    calls.push_back(std::make_shared<PendingCall<T>>());
    return calls.back()->future();
  }
};

// "w1" … "wN".
inline QStringList words(int count, const QString& prefix = QStringLiteral("w")) {
  QStringList out;
  for (int i = 1; i <= count; ++i) out.append(prefix + QString::number(i));
  return out;
}

// Lets finished futures reach the model.
inline void settle() {
  for (int round = 0; round < 5; ++round) {
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

// The settings model, the fake capabilities and the onboarding model over
// them; the index provider answers `indices` and records each word count.
class OnboardingModelHarness {
 public:
  OnboardingModelHarness()
      : settings(store, SettingsCapabilities{}, std::nullopt), model(settings, capabilities, [this](int count) {
          providerCounts.push_back(count);
          return indices;
        }) {}

  // Walks to the sync step from the first.
  void moveToSyncStep() {
    while (model.step() != OnboardingStep::syncAndKey) model.moveForward();
  }
  // Answers the pending cloud check.
  void inspectWith(const OnboardingCloudTabrelState& state) {
    model.inspectCloudTabrel();
    capabilities->inspectCalls.back()->succeed(state);
    settle();
  }
  // A new 24-word phrase on the sync step with sync on and no cloud tabrel.
  void createPhrase(const QStringList& phrase = words(24)) {
    model.createRecoveryPhrase();
    capabilities->createCalls.back()->succeed(phrase);
    settle();
  }
  void answerAll() {
    for (const int position : model.verificationIndices()) {
      model.setVerificationAnswer(position, model.recoveryWords()[position]);
    }
  }

  std::shared_ptr<MemorySettingsStore> store = std::make_shared<MemorySettingsStore>();
  std::shared_ptr<FakeCapabilities> capabilities = std::make_shared<FakeCapabilities>();
  QList<int> indices{3, 11, 20};
  std::vector<int> providerCounts;
  SettingsViewModel settings;
  OnboardingViewModel model;
};

}  // namespace pellary::ui::onboarding_test
