#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/date.h"
#include "core/foundation/export.h"
#include "core/foundation/uuid.h"
#include "core/settings/settings_enums.h"

// Figures and states of the running system that the settings show but never store.
namespace pellary {

// What synchronisation is doing. Only `waiting` and `failed` carry a message.
class SyncActivityPresentation {
 public:
  enum class Kind { waiting, failed, stopped, synchronizing, current, unavailable };

  static SyncActivityPresentation waiting(std::string message) { return {Kind::waiting, std::move(message)}; }
  static SyncActivityPresentation failed(std::string message) { return {Kind::failed, std::move(message)}; }
  static SyncActivityPresentation stopped() { return {Kind::stopped, {}}; }
  static SyncActivityPresentation synchronizing() { return {Kind::synchronizing, {}}; }
  static SyncActivityPresentation current() { return {Kind::current, {}}; }
  static SyncActivityPresentation unavailable() { return {Kind::unavailable, {}}; }

  Kind kind() const { return kind_; }
  // The message of `waiting` and `failed`; empty for the other cases.
  const std::string& message() const { return message_; }

  bool operator==(const SyncActivityPresentation&) const = default;

 private:
  SyncActivityPresentation(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

struct SyncRuntimePresentation {
  SyncActivityPresentation activity = SyncActivityPresentation::stopped();
  std::optional<Date> lastSyncAt;
  std::int64_t localEntryCount = 0;
  std::optional<std::int64_t> cloudEntryCount;
  std::optional<std::int64_t> estimatedCloudBytes;
  TabrelKeyStatus keyStatus = TabrelKeyStatus::unavailable;

  bool operator==(const SyncRuntimePresentation&) const = default;

  // Before the application reports anything: stopped, nothing known.
  static SyncRuntimePresentation initial() { return {}; }
};

// Identity: `id`. One entry a staged retention change would remove.
struct RetentionPreviewItem {
  Uuid id;
  std::string preview;
  std::string reason;
  std::int64_t byteSize = 0;

  bool operator==(const RetentionPreviewItem&) const = default;
};

struct PELLARY_CORE_EXPORT RetentionPreviewResult {
  std::int64_t totalEntryCount = 0;
  std::vector<RetentionPreviewItem> removals;  // in the previewer's order
  std::int64_t reclaimedBytes = 0;             // as the previewer reports it, not summed here

  bool operator==(const RetentionPreviewResult&) const = default;

  // The id of every removal in order, duplicates included.
  std::vector<Uuid> removalEntryIDs() const;
};

struct TabrelUsagePresentation {
  std::int64_t entryCount = 0;
  std::int64_t totalBytes = 0;
  // A kind with 0 bytes differs from a kind that is missing.
  std::map<SettingsClipKind, std::int64_t> bytesByKind;

  bool operator==(const TabrelUsagePresentation&) const = default;
};

// The state of the settings window's latest action. Only `succeeded` and
// `failed` carry a message.
class SettingsOperationState {
 public:
  enum class Kind { succeeded, failed, idle, running };

  static SettingsOperationState succeeded(std::string message) { return {Kind::succeeded, std::move(message)}; }
  static SettingsOperationState failed(std::string message) { return {Kind::failed, std::move(message)}; }
  static SettingsOperationState idle() { return {Kind::idle, {}}; }
  static SettingsOperationState running() { return {Kind::running, {}}; }

  Kind kind() const { return kind_; }
  // The kind as the views name it: "succeeded", "failed", "idle" or "running".
  const char* statusName() const {
    switch (kind_) {
      case Kind::succeeded:
        return "succeeded";
      case Kind::failed:
        return "failed";
      case Kind::running:
        return "running";
      case Kind::idle:
        break;
    }
    return "idle";
  }
  // The message of `succeeded` and `failed`; empty for the other cases.
  const std::string& message() const { return message_; }

  bool operator==(const SettingsOperationState&) const = default;

 private:
  SettingsOperationState(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

}  // namespace pellary
