#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace pellary::app {

// The sync server holds a tabrel sealed under another tabrel key: this
// computer must be given that key's 24 words before it can take part.
class CloudTabrelLinkError : public std::runtime_error {
 public:
  enum class Code { recoveryRequired };

  static constexpr const char* recoveryRequiredMessage =
      "A tabrel from another computer was found. Enter its 24-word Tabrel Key to connect this computer.";

  static CloudTabrelLinkError recoveryRequired() { return CloudTabrelLinkError(Code::recoveryRequired); }
  Code code() const { return code_; }

  friend bool operator==(const CloudTabrelLinkError& a, const CloudTabrelLinkError& b) { return a.code_ == b.code_; }

 private:
  explicit CloudTabrelLinkError(Code code) : std::runtime_error(recoveryRequiredMessage), code_(code) {}
  Code code_;
};

}  // namespace pellary::app
