/*
 * Works out which clips the retention rules remove and either returns them as a preview or passes
 * them to the deletion applier. A plan picks expired entries first, then those over the limit of a
 * category, app or kind rule, then those over the global count and last those over the storage
 * limit. Each step leaves out what an earlier one chose, so an entry has one reason. NarrowPlanner
 * asks the inventory bounded questions, and Planner loads all clips when the inventory cannot
 * answer them. Both must pick the same entries, so a change to the steps of one belongs in the
 * other too.
 */
#include "core/store/retention/retention_engine.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/foundation/enum_traits.h"
#include "core/foundation/hash.h"
#include "core/foundation/numbers.h"

namespace pellary {

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// A negative lifetime counts as zero, so the entry expires at its start and not before it.
double nonNegative(double seconds) {
  return seconds < 0 ? 0 : seconds;
}

TTLSource ttlSource(RetentionScope scope) {
  switch (scope) {
    case RetentionScope::global:
      return TTLSource::global;
    case RetentionScope::kind:
      return TTLSource::kind;
    case RetentionScope::app:
      return TTLSource::app;
    case RetentionScope::category:
      return TTLSource::category;
  }
  // Reached only by a value that is none of the enumerators; the switch has no default, so
  // compilers can warn about a scope that was added and not handled.
  return TTLSource::global;
}

// Canonical UUID text is fixed-width upper-case hexadecimal, so its text
// order is the order of the identity's bytes.
bool identityBefore(const Clip& a, const Clip& b) {
  return a.uuid.bytes() < b.uuid.bytes();
}

// Equal times are settled by identity, so the result does not depend on the order in which entries
// arrive.
bool oldestFirst(const Clip* a, const Clip* b) {
  if (a->createdAt != b->createdAt) return a->createdAt < b->createdAt;
  return identityBefore(*a, *b);
}

// Equal times still go by ascending identity, so this is not oldestFirst reversed. Of two clips
// made at the same moment, the one with the lower identity is kept first under a count limit, but
// goes first under the storage limit.
bool newestFirst(const Clip* a, const Clip* b) {
  if (a->createdAt != b->createdAt) return a->createdAt > b->createdAt;
  return identityBefore(*a, *b);
}

// The rules of one operation, each scope and key answered by the first rule
// in rule order. Rules are referred to by their position in that order.
class TabrelRetentionRuleIndex {
 public:
  // The largest size_t, which no position in a vector can reach.
  static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

  explicit TabrelRetentionRuleIndex(const std::vector<RetentionRule>& rules) : rules_(rules) {
    // Rules with an id come before rules without one, then the lower id, then the lower key, where
    // a missing key counts as empty text. The stable sort leaves full ties in the order given.
    std::stable_sort(rules_.begin(), rules_.end(), [](const RetentionRule& a, const RetentionRule& b) {
      if (a.id.has_value() != b.id.has_value()) return a.id.has_value();
      if (a.id && *a.id != *b.id) return *a.id < *b.id;
      return a.key.value_or("") < b.key.value_or("");
    });
    for (std::size_t position = 0; position < rules_.size(); ++position) {
      const RetentionRule& rule = rules_[position];
      if (rule.scope == RetentionScope::global) {
        // The first global rule in the sorted order governs; later ones are never consulted.
        if (globalRule_ == none) globalRule_ = position;
        continue;
      }
      // A specific rule without a key matches no entry, so it gets no place in the maps.
      if (!rule.key) continue;
      // try_emplace leaves an existing entry alone, so for a repeated key the first rule in the
      // sorted order stays.
      mapFor(rule.scope).try_emplace(*rule.key, position);
    }
  }

  // Position of the rule that governs the entry: the most specific one.
  std::size_t lookup(const Clip& clip) const { return lookup(clip.category, clip.sourceBundleID, clip.kind); }

  // Category goes before app, app before kind, and the global rule catches the rest. The first
  // match ends the search and rules are not combined: an entry under a category rule without a
  // lifetime does not expire by rule, even if the global rule has one.
  std::size_t lookup(const std::optional<PrivacyCategory>& category, const std::optional<std::string>& sourceBundleID,
                     ClipKind kind) const {
    if (category) {
      if (auto found = find(categoryRules_, rawValue(*category)); found != none) return found;
    }
    if (sourceBundleID) {
      if (auto found = find(appRules_, *sourceBundleID); found != none) return found;
    }
    if (auto found = find(kindRules_, rawValue(kind)); found != none) return found;
    return globalRule_;
  }

