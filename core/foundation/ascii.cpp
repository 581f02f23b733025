/*
 * Changes the case of whole strings byte by byte, so the length and any multi-byte UTF-8 stay
 * intact.
 */
#include "core/foundation/ascii.h"

namespace pellary {

std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

std::string asciiUppercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

}  // namespace pellary
