#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/bytes.h"
#include "core/foundation/enum_traits.h"
#include "core/foundation/export.h"

namespace pellary {

enum class OCRRecognitionAccuracy { fast, accurate };

template <>
struct EnumTraits<OCRRecognitionAccuracy> {
  static constexpr std::array table{
      std::pair{OCRRecognitionAccuracy::fast, std::string_view{"fast"}},
      std::pair{OCRRecognitionAccuracy::accurate, std::string_view{"accurate"}},
  };
};

struct OCRRecognitionRequest {
  Bytes imageData;
  std::vector<std::string> recognitionLanguages;
  OCRRecognitionAccuracy accuracy = OCRRecognitionAccuracy::accurate;

  bool operator==(const OCRRecognitionRequest&) const = default;
};

struct OCRTextObservation {
  std::string text;
  float confidence = 0;

  bool operator==(const OCRTextObservation&) const = default;
};

struct OCRResult {
  std::string text;
  std::vector<OCRTextObservation> observations;

  bool operator==(const OCRResult&) const = default;
};

// A text recogniser: the observations of one image in reading order.
class OCRRecognizing {
 public:
  virtual ~OCRRecognizing() = default;
  virtual std::vector<OCRTextObservation> recognize(const OCRRecognitionRequest& request) = 0;
};

// Asks a recogniser for the lines of an image and tidies them into one text.
class PELLARY_CORE_EXPORT PellaryOCRPipeline {
 public:
  static const std::vector<std::string>& defaultLanguages();

  explicit PellaryOCRPipeline(std::shared_ptr<OCRRecognizing> recognizer);

  // Recogniser failures pass through unchanged.
  OCRResult recognize(const Bytes& imageData) const;

 private:
  std::shared_ptr<OCRRecognizing> recognizer_;
};

}  // namespace pellary
