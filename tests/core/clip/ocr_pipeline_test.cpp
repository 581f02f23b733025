#include "core/clip/ocr_pipeline.h"

#include <gtest/gtest.h>

namespace pellary {
namespace {

class ScriptedRecognizer : public OCRRecognizing {
 public:
  explicit ScriptedRecognizer(std::vector<OCRTextObservation> lines) : lines_(std::move(lines)) {}
  std::vector<OCRTextObservation> recognize(const OCRRecognitionRequest& request) override {
    lastRequest = request;
    if (fail) throw std::runtime_error("recogniser failed");
    return lines_;
  }
  OCRRecognitionRequest lastRequest;
  bool fail = false;

 private:
  std::vector<OCRTextObservation> lines_;
};

TEST(PellaryOCRPipeline, TidiesAndDeduplicatesLines) {
  auto recognizer = std::make_shared<ScriptedRecognizer>(std::vector<OCRTextObservation>{
      {"  Hello    world  ", 0.9f}, {"Hello world", 0.5f}, {" \t ", 0.8f}, {"a\tb", 0.7f}, {"line\nfeed  kept", 0.6f}});
  const OCRResult result = PellaryOCRPipeline(recognizer).recognize(Bytes{1, 2, 3});
  EXPECT_EQ(result.text, "Hello world\na b\nline\nfeed kept");
  EXPECT_EQ(result.observations,
            (std::vector<OCRTextObservation>{{"Hello world", 0.9f}, {"a b", 0.7f}, {"line\nfeed kept", 0.6f}}));
  EXPECT_EQ(recognizer->lastRequest,
            (OCRRecognitionRequest{Bytes{1, 2, 3}, {"nl-NL", "en-US"}, OCRRecognitionAccuracy::accurate}));
}

TEST(PellaryOCRPipeline, EmptyAndFailingRecognisers) {
  EXPECT_EQ(PellaryOCRPipeline(std::make_shared<ScriptedRecognizer>(std::vector<OCRTextObservation>{})).recognize({}),
            OCRResult{});
  auto failing = std::make_shared<ScriptedRecognizer>(std::vector<OCRTextObservation>{});
  failing->fail = true;
  EXPECT_THROW(PellaryOCRPipeline(failing).recognize({}), std::runtime_error);
  EXPECT_EQ(fromRawValue<OCRRecognitionAccuracy>("accurate"), OCRRecognitionAccuracy::accurate);
  EXPECT_FALSE(fromRawValue<OCRRecognitionAccuracy>("Fast").has_value());
}

}  // namespace
}  // namespace pellary