  // The pointer leads into rules_, which does not change after construction, so it is good as long
  // as the index lives.
  const RetentionRule* rule(std::size_t position) const { return position == none ? nullptr : &rules_[position]; }
  std::size_t globalRule() const { return globalRule_; }

  // What the rule at `position` governs, for narrow questions; nothing
  // when no entry can match it (a category or kind key no entry can have).
  std::optional<TabrelRetentionGovernance> governance(std::size_t position) const {
    // The position must be a real one; none would reach outside the vector.
    const RetentionRule& governing = rules_[position];
    TabrelRetentionGovernance result;
    result.scope = governing.scope;
    if (governing.scope != RetentionScope::global) result.key = governing.key.value_or("");
    if (governing.scope == RetentionScope::category && !fromRawValue<PrivacyCategory>(result.key)) return std::nullopt;
    if (governing.scope == RetentionScope::kind && !fromRawValue<ClipKind>(result.key)) return std::nullopt;
    // The maps are copied whole, so the rule's own key is among those listed.
    for (const auto& [key, rulePosition] : categoryRules_) {
      if (fromRawValue<PrivacyCategory>(key)) result.categoryKeys.push_back(key);
    }
    for (const auto& [key, rulePosition] : appRules_) result.appKeys.push_back(key);
    for (const auto& [key, rulePosition] : kindRules_) result.kindKeys.push_back(key);
    // Sorted so that equal rule lists ask equal questions.
    std::sort(result.categoryKeys.begin(), result.categoryKeys.end());
    std::sort(result.appKeys.begin(), result.appKeys.end());
    std::sort(result.kindKeys.begin(), result.kindKeys.end());
    return result;
  }

  // The positions of the rules that govern entries: one per scope and key.
  std::vector<std::size_t> governingPositions() const {
    std::vector<std::size_t> positions;
    for (const RuleMap* map : {&categoryRules_, &appRules_, &kindRules_}) {
      for (const auto& [key, position] : *map) positions.push_back(position);
    }
    if (globalRule_ != none) positions.push_back(globalRule_);
    // The hash maps have no fixed order. Sorting brings back rule order, so NarrowPlanner handles
    // the rules in the same sequence as Planner, whose std::map runs by position.
    std::sort(positions.begin(), positions.end());
    return positions;
  }

 private:
  using RuleMap = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;

  // The constructor deals with global rules before it calls this, so the global case is there only
  // to name each scope.
  RuleMap& mapFor(RetentionScope scope) {
    switch (scope) {
      case RetentionScope::category:
        return categoryRules_;
      case RetentionScope::app:
        return appRules_;
      case RetentionScope::kind:
      case RetentionScope::global:
        break;
    }
    return kindRules_;
  }

  // The lookup takes a string_view directly, without building a std::string, which needs both a
  // transparent hash and std::equal_to<>.
  static std::size_t find(const RuleMap& map, std::string_view key) {
    auto found = map.find(key);
    return found == map.end() ? none : found->second;
  }

