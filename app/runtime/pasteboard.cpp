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

std::int64_t PasteboardContents::byteSize() const {
  std::int64_t size = 0;
  for (const auto& entry : data) size += static_cast<std::int64_t>(entry.second.size());
  return size;
}

std::shared_ptr<const PasteboardContents> PasteboardContents::withoutBytes() const {
  // Built field by field: a copy of the whole would copy the bytes first,
  // which can be tens of megabytes, only to drop them.
  auto kept = std::make_shared<PasteboardContents>();
  kept->changeCount = changeCount;
  kept->types = types;
  kept->oversize = oversize;
  kept->owner = owner;
  kept->bridged = bridged;
  return kept;
}

}  // namespace pellary::app
