#pragma once

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/clip/clip.h"
#include "core/clip/clipboard_interfaces.h"
#include "core/clip/privacy_model.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"

namespace pellary {

// Which categories of sensitive content a clipboard read holds, and what the
// rules make of them. Never fails.
class PrivacyClassifier {
 public:
  virtual ~PrivacyClassifier() = default;
  virtual PrivacyClassification classify(std::string_view text, const ClipboardSource& source,
                                         const std::vector<PrivacyRule>& rules) = 0;
  virtual PrivacyClassification classify(const std::vector<ClipRepresentation>& representations,
                                         const ClipboardSource& source, const std::vector<PrivacyRule>& rules) = 0;
  virtual void markSafe(std::string_view contentHash) = 0;
};

// Applications whose clipboard content counts as password-manager content, by
// bundle identifier; on Linux a source's bundle identifier is its
// desktop-entry id, so the common Linux password managers stand beside the
// others ("com.bitwarden.desktop" names both builds).
inline constexpr std::array<std::string_view, 13> passwordManagerBundleIDList{
    "com.1password.1password", "com.1password.1password7", "com.agilebits.onepassword7",
    "com.bitwarden.desktop",   "com.lastpass.LastPass",    "com.dashlane.Dashlane",
    "com.apple.Passwords",     "org.keepassxc.KeePassXC",  "1password",
    "org.gnome.World.Secrets", "org.gnome.PasswordSafe",   "org.gnome.seahorse.Application",
    "org.kde.kwalletmanager5",
};

class PELLARY_CORE_EXPORT DefaultPrivacyClassifier final : public PrivacyClassifier {
 public:
  // Both sets are kept as given (safe hashes are not lower-cased here).
  DefaultPrivacyClassifier(std::set<std::string> passwordManagerBundleIDs, std::set<std::string> safeContentHashes);

  PrivacyClassification classify(std::string_view text, const ClipboardSource& source,
                                 const std::vector<PrivacyRule>& rules) override;
  // A representation of a protected marker type makes the read
  // password-manager content outright; otherwise the text of the first UTF-8
  // text-type representation is classified.
  PrivacyClassification classify(const std::vector<ClipRepresentation>& representations, const ClipboardSource& source,
                                 const std::vector<PrivacyRule>& rules) override;
  // Lower-cases the hash.
  void markSafe(std::string_view contentHash) override;

  static const std::vector<PrivacyRule>& balancedRules();
  static const std::vector<PrivacyRule>& storeEverythingRules();
  // SHA-256 of the text's UTF-8 bytes, as lower-case hex.
  static std::string contentHash(std::string_view text);
  static const std::vector<std::string>& textTypes();

 private:
  static PrivacyClassification evaluate(std::vector<PrivacyMatch> matches, const std::vector<PrivacyRule>& rules);

  const std::set<std::string> passwordManagerBundleIDs_;
  Mutex mutex_;
  std::set<std::string> safeContentHashes_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary
