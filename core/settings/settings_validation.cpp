/*
 * Repairs a settings snapshot in place and returns a message for the user about each kind of
 * correction. Numbers out of range are replaced or cleared, and rule lists that name the same
 * thing twice are reduced to the strictest rule for it. An empty result means that the snapshot
 * was left as it was. A second run over a corrected snapshot finds nothing more to correct.
 */
#include "core/settings/settings_validation.h"

#include <cmath>
#include <map>
#include <utility>

#include "core/foundation/enum_traits.h"

namespace pellary {
namespace {

// The sizes the settings window offers, and the one used in place of no size.
constexpr std::int64_t minimumEntryMegabytes = 1;
constexpr std::int64_t maximumEntryMegabytesLimit = 500;
constexpr std::int64_t defaultEntryMegabytes = 50;
// The lengths of the tray's recent list the settings window offers.
constexpr std::int64_t minimumMenuEntryCount = 1;
constexpr std::int64_t maximumMenuEntryCount = 200;
constexpr std::int64_t defaultMenuEntryCount = 25;

// Never above masked above stored; for the same action the shorter time.
bool isStricter(PrivacyStorageAction action, TabrelDuration duration, PrivacyStorageAction otherAction,
                TabrelDuration otherDuration) {
  // Compares the enumerators' numeric order, so PrivacyStorageAction must stay declared from the
  // least strict to the strictest.
  if (action != otherAction) return static_cast<int>(action) > static_cast<int>(otherAction);
  // Relies on TabrelDuration being declared from short to long. Equal rules give false, which lets
  // the earlier one stay.
  return static_cast<int>(duration) < static_cast<int>(otherDuration);
}

// Not stored above stored; then the smaller count, then the shorter time.
bool isStricter(const ClipKindRetentionSetting& rule, const ClipKindRetentionSetting& other) {
  if (rule.isStored != other.isStored) return !rule.isStored;
  if (rule.maximumCount != other.maximumCount) {
    // An absent count means no limit and so never wins: 50 beats 100, and 100 beats absent.
    return rule.maximumCount && (!other.maximumCount || *rule.maximumCount < *other.maximumCount);
  }
  return static_cast<int>(rule.duration) < static_cast<int>(other.duration);
}

// Keeps the first place of each identity, holding the strictest of its rules.
template <class Rule, class Key, class Stricter>
bool keepStrictestOnce(std::vector<Rule>& rules, Key key, Stricter stricter) {
  std::vector<Rule> kept;
  std::map<decltype(key(rules.front())), std::size_t> place;
  for (Rule& rule : rules) {
    // The key is taken before the rule is moved from. For a new identity the stored index is the
    // slot that push_back fills next; for a known one emplace changes nothing and yields the slot
    // already in use.
    const auto [found, inserted] = place.emplace(key(rule), kept.size());
    if (inserted) {
      kept.push_back(std::move(rule));
    } else if (stricter(rule, kept[found->second])) {
      // The stricter rule is taken whole, not merged field by field. Stored rules for text (100),
      // images and text (50) become text (50), images.
      kept[found->second] = std::move(rule);
    }
  }
  // Only a duplicate makes the list shorter, so comparing sizes is enough. It has to happen before
  // the assignment below replaces the old list.
  const bool changed = kept.size() != rules.size();
  rules = std::move(kept);
  return changed;
}

std::string repeated(const char* setting) {
  return std::string("The setting \"") + setting +
         "\" named the same thing more than once; Pellary keeps the strictest of those rules.";
}

}  // namespace

std::vector<std::string> correctInvalidSettings(SettingsSnapshot& snapshot) {
  std::vector<std::string> corrections;
  TabrelSettingsState& tabrel = snapshot.tabrel;

  // Copied because the message quotes the old value after the field has been overwritten.
  const std::int64_t megabytes = tabrel.maximumEntryMegabytes;
  // Too small falls back to the default, too large is cut to the limit: 0 becomes 50, 800 becomes
  // 500.
  if (megabytes < minimumEntryMegabytes) {
    tabrel.maximumEntryMegabytes = defaultEntryMegabytes;
    corrections.push_back("The setting \"tabrel.maximumEntryMegabytes\" was " + std::to_string(megabytes) +
                          ", which is not a size; Pellary keeps entries up to " +
                          std::to_string(defaultEntryMegabytes) + " MB until you choose a size in Settings.");
  } else if (megabytes > maximumEntryMegabytesLimit) {
    tabrel.maximumEntryMegabytes = maximumEntryMegabytesLimit;
    corrections.push_back("The setting \"tabrel.maximumEntryMegabytes\" was " + std::to_string(megabytes) +
                          ", above the largest size of " + std::to_string(maximumEntryMegabytesLimit) +
                          " MB; Pellary uses " + std::to_string(maximumEntryMegabytesLimit) + " MB.");
  }
  if (tabrel.maximumEntries && *tabrel.maximumEntries < 1) {
    // The message is built before the reset, while there is still a value to read.
    corrections.push_back("The setting \"tabrel.maximumEntries\" was " + std::to_string(*tabrel.maximumEntries) +
                          ", which is no number of entries; Pellary keeps every entry until you choose a limit.");
    tabrel.maximumEntries.reset();
  }
  // The finiteness test catches infinity, which would pass the comparison with zero; a document
  // holding such a limit could not be encoded again.
  if (tabrel.maximumStorageGigabytes &&
      !(std::isfinite(*tabrel.maximumStorageGigabytes) && *tabrel.maximumStorageGigabytes > 0)) {
    corrections.push_back(
        "The setting \"tabrel.maximumStorageGigabytes\" is not a size; Pellary sets no storage limit until you "
        "choose one.");
    tabrel.maximumStorageGigabytes.reset();
  }
  // One flag for the whole list, so that several bad counts give a single message.
  bool negativeCount = false;
  for (ClipKindRetentionSetting& rule : tabrel.kindRules) {
    if (rule.maximumCount && *rule.maximumCount < 1) {
      // Has to come before duplicates are merged. Of two stored rules with counts 0 and 50, the 0
      // would otherwise win as the smaller; once cleared, it loses to 50.
      rule.maximumCount.reset();
      negativeCount = true;
    }
  }
  if (negativeCount) {
    corrections.push_back(
        "The setting \"tabrel.kindRules\" held a maximum count below 1; Pellary keeps every entry of that kind "
        "until you choose a limit.");
  }
  if (keepStrictestOnce(
          tabrel.kindRules, [](const ClipKindRetentionSetting& rule) { return rule.kind; },
          [](const ClipKindRetentionSetting& a, const ClipKindRetentionSetting& b) { return isStricter(a, b); })) {
    corrections.push_back(repeated("tabrel.kindRules"));
  }
  auto stricterApp = [](const SourceAppRetentionSetting& a, const SourceAppRetentionSetting& b) {
    return isStricter(a.action, a.duration, b.action, b.duration);
  };
  // Returns a copy of the identifier, so the map's keys do not depend on rules that are moved
  // away. Serves both application lists.
  auto bundle = [](const SourceAppRetentionSetting& rule) { return rule.bundleIdentifier; };
  if (keepStrictestOnce(tabrel.appRules, bundle, stricterApp)) corrections.push_back(repeated("tabrel.appRules"));

  GeneralSettingsState& general = snapshot.general;
  const std::int64_t menuEntries = general.menuEntryCount;
  // Same scheme as the entry size: 0 becomes 25, 350 becomes 200.
  if (menuEntries < minimumMenuEntryCount) {
    general.menuEntryCount = defaultMenuEntryCount;
    corrections.push_back("The setting \"general.menuEntryCount\" was " + std::to_string(menuEntries) +
                          ", which is no number of entries; Pellary lists " + std::to_string(defaultMenuEntryCount) +
                          " recent entries until you choose a number in Settings.");
  } else if (menuEntries > maximumMenuEntryCount) {
    general.menuEntryCount = maximumMenuEntryCount;
    corrections.push_back("The setting \"general.menuEntryCount\" was " + std::to_string(menuEntries) +
                          ", above the largest number of " + std::to_string(maximumMenuEntryCount) +
                          "; Pellary lists " + std::to_string(maximumMenuEntryCount) + " recent entries.");
  }

  PrivacySettingsState& privacy = snapshot.privacy;
  if (keepStrictestOnce(
          privacy.categoryRules, [](const PrivacyCategorySetting& rule) { return rule.category; },
          [](const PrivacyCategorySetting& a, const PrivacyCategorySetting& b) {
            return isStricter(a.action, a.duration, b.action, b.duration);
          })) {
    corrections.push_back(repeated("privacy.categoryRules"));
  }
  // Checked apart from the application rules above: an application named once in each list stays
  // in both.
  if (keepStrictestOnce(privacy.deniedApplications, bundle, stricterApp)) {
    corrections.push_back(repeated("privacy.deniedApplications"));
  }
  return corrections;
}

}  // namespace pellary
