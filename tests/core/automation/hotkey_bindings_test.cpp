/*
 * Exercises registerBindings, which passes a list of bindings to a HotkeyCenter and gives back one
 * outcome for each, in input order, instead of stopping at a refusal. A fake system client records
 * the calls, refuses chosen combinations and simulates presses. The tests read outcomes by the
 * positions of kDefaultHotkeyBindings, so they depend on that table's order.
 */
#include "core/automation/hotkey_bindings.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/fake_hotkey_system_client.h"

namespace pellary {
namespace {

using testing::FakeHotkeySystemClient;

TEST(RegisterBindingsTest, BindsAllFourDefaultsInTableOrder) {
  auto system = std::make_shared<FakeHotkeySystemClient>();
  HotkeyCenter center(system);
  const auto outcomes = registerBindings(center, kDefaultHotkeyBindings);

  ASSERT_EQ(outcomes.size(), 4u);
  std::vector<FakeHotkeySystemClient::Call> expected;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_EQ(outcomes[i].registration, kDefaultHotkeyBindings[i]);
    EXPECT_TRUE(outcomes[i].bound()) << i;
    expected.push_back(FakeHotkeySystemClient::registerCall(kDefaultHotkeyBindings[i].combination));
  }
  // Comparing the whole call list also shows that nothing else was asked of the system, such as an
  // availability query or a release.
  EXPECT_EQ(system->calls(), expected);
}

TEST(RegisterBindingsTest, ATakenOrRefusedBindingNeverStopsTheOthers) {
  const HotkeyCombination second = kDefaultHotkeyBindings[1].combination;
  const HotkeyCombination fourth = kDefaultHotkeyBindings[3].combination;
  auto system = std::make_shared<FakeHotkeySystemClient>();
  system->refuse(second, HotkeySystemError::conflict());
  system->refuse(fourth, HotkeySystemError::registrationFailed(11));
  HotkeyCenter center(system);
  // Opened before the presses, because a press with no open stream is dropped.
  HotkeyActionStream stream = center.actions();

  const auto outcomes = registerBindings(center, kDefaultHotkeyBindings);

  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_TRUE(outcomes[0].bound());
  // A conflict reported by the system fills conflict and leaves failure empty; any other system
  // error, as for the fourth binding, does the opposite.
  EXPECT_EQ(outcomes[1].conflict, HotkeyConflict::system(second));
  EXPECT_FALSE(outcomes[1].failure);
  EXPECT_TRUE(outcomes[2].bound());
  EXPECT_FALSE(outcomes[3].conflict);
  EXPECT_EQ(outcomes[3].failure, HotkeySystemError::registrationFailed(11));
  EXPECT_EQ(system->registered().size(), 2u);

  // The bindings that took deliver their presses.
  ASSERT_TRUE(system->press(kDefaultHotkeyBindings[0].combination));
  ASSERT_TRUE(system->press(kDefaultHotkeyBindings[2].combination));
  EXPECT_FALSE(system->press(second));
  EXPECT_EQ(stream.tryNext(), HotkeyAction::toggleSearch);
  EXPECT_EQ(stream.tryNext(), HotkeyAction::cycleOlder);
  EXPECT_EQ(stream.tryNext(), std::nullopt);
}

TEST(RegisterBindingsTest, ReportsACombinationAnotherActionOfTheCentreHolds) {
  auto system = std::make_shared<FakeHotkeySystemClient>();
  HotkeyCenter center(system);
  // Gives toggleSearch the combination that the table assigns to cycleOlder. Binding the defaults
  // still succeeds because toggleSearch comes first and lets go of it before cycleOlder asks.
  center.registerBinding({HotkeyAction::toggleSearch, kDefaultHotkeyBindings[2].combination});

  const auto outcomes = registerBindings(center, kDefaultHotkeyBindings);

  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_TRUE(outcomes[0].bound());  // toggleSearch moves to its own combination
  EXPECT_TRUE(outcomes[1].bound());
  EXPECT_TRUE(outcomes[2].bound());  // which freed this one
  EXPECT_TRUE(outcomes[3].bound());

  // The first default is held by toggleSearch at this point, so the conflict names that action and
  // not the system.
  const HotkeyRegistration clash[] = {{HotkeyAction::cycleNewer, kDefaultHotkeyBindings[0].combination}};
  const auto again = registerBindings(center, clash);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].conflict, HotkeyConflict::registered(HotkeyAction::toggleSearch));
}

}  // namespace
}  // namespace pellary
