/*
 * Sends an image to the recogniser with fixed languages and accurate recognition, then reduces the
 * lines it returns to tidy, distinct ones.
 */
#include "core/clip/ocr_pipeline.h"

#include <set>

#include "core/foundation/regex.h"
#include "core/foundation/text.h"

namespace pellary {

const std::vector<std::string>& PellaryOCRPipeline::defaultLanguages() {
  static const std::vector<std::string> languages{"nl-NL", "en-US"};
  return languages;
}

PellaryOCRPipeline::PellaryOCRPipeline(std::shared_ptr<OCRRecognizing> recognizer)
    : recognizer_(std::move(recognizer)) {}

OCRResult PellaryOCRPipeline::recognize(const Bytes& imageData) const {
  static const Regex blanks("[\\t ]+");
  const auto observations = recognizer_->recognize({imageData, defaultLanguages(), OCRRecognitionAccuracy::accurate});

  OCRResult result;
  std::set<std::string> seen;
  for (const auto& observation : observations) {
    std::string cleaned = blanks.replaceAll(text::trim(observation.text), " ");
    // Duplicates are judged after tidying, and the first keeps its place and confidence: "a  b",
    // then "a b", gives the single line "a b".
    if (cleaned.empty() || !seen.insert(cleaned).second) continue;
    if (!result.observations.empty()) result.text += '\n';
    result.text += cleaned;
    // Moved only here, because the joined text above still needs the string.
    result.observations.push_back({std::move(cleaned), observation.confidence});
  }
  return result;
}

}  // namespace pellary
