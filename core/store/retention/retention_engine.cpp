#include "core/store/retention/retention_engine.h"

#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/foundation/enum_traits.h"
#include "core/foundation/hash.h"
#include "core/foundation/numbers.h"

namespace pellary {

namespace {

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
  return TTLSource::global;
}

// Canonical UUID text is fixed-width upper-case hexadecimal, so its text
// order is the order of the identity's bytes.
bool identityBefore(const Clip& a, const Clip& b) {
  return a.uuid.bytes() < b.uuid.bytes();
}

bool oldestFirst(const Clip* a, const Clip* b) {
  if (a->createdAt != b->createdAt) return a->createdAt < b->createdAt;
  return identityBefore(*a, *b);
}

bool newestFirst(const Clip* a, const Clip* b) {
  if (a->createdAt != b->createdAt) return a->createdAt > b->createdAt;
  return identityBefore(*a, *b);
}

// The rules of one operation, each scope and key answered by the first rule
// in rule order. Rules are referred to by their position in that order.
class TabrelRetentionRuleIndex {
 public:
  static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

  explicit TabrelRetentionRuleIndex(const std::vector<RetentionRule>& rules) : rules_(rules) {
    std::stable_sort(rules_.begin(), rules_.end(), [](const RetentionRule& a, const RetentionRule& b) {
      if (a.id.has_value() != b.id.has_value()) return a.id.has_value();
      if (a.id && *a.id != *b.id) return *a.id < *b.id;
      return a.key.value_or("") < b.key.value_or("");
    });
    for (std::size_t position = 0; position < rules_.size(); ++position) {
      const RetentionRule& rule = rules_[position];
      if (rule.scope == RetentionScope::global) {
        if (globalRule_ == none) globalRule_ = position;
        continue;
      }
      if (!rule.key) continue;
      mapFor(rule.scope).try_emplace(*rule.key, position);
    }
  }

  // Position of the rule that governs the entry: the most specific one.
  std::size_t lookup(const Clip& clip) const {
    if (clip.category) {
      if (auto found = find(categoryRules_, rawValue(*clip.category)); found != none) return found;
    }
    if (clip.sourceBundleID) {
      if (auto found = find(appRules_, *clip.sourceBundleID); found != none) return found;
    }
    if (auto found = find(kindRules_, rawValue(clip.kind)); found != none) return found;
    return globalRule_;
  }

  const RetentionRule* rule(std::size_t position) const { return position == none ? nullptr : &rules_[position]; }
  std::size_t globalRule() const { return globalRule_; }

 private:
  using RuleMap = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;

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
  std::int64_t mayStay = std::max<std::int64_t>(limit - pinnedCount, 0);
  if (static_cast<std::int64_t>(unpinned.size()) <= mayStay) return {};

  std::sort(unpinned.begin(), unpinned.end(), newestFirst);
  std::vector<const Clip*> selected(unpinned.begin() + mayStay, unpinned.end());
  std::sort(selected.begin(), selected.end(), oldestFirst);
  return selected;
}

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
    if (total <= limit) break;
    selected.push_back(entry);
    total = std::max<std::int64_t>(total - std::max<std::int64_t>(entry->byteSize, 0), 0);
  }
  return selected;
}

struct Plan {
  std::int64_t totalCount = 0;
  std::vector<RetentionCandidate> candidates;
};

