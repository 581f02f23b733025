#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/foundation/export.h"

namespace pellary {

// A server address that may not be used. The message says why; it never
// repeats the address, which might hold a password someone typed into it.
class PELLARY_CORE_EXPORT CloudServerURLError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The base address of the cloud database server, checked before anything
// connects: "https://host[:port][/path]", or "http://" to a loopback address
// only (127.0.0.0/8, localhost, [::1]), with no user name or password in it
// (those live in the Secret Service), no query and no fragment.
class PELLARY_CORE_EXPORT CloudServerURL {
 public:
  static CloudServerURL parse(std::string_view text);

  // Scheme and host in lower case, without a trailing '/'.
  const std::string& text() const { return text_; }
  bool operator==(const CloudServerURL&) const = default;

 private:
  explicit CloudServerURL(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace pellary
