#pragma once

#include <string_view>
#include <vector>

#include "core/clip/privacy_model.h"

namespace pellary {

// The content tests behind the privacy categories. Each answers one yes/no
// question about a whole UTF-8 text; none reports where it found something.
// A pattern test whose regular-expression engine fails (stack or time limit
// on a huge text) answers yes: an unexamined text is treated as sensitive.
namespace privacy_detectors {

bool containsPrivateKey(std::string_view text);
bool isSeedPhrase(std::string_view text);
bool containsPaymentCard(std::string_view text);
bool containsApiKey(std::string_view text);
bool containsJsonWebToken(std::string_view text);
bool isHighEntropy(std::string_view text);
bool containsBsn(std::string_view text);
bool containsIban(std::string_view text);
bool containsCryptoAddress(std::string_view text);
bool containsEmailAddress(std::string_view text);
bool containsPhoneNumber(std::string_view text);

}  // namespace privacy_detectors

struct PrivacyDetector {
  PrivacyCategory category;
  double confidence;
  bool (*test)(std::string_view text);
};

// The eleven detectors, in the order they run and their matches are listed.
const std::vector<PrivacyDetector>& privacyDetectors();

// Runs every detector over the text: one match (absent range, the detector's
// confidence) per detector that fires, in detector order.
std::vector<PrivacyMatch> detectPrivacyMatches(std::string_view text);

}  // namespace pellary