// Plans over entries the operation owns: the chosen ones are moved into
// the candidates at the end rather than copied.
class Planner {
 public:
  Planner(std::vector<Clip>& entries, const std::vector<RetentionRule>& rules, Date now)
      : entries_(entries), index_(rules), now_(now) {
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
      plan.candidates.push_back({std::move(entries_[positionOf(entry)]), reason});
    }
    return plan;
  }

 private:
  std::size_t positionOf(const Clip* entry) const { return static_cast<std::size_t>(entry - entries_.data()); }
  const RetentionRule* governingRule(const Clip& entry) const { return index_.rule(governing_[positionOf(&entry)]); }

  void selectExpired() {
    std::vector<const Clip*> expired;
    for (const Clip& entry : entries_) {
      if (entry.isPinned) continue;
      auto expiry = expiryOf(entry);
      if (expiry && *expiry <= now_) expired.push_back(&entry);
    }
    std::sort(expired.begin(), expired.end(), [](const Clip* a, const Clip* b) {
      if (a->expiresAt != b->expiresAt) return a->expiresAt < b->expiresAt;  // absent sorts first
      return oldestFirst(a, b);
    });
    choose(expired, RetentionRemovalReason::expired);
  }

  // A manual lifetime is the stored one; every other entry follows the
  // lifetime of the rule that governs it now, so changed rules apply to old entries.
  std::optional<Date> expiryOf(const Clip& entry) const {
    if (entry.ttlSource == TTLSource::manual) return entry.expiresAt;
    const RetentionRule* rule = governingRule(entry);
    if (rule == nullptr || !rule->ttl) return std::nullopt;
    return entry.createdAt + nonNegative(*rule->ttl);
  }

  void selectOverSpecificCounts() {
    std::map<std::size_t, std::vector<const Clip*>> assigned;  // by rule position: rule order
    for (const Clip& entry : entries_) {
      std::size_t position = governing_[positionOf(&entry)];
      if (position == TabrelRetentionRuleIndex::none || position == index_.globalRule()) continue;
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

  void choose(const std::vector<const Clip*>& selected, RetentionRemovalReason reason) {
    for (const Clip* entry : selected) {
      if (chosen_.insert(entry->uuid).second) selections_.emplace_back(entry, reason);
    }
  }

  std::vector<Clip>& entries_;
  TabrelRetentionRuleIndex index_;
  Date now_;
  std::vector<std::size_t> governing_;  // per entry: the position of its rule
  std::unordered_set<Uuid> chosen_;
  std::vector<std::pair<const Clip*, RetentionRemovalReason>> selections_;
};

}  // namespace

Date TabrelReaperSchedulePolicy::nextRun(Date after, TabrelReaperTrigger trigger) const {
  return trigger == TabrelReaperTrigger::intervalCompleted ? after + interval : after;
}

TabrelRetentionEngine::TabrelRetentionEngine(std::shared_ptr<TabrelRetentionInventory> inventory,
                                             std::shared_ptr<TabrelRetentionDeletionApplying> deletionApplier,
                                             std::shared_ptr<TabrelRetentionBlobCleaning> blobCleaner,
                                             TabrelRetentionConfiguration configuration)
    : inventory_(std::move(inventory)),
      deletionApplier_(std::move(deletionApplier)),
      blobCleaner_(std::move(blobCleaner)),
      configuration_(configuration) {
  if (!inventory_ || !deletionApplier_ || !blobCleaner_) {
    throw std::invalid_argument("The retention engine needs an inventory, a deletion applier and a blob cleaner.");
  }
}

RetentionDecision TabrelRetentionEngine::decision(const RetentionContext& context, Date now) {
  TabrelRetentionRuleIndex index(context.rules);
  const RetentionRule* rule = index.rule(index.lookup(context.clip));

  RetentionDecision result;
  result.action = rule != nullptr ? rule->action : RetentionAction::store;
  result.syncExcluded = context.clip.syncExcluded || (rule != nullptr && !rule->sync);
  if (context.clip.isPinned) return result;
  if (context.manualTTL) {
    result.expiresAt = now + nonNegative(*context.manualTTL);
    result.source = TTLSource::manual;
  } else if (rule != nullptr) {
    result.source = ttlSource(rule->scope);
    if (rule->ttl) result.expiresAt = now + nonNegative(*rule->ttl);
  }
  return result;
}

RetentionPreview TabrelRetentionEngine::preview(const std::vector<RetentionRule>& rules, Date now) {
  auto entries = inventory_->clipsForRetention();
  auto plan = Planner(entries, rules, now).run(configuration_.maximumStorageBytes);
  return {plan.totalCount, std::move(plan.candidates)};
}

ReaperResult TabrelRetentionEngine::reap(const std::vector<RetentionRule>& rules, Date now) {
  auto entries = inventory_->clipsForRetention();
  auto plan = Planner(entries, rules, now).run(configuration_.maximumStorageBytes);

  std::vector<TabrelRetentionDeletion> deletions;
  deletions.reserve(plan.candidates.size());
  for (const auto& candidate : plan.candidates) {
    // An entry kept out of sync never reached other devices, so it needs no tombstone.
    deletions.push_back({candidate.clip.uuid, !candidate.clip.syncExcluded});
  }
  auto receipt = deletionApplier_->applyRetentionDeletions(deletions, now - configuration_.tombstoneLifetime);
  std::int64_t cleanedBytes = blobCleaner_->removeOrphanedRetentionBlobs();
  return {std::move(receipt.deletedUUIDs), saturatingAdd(receipt.reclaimedInlineBytes, cleanedBytes)};
}

}  // namespace pellary
