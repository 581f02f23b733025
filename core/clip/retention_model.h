/*
 * Declares the plain values that retention works with: rules, the input and outcome of a decision,
 * clips proposed for removal and the results of deletions. They own their contents and carry no
 * logic beyond memberwise equality. Only the rule has a JSON codec here.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clip/clip.h"
#include "core/foundation/export.h"
#include "core/foundation/json.h"

namespace pellary {

struct RetentionRule {
  std::optional<std::int64_t> id;  // row identity; absent until stored
  RetentionScope scope = RetentionScope::global;
  // The kind's raw value, the application's bundle identifier or the category's
  // raw value; absent for the global rule. A scoped rule without one never matches.
  std::optional<std::string> key;
  RetentionAction action = RetentionAction::store;
  std::optional<double> ttl;  // seconds
  // Independent of ttl: a rule can carry both limits, one or neither.
  std::optional<std::int64_t> maxCount;
  bool sync = true;

  // The id takes part, so a rule without one differs from its stored copy even when all else is
  // equal.
  bool operator==(const RetentionRule&) const = default;
};

// Holds its own copies of the clip and the rules, so later changes to the originals do not reach
// it.
struct RetentionContext {
  Clip clip;
  std::vector<RetentionRule> rules;
  std::optional<double> manualTTL;  // takes precedence over every rule

  bool operator==(const RetentionContext&) const = default;
};

struct RetentionDecision {
  // The defaults describe a clip that is stored without expiry or source and not excluded from
  // sync.
  RetentionAction action = RetentionAction::store;
  // A point in time, where a rule's ttl is a length of time.
  std::optional<Date> expiresAt;
  std::optional<TTLSource> source;
  // Opposite sense to RetentionRule::sync: true here keeps the clip out, so the flag has to be
  // negated when carried over.
  bool syncExcluded = false;

  bool operator==(const RetentionDecision&) const = default;
};

enum class RetentionRemovalReason { expired, countLimit, storageLimit };

template <>
struct EnumTraits<RetentionRemovalReason> {
  // The strings are camel case like the enumerators, unlike the snake case of PrivacyCategory. A
  // new reason needs a row here too.
  static constexpr std::array table{
      std::pair{RetentionRemovalReason::expired, std::string_view{"expired"}},
      std::pair{RetentionRemovalReason::countLimit, std::string_view{"countLimit"}},
      std::pair{RetentionRemovalReason::storageLimit, std::string_view{"storageLimit"}},
  };
};

struct RetentionCandidate {
  Clip clip;
  RetentionRemovalReason reason = RetentionRemovalReason::expired;

  bool operator==(const RetentionCandidate&) const = default;
};

struct RetentionPreview {
  std::int64_t totalCount = 0;
  std::vector<RetentionCandidate> candidates;

  bool operator==(const RetentionPreview&) const = default;
};

struct ReaperResult {
  std::vector<Uuid> deletedUUIDs;
  std::int64_t reclaimedBytes = 0;

  bool operator==(const ReaperResult&) const = default;
};

struct TabrelRetentionDeletion {
  Uuid uuid;
  bool createTombstone = false;

  bool operator==(const TabrelRetentionDeletion&) const = default;
};

struct TabrelRetentionDeletionReceipt {
  std::vector<Uuid> deletedUUIDs;
  std::int64_t reclaimedInlineBytes = 0;

  bool operator==(const TabrelRetentionDeletionReceipt&) const = default;
};

template <>
struct PELLARY_CORE_EXPORT JsonCodec<RetentionRule> {
  static Json encode(const RetentionRule& value, const JsonCoding& coding);
  static RetentionRule decode(const Json& value, const JsonCoding& coding);
};

}  // namespace pellary
