#include "app/runtime/pasteboard.h"

namespace pellary::app {

std::optional<Bytes> PasteboardContents::dataForType(const std::string& type) const {
  auto found = data.find(type);
  if (found == data.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> PasteboardContents::stringForType(const std::string& type) const {
  auto found = data.find(type);
  if (found == data.end()) return std::nullopt;
  return std::string(found->second.begin(), found->second.end());
}

}  // namespace pellary::app
