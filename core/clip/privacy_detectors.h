#pragma once

#include <string_view>
#include <vector>

#include "core/clip/privacy_model.h"
#include "core/foundation/export.h"

namespace pellary {

// The content tests behind the privacy categories. Each answers one yes/no
// question about a whole UTF-8 text; none reports where it found something.
// A pattern test whose regular-expression engine fails (stack or time limit
// on a huge text) answers yes: an unexamined text is treated as sensitive.
namespace privacy_detectors {

PELLARY_CORE_EXPORT bool containsPrivateKey(std::string_view text);
PELLARY_CORE_EXPORT bool isSeedPhrase(std::string_view text);
PELLARY_CORE_EXPORT bool containsPaymentCard(std::string_view text);
PELLARY_CORE_EXPORT bool containsApiKey(std::string_view text);
PELLARY_CORE_EXPORT bool containsJsonWebToken(std::string_view text);
PELLARY_CORE_EXPORT bool isHighEntropy(std::string_view text);
PELLARY_CORE_EXPORT bool containsBsn(std::string_view text);
PELLARY_CORE_EXPORT bool containsIban(std::string_view text);
PELLARY_CORE_EXPORT bool containsCryptoAddress(std::string_view text);
PELLARY_CORE_EXPORT bool containsEmailAddress(std::string_view text);
PELLARY_CORE_EXPORT bool containsPhoneNumber(std::string_view text);

}  // namespace privacy_detectors

struct PrivacyDetector {
  PrivacyCategory category;
  double confidence;
  bool (*test)(std::string_view text);
};

// The eleven detectors, in the order they run and their matches are listed.
PELLARY_CORE_EXPORT const std::vector<PrivacyDetector>& privacyDetectors();

// Runs every detector over the text: one match (absent range, the detector's
// confidence) per detector that fires, in detector order.
PELLARY_CORE_EXPORT std::vector<PrivacyMatch> detectPrivacyMatches(std::string_view text);

}  // namespace pellary