  std::vector<RetentionRule> rules_;
  RuleMap categoryRules_;
  RuleMap appRules_;
  RuleMap kindRules_;
  std::size_t globalRule_ = none;
};

// Pinned entries are never selected but take places under the limit.
std::vector<const Clip*> countSelection(const std::vector<const Clip*>& entries, std::int64_t maxCount) {
  // A negative limit acts as zero.
  std::int64_t limit = std::max<std::int64_t>(maxCount, 0);
  std::vector<const Clip*> unpinned;
  std::int64_t pinnedCount = 0;
  for (const Clip* entry : entries) {
    if (entry->isPinned) {
      ++pinnedCount;
    } else {
      unpinned.push_back(entry);
    }
  }
  // With a limit of 5 and 2 pinned entries, 3 places are left, so of 6 unpinned entries the 3
  // oldest are selected. With 7 pinned entries no place is left and all the unpinned ones go.
  std::int64_t mayStay = std::max<std::int64_t>(limit - pinnedCount, 0);
  if (static_cast<std::int64_t>(unpinned.size()) <= mayStay) return {};

  std::sort(unpinned.begin(), unpinned.end(), newestFirst);
  std::vector<const Clip*> selected(unpinned.begin() + mayStay, unpinned.end());
  // The cut needs the newest first, while candidates are listed oldest first, hence the second
  // sort.
  std::sort(selected.begin(), selected.end(), oldestFirst);
  return selected;
}

// Picks unpinned entries from the oldest on until the rest fits. With a limit of 100 and sizes 60,
// 50 and 40 from old to new, the total is 150; the first pick leaves 90 and ends the loop. Pinned
// entries count in the total but cannot be picked, so the rest may stay over the limit.
std::vector<const Clip*> storageSelection(const std::vector<const Clip*>& entries, std::int64_t maximumBytes) {
  std::int64_t limit = std::max<std::int64_t>(maximumBytes, 0);
  std::int64_t total = 0;
  for (const Clip* entry : entries) {
    if (entry->byteSize > 0) total = saturatingAdd(total, entry->byteSize);
  }
  if (limit >= total) return {};

  std::vector<const Clip*> unpinned;
  for (const Clip* entry : entries) {
    if (!entry->isPinned) unpinned.push_back(entry);
  }
  std::sort(unpinned.begin(), unpinned.end(), oldestFirst);
  std::vector<const Clip*> selected;
  for (const Clip* entry : unpinned) {
    // The test looks only at the total, so an old entry of zero bytes is picked too when the limit
    // is still exceeded at its turn.
    if (total <= limit) break;
    selected.push_back(entry);
    total = std::max<std::int64_t>(total - std::max<std::int64_t>(entry->byteSize, 0), 0);
  }
  return selected;
}

// totalCount covers all entries examined, the candidates among them.
struct Plan {
  std::int64_t totalCount = 0;
  std::vector<RetentionCandidate> candidates;
};

// Plans over entries the operation owns: the chosen ones are moved into
// the candidates at the end rather than copied.
class Planner {
 public:
  // entries must outlive the planner and must not be resized or reordered, because selections_
  // holds pointers into it and governing_ goes by position. The rule of each entry is looked up
  // once, here.
  Planner(std::vector<Clip>& entries, const std::vector<RetentionRule>& rules, Date now, ClockCorrection correction)
      : entries_(entries), index_(rules), now_(now), correction_(std::move(correction)) {
    governing_.reserve(entries.size());
    for (const Clip& entry : entries) governing_.push_back(index_.lookup(entry));
    chosen_.reserve(entries.size());
  }

  Plan run(const std::optional<std::int64_t>& maximumStorageBytes) {
    selectExpired();
    selectOverSpecificCounts();
    selectOverGlobalCount();
    if (maximumStorageBytes) {
      choose(storageSelection(unchosen(), *maximumStorageBytes), RetentionRemovalReason::storageLimit);
    }
    Plan plan{static_cast<std::int64_t>(entries_.size()), {}};
    plan.candidates.reserve(selections_.size());
    for (const auto& [entry, reason] : selections_) {
      // The clip is moved out of its slot but the slot stays, so the remaining pointers hold.
      // Afterwards entries_ contains moved-from clips, so run works only once.
      plan.candidates.push_back({std::move(entries_[positionOf(entry)]), reason});
    }
    return plan;
  }

 private:
  // Subtracts addresses, so the pointer must lead into entries_ itself; a copy of a clip gives no
  // usable position.
  std::size_t positionOf(const Clip* entry) const { return static_cast<std::size_t>(entry - entries_.data()); }
  const RetentionRule* governingRule(const Clip& entry) const { return index_.rule(governing_[positionOf(&entry)]); }

  void selectExpired() {
    std::vector<const Clip*> expired;
    for (const Clip& entry : entries_) {
      if (entry.isPinned) continue;
      auto expiry = expiryOf(entry);
      // An expiry equal to now already counts as past.
      if (expiry && *expiry <= now_) expired.push_back(&entry);
    }
    // The order goes by the stored expiresAt, although expiryOf made the choice, so it affects
    // only how candidates are listed.
    std::sort(expired.begin(), expired.end(), [](const Clip* a, const Clip* b) {
      if (a->expiresAt != b->expiresAt) return a->expiresAt < b->expiresAt;  // absent sorts first
      return oldestFirst(a, b);
    });
    choose(expired, RetentionRemovalReason::expired);
  }

  // A manual lifetime is the stored one; every other entry follows the
  // lifetime of the rule that governs it now, so changed rules apply to old entries.
  std::optional<Date> expiryOf(const Clip& entry) const {
    // A manual entry with no stored date never expires.
    if (entry.ttlSource == TTLSource::manual) return entry.expiresAt;
    const RetentionRule* rule = governingRule(entry);
    if (rule == nullptr || !rule->ttl) return std::nullopt;
    return lifetimeStart(entry.createdAt, now_, correction_) + nonNegative(*rule->ttl);
  }

  void selectOverSpecificCounts() {
    std::map<std::size_t, std::vector<const Clip*>> assigned;  // by rule position: rule order
    for (const Clip& entry : entries_) {
      std::size_t position = governing_[positionOf(&entry)];
      // Entries under the global rule are left to selectOverGlobalCount, where they are counted
      // together with all others still unchosen.
      if (position == TabrelRetentionRuleIndex::none || position == index_.globalRule()) continue;
      // Expired entries take no place: under a limit of 3, a rule with 4 entries of which 1 has
      // expired loses nothing more.
      if (chosen_.contains(entry.uuid)) continue;
      assigned[position].push_back(&entry);
    }
    for (const auto& [position, governed] : assigned) {
      const RetentionRule* rule = index_.rule(position);
      if (rule->maxCount) choose(countSelection(governed, *rule->maxCount), RetentionRemovalReason::countLimit);
    }
  }

  void selectOverGlobalCount() {
    const RetentionRule* global = index_.rule(index_.globalRule());
    if (global == nullptr || !global->maxCount) return;
    choose(countSelection(unchosen(), *global->maxCount), RetentionRemovalReason::countLimit);
  }

  std::vector<const Clip*> unchosen() const {
    std::vector<const Clip*> out;
    out.reserve(entries_.size() - std::min(entries_.size(), chosen_.size()));
    for (const Clip& entry : entries_) {
      if (!chosen_.contains(entry.uuid)) out.push_back(&entry);
    }
    return out;
  }

  // The set decides, so an entry keeps the reason of the step that chose it first. It goes by
  // uuid, not by address.
  void choose(const std::vector<const Clip*>& selected, RetentionRemovalReason reason) {
    for (const Clip* entry : selected) {
      if (chosen_.insert(entry->uuid).second) selections_.emplace_back(entry, reason);
    }
  }

  std::vector<Clip>& entries_;
  TabrelRetentionRuleIndex index_;
  Date now_;
  ClockCorrection correction_;
  std::vector<std::size_t> governing_;  // per entry: the position of its rule
  std::unordered_set<Uuid> chosen_;
  std::vector<std::pair<const Clip*, RetentionRemovalReason>> selections_;
};

bool entryOldestFirst(const TabrelRetentionEntry& a, const TabrelRetentionEntry& b) {
  if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
  return a.uuid.bytes() < b.uuid.bytes();
}

struct NarrowPlan {
  std::int64_t totalCount = 0;
  std::vector<std::pair<TabrelRetentionEntry, RetentionRemovalReason>> selections;
};

// The same plan as Planner, from narrow questions: expired entries come
// from one bounded query per rule with a lifetime, counts and the storage
// total from aggregates, and only a limit that is exceeded walks the keys
// of the entries it covers. Nothing else of the history is read.
class NarrowPlanner {
 public:
  // Holds queries by reference, so the planner must not outlive the callback that was given them.
  NarrowPlanner(TabrelRetentionQueries& queries, const std::vector<RetentionRule>& rules, Date now,
                ClockCorrection correction)
      : queries_(queries), index_(rules), now_(now), correction_(std::move(correction)) {}

  NarrowPlan run(const std::optional<std::int64_t>& maximumStorageBytes) {
    NarrowPlan plan;
    // A null governance with no pinned filter asks for the whole history. The number is kept for
    // the global count, which then needs no query of its own unless the limit is exceeded.
    plan.totalCount = queries_.entryCount(nullptr, std::nullopt);
    totalCount_ = plan.totalCount;
    selectExpired();
    selectOverSpecificCounts();
    selectOverGlobalCount();
    if (maximumStorageBytes) selectOverStorage(*maximumStorageBytes);
    plan.selections = std::move(selections_);
    return plan;
  }

 private:
  void selectExpired() {
    // Manual lifetimes belong to no rule, so they are asked for once, apart from the loop over the
    // rules.
    std::vector<TabrelRetentionEntry> expired = queries_.entriesPastManualExpiry(now_);
    for (std::size_t position : index_.governingPositions()) {
      const RetentionRule* rule = index_.rule(position);
      if (!rule->ttl) continue;
      auto governance = index_.governance(position);
      if (!governance) continue;
      const double ttl = nonNegative(*rule->ttl);
      // Without a correction the life of an entry starts at its creation date, so the query's
      // answer is final and needs no second test.
      if (correction_.isNone()) {
        auto found = queries_.entriesPastLifetime(*governance, ttl, now_);
        expired.insert(expired.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        continue;
      }
      // A lifetime starts no earlier than the date less the shift, so no
      // entry dated after now plus the shift can be past it, except under a
      // lifetime of nothing, which every start is past.
      constexpr double beyondAnyDate = 1e15;  // seconds: some thirty million years
      // With a shift of 3600 and a lifetime of 600, an entry dated 3000 seconds after now starts
      // at now - 600, so its life ends exactly now. Its date plus the lifetime is now + 3600,
      // which equals the cutoff, so the query must reach that far.
      const Date cutoff = now_ + correction_.shift + (ttl > 0 ? 0 : beyondAnyDate);
      auto found = queries_.entriesPastLifetime(*governance, ttl, cutoff);
      // The cutoff ignores skipped time and so lets in entries that are still alive. This applies
      // the same test as Planner: a life that ends at now or earlier stays in the list.
      std::erase_if(found, [&](const TabrelRetentionEntry& entry) {
        return lifetimeStart(entry.createdAt, now_, correction_) + ttl > now_;
      });
      expired.insert(expired.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    std::sort(expired.begin(), expired.end(), [](const TabrelRetentionEntry& a, const TabrelRetentionEntry& b) {
      if (a.expiresAt != b.expiresAt) return a.expiresAt < b.expiresAt;  // absent sorts first
      return entryOldestFirst(a, b);
    });
    for (auto& entry : expired) {
      // The rule is looked up before the entry is moved away. Manual entries are counted under
      // their governing rule too, because they take up a place in that rule's count. Entries
      // without a rule are counted under none, which is never read.
      const std::size_t position = index_.lookup(entry.category, entry.sourceBundleID, entry.kind);
      if (choose(std::move(entry), RetentionRemovalReason::expired)) ++chosenPerRule_[position];
    }
  }

  void selectOverSpecificCounts() {
    for (std::size_t position : index_.governingPositions()) {
      if (position == index_.globalRule()) continue;
      const RetentionRule* rule = index_.rule(position);
      if (!rule->maxCount) continue;
      auto governance = index_.governance(position);
      if (!governance) continue;
      const std::int64_t limit = std::max<std::int64_t>(*rule->maxCount, 0);
      // Only expired entries have to be subtracted, since count selections made for earlier rules
      // concern entries of those rules.
      const std::int64_t chosen = chosenPerRule_[position];
      // Entries of the rule's own key, claimed or not, first: a count the
      // index answers alone, and enough whenever the limit is not reached.
      TabrelRetentionGovernance ownKey = *governance;
      ownKey.categoryKeys.clear();
      ownKey.appKeys.clear();
      // Say the limit is 10 and the key has 14 entries, 3 of them expired. 14 - 3 is 11, so the
      // exact count is needed. If 2 of the 14 fall under a category rule, it is 12 - 3 = 9 and no
      // keys are read.
      if (queries_.entryCount(&ownKey, std::nullopt) - chosen <= limit) continue;
      if (queries_.entryCount(&*governance, std::nullopt) - chosen <= limit) continue;
      selectOverCount(&*governance, limit, RetentionRemovalReason::countLimit);
    }
  }

  void selectOverGlobalCount() {
    const RetentionRule* global = index_.rule(index_.globalRule());
    if (global == nullptr || !global->maxCount) return;
    const std::int64_t limit = std::max<std::int64_t>(*global->maxCount, 0);
    // Everything chosen so far is subtracted here, whatever its rule or reason, because the global
    // limit applies to all that is left.
    if (totalCount_ - static_cast<std::int64_t>(chosenRows_.size()) <= limit) return;
    selectOverCount(nullptr, limit, RetentionRemovalReason::countLimit);
  }

  // Pinned entries are never selected but take places under the limit.
  void selectOverCount(const TabrelRetentionGovernance* governance, std::int64_t limit, RetentionRemovalReason reason) {
    const std::int64_t pinnedCount = queries_.entryCount(governance, true);
    auto unpinned = unchosen(queries_.entryKeys(governance, false));
    const std::int64_t mayStay = std::max<std::int64_t>(limit - pinnedCount, 0);
    if (static_cast<std::int64_t>(unpinned.size()) <= mayStay) return;
    order(unpinned, /*newestFirst=*/true);
    std::vector<std::int64_t> selected;
    // order can drop entries, so the size is taken anew; if it is now no larger than mayStay, the
    // loop selects nothing.
    for (std::size_t i = static_cast<std::size_t>(mayStay); i < unpinned.size(); ++i) {
      selected.push_back(unpinned[i].rowID);
    }
    // Only the selected rows are read in full. They are sorted again because nothing here relies
    // on the order of the answer.
    auto entries = queries_.entries(selected);
    std::sort(entries.begin(), entries.end(), entryOldestFirst);
    for (auto& entry : entries) choose(std::move(entry), reason);
  }

  void selectOverStorage(std::int64_t maximumBytes) {
    const std::int64_t limit = std::max<std::int64_t>(maximumBytes, 0);
    std::int64_t total = queries_.byteTotal();
    if (total < int64Max) {
      // Entries chosen so far will free their bytes, so the limit is held against the remainder
      // only.
      for (const auto& [entry, reason] : selections_) total -= std::max<std::int64_t>(entry.byteSize, 0);
    } else {
      // The sum of every entry saturated: add up the unchosen ones alone.
      total = 0;
      for (const auto& key : unchosen(queries_.entryKeys(nullptr, std::nullopt))) {
        if (key.byteSize > 0) total = saturatingAdd(total, key.byteSize);
      }
    }
    if (limit >= total) return;

    auto unpinned = unchosen(queries_.entryKeys(nullptr, false));
    // Oldest first, so the loop below makes the same picks as storageSelection.
    order(unpinned, /*newestFirst=*/false);
    std::vector<std::int64_t> selected;
    for (const auto& key : unpinned) {
      if (total <= limit) break;
      selected.push_back(key.rowID);
      total = std::max<std::int64_t>(total - std::max<std::int64_t>(key.byteSize, 0), 0);
    }
    auto entries = queries_.entries(selected);
    std::sort(entries.begin(), entries.end(), entryOldestFirst);
    for (auto& entry : entries) choose(std::move(entry), RetentionRemovalReason::storageLimit);
  }

  std::vector<TabrelRetentionKey> unchosen(std::vector<TabrelRetentionKey> keys) const {
    std::erase_if(keys, [&](const TabrelRetentionKey& key) { return chosenRows_.contains(key.rowID); });
    return keys;
  }

  // By creation time, equal times by identity text ascending. Identities
  // are read only for entries created at the same moment as another.
  void order(std::vector<TabrelRetentionKey>& keys, bool newestFirst) {
    // The first sort only brings equal times next to each other, so that comparing neighbours
    // finds the ties; the order by row ID does not last.
    std::sort(keys.begin(), keys.end(), [newestFirst](const TabrelRetentionKey& a, const TabrelRetentionKey& b) {
      if (a.createdAt != b.createdAt) return newestFirst ? a.createdAt > b.createdAt : a.createdAt < b.createdAt;
      return a.rowID < b.rowID;
    });
    std::vector<std::int64_t> tied;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const bool sameAsPrevious = i > 0 && keys[i].createdAt == keys[i - 1].createdAt;
      const bool sameAsNext = i + 1 < keys.size() && keys[i].createdAt == keys[i + 1].createdAt;
      // Creation times 10, 10 and 20 put the first two rows in the list, and the third needs no
      // identity.
      if (sameAsPrevious || sameAsNext) tied.push_back(keys[i].rowID);
    }
    if (tied.empty()) return;
    // binary_search below needs the row IDs in ascending order.
    std::sort(tied.begin(), tied.end());
    std::unordered_map<std::int64_t, Uuid> identities;
    for (const auto& entry : queries_.entries(tied)) identities.emplace(entry.rowID, entry.uuid);
    // An entry whose identity cannot be read is never planned for removal.
    std::erase_if(keys, [&](const TabrelRetentionKey& key) {
      return std::binary_search(tied.begin(), tied.end(), key.rowID) && !identities.contains(key.rowID);
    });
    std::stable_sort(keys.begin(), keys.end(), [&](const TabrelRetentionKey& a, const TabrelRetentionKey& b) {
      if (a.createdAt != b.createdAt) return newestFirst ? a.createdAt > b.createdAt : a.createdAt < b.createdAt;
      // Tied rows without an identity were erased above, so equal times normally have both; the
      // check keeps at() from throwing on an untied row compared with itself.
      if (!identities.contains(a.rowID) || !identities.contains(b.rowID)) return false;
      return identities.at(a.rowID).bytes() < identities.at(b.rowID).bytes();
    });
  }

  // Returns false for a row chosen before, so an entry that two queries return is counted once in
  // chosenPerRule_.
  bool choose(TabrelRetentionEntry entry, RetentionRemovalReason reason) {
    if (!chosenRows_.insert(entry.rowID).second) return false;
    selections_.emplace_back(std::move(entry), reason);
    return true;
  }

  TabrelRetentionQueries& queries_;
  TabrelRetentionRuleIndex index_;
  Date now_;
  ClockCorrection correction_;
  std::int64_t totalCount_ = 0;
  std::unordered_set<std::int64_t> chosenRows_;
  std::map<std::size_t, std::int64_t> chosenPerRule_;  // expired entries by the position of their rule
  std::vector<std::pair<TabrelRetentionEntry, RetentionRemovalReason>> selections_;
};

}  // namespace

// Moves the date back by the shift and then forward by the skipped time after creation, so a skip
// does not age an entry. Created at 1000 with a shift of 200 and a skip from 900 to 1300, it gains
// 1300 - 1000 = 300 and starts at 1100. The cap at now lets a zero lifetime end at once. Without a
// correction the date is returned as it is, even if it lies after now.
Date lifetimeStart(Date createdAt, Date now, const ClockCorrection& correction) {
  if (correction.isNone()) return createdAt;
  double skipped = 0;
  for (const ClockCorrection::Skip& skip : correction.skips) {
    if (skip.to > createdAt) skipped += skip.to - std::max(skip.from, createdAt);
  }
  return std::min(now, createdAt - nonNegative(correction.shift) + skipped);
}

// Only a completed interval leads to a wait; any other trigger asks for a run at once.
Date TabrelReaperSchedulePolicy::nextRun(Date after, TabrelReaperTrigger trigger) const {
  return trigger == TabrelReaperTrigger::intervalCompleted ? after + interval : after;
}

TabrelRetentionEngine::TabrelRetentionEngine(std::shared_ptr<TabrelRetentionInventory> inventory,
                                             std::shared_ptr<TabrelRetentionDeletionApplying> deletionApplier,
                                             TabrelRetentionConfiguration configuration)
    : inventory_(std::move(inventory)), deletionApplier_(std::move(deletionApplier)), configuration_(configuration) {
  // Tests the members, since the parameters are empty after the move.
  if (!inventory_ || !deletionApplier_) {
    throw std::invalid_argument("The retention engine needs an inventory and a deletion applier.");
  }
}

RetentionDecision TabrelRetentionEngine::decision(const RetentionContext& context, Date now) {
  TabrelRetentionRuleIndex index(context.rules);
  const RetentionRule* rule = index.rule(index.lookup(context.clip));

  RetentionDecision result;
  result.action = rule != nullptr ? rule->action : RetentionAction::store;
  // Either side can exclude an entry from sync; a rule that allows sync does not bring back one
  // that is already excluded.
  result.syncExcluded = context.clip.syncExcluded || (rule != nullptr && !rule->sync);
  // Pinned entries leave with their action and sync state but no expiry, so even a manual lifetime
  // has no effect on them.
  if (context.clip.isPinned) return result;
  if (context.manualTTL) {
    result.expiresAt = now + nonNegative(*context.manualTTL);
    result.source = TTLSource::manual;
  } else if (rule != nullptr) {
    // The rule's scope is the source even when the rule sets no lifetime.
    result.source = ttlSource(rule->scope);
    if (rule->ttl) result.expiresAt = now + nonNegative(*rule->ttl);
  }
  return result;
}

RetentionPreview TabrelRetentionEngine::preview(const std::vector<RetentionRule>& rules, Date now) {
  std::optional<RetentionPreview> narrow;
  const bool answered = inventory_->queryRetention([&](TabrelRetentionQueries& queries) {
    auto plan =
        NarrowPlanner(queries, rules, now, configuration_.clockCorrection).run(configuration_.maximumStorageBytes);
    std::vector<std::int64_t> rowIDs;
    rowIDs.reserve(plan.selections.size());
    for (const auto& [entry, reason] : plan.selections) rowIDs.push_back(entry.rowID);
    // Whole clips for the candidates only, from the same read.
    std::unordered_map<std::int64_t, Clip> clips;
    for (auto& clip : queries.clips(rowIDs)) {
      // Clips are matched to their selections by row ID, so the order and completeness of the
      // answer do not matter.
      if (clip.id) clips.emplace(*clip.id, std::move(clip));
    }
    RetentionPreview result{plan.totalCount, {}};
    result.candidates.reserve(plan.selections.size());
    for (const auto& [entry, reason] : plan.selections) {
      auto clip = clips.find(entry.rowID);
      // A candidate whose clip did not come back is left out of the list, while totalCount stays
      // the same.
      if (clip != clips.end()) result.candidates.push_back({std::move(clip->second), reason});
    }
    narrow = std::move(result);
  });
  // When the inventory reports false, a narrow plan is not used even if the callback finished one.
  if (answered && narrow) return std::move(*narrow);

  auto entries = inventory_->clipsForRetention();
  auto plan = Planner(entries, rules, now, configuration_.clockCorrection).run(configuration_.maximumStorageBytes);
  return {plan.totalCount, std::move(plan.candidates)};
}

ReaperResult TabrelRetentionEngine::reap(const std::vector<RetentionRule>& rules, Date now) {
  // An entry kept out of sync never reached other devices, so it needs no tombstone.
  std::vector<TabrelRetentionDeletion> deletions;
  const bool answered = inventory_->queryRetention([&](TabrelRetentionQueries& queries) {
    auto plan =
        NarrowPlanner(queries, rules, now, configuration_.clockCorrection).run(configuration_.maximumStorageBytes);
    deletions.reserve(plan.selections.size());
    for (const auto& [entry, reason] : plan.selections) deletions.push_back({entry.uuid, !entry.syncExcluded});
  });
  if (!answered) {
    auto entries = inventory_->clipsForRetention();
    auto plan = Planner(entries, rules, now, configuration_.clockCorrection).run(configuration_.maximumStorageBytes);
    deletions.reserve(plan.candidates.size());
    for (const auto& candidate : plan.candidates) {
      deletions.push_back({candidate.clip.uuid, !candidate.clip.syncExcluded});
    }
  }
  // The deletions remove the blob files they orphan themselves.
  auto receipt = deletionApplier_->applyRetentionDeletions(deletions, now - configuration_.tombstoneLifetime);
  // The result comes from the applier's receipt and not from the plan, so it reports what was
  // deleted rather than what was chosen.
  return {std::move(receipt.deletedUUIDs), receipt.reclaimedInlineBytes};
}

}  // namespace pellary
