#pragma once

#include <stdexcept>
#include <string>

#include "core/clip/clip.h"

namespace pellary {

// Why a transform refused its input. Carries no message of the input's text.
class ClipTransformError : public std::runtime_error {
 public:
  enum class Code { invalidJSON, invalidYAML, invalidCSV, invalidColor, unsupportedInput };

  explicit ClipTransformError(Code code) : std::runtime_error(describe(code)), code_(code) {}

  Code code() const noexcept { return code_; }
  bool operator==(const ClipTransformError& other) const noexcept { return code_ == other.code_; }

 private:
  static const char* describe(Code code) {
    switch (code) {
      case Code::invalidJSON: return "clip transform: the text is not valid JSON";
      case Code::invalidYAML: return "clip transform: the text is not valid YAML";
      case Code::invalidCSV: return "clip transform: the text is not valid CSV";
      case Code::invalidColor: return "clip transform: the text is not a colour";
      case Code::unsupportedInput: return "clip transform: the text cannot be transformed";
    }
    return "clip transform failed";
  }

  Code code_;
};

// A pure text-to-text function offered for some clip kinds.
class ClipTransform {
 public:
  virtual ~ClipTransform() = default;
  virtual std::string identifier() const = 0;
  virtual std::string name() const = 0;
  virtual std::string systemImageName() const = 0;
  virtual bool applies(ClipKind kind) const = 0;
  virtual std::string transform(const std::string& text) const = 0;
};

}  // namespace pellary
