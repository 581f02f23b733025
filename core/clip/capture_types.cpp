#include "core/clip/capture_types.h"

namespace pellary {

ClipboardRepresentationRead::ClipboardRepresentationRead(std::string uti_, std::optional<Bytes> data_,
                                                         std::optional<std::string> path_,
                                                         std::optional<std::int64_t> byteSize_)
    : uti(std::move(uti_)), data(std::move(data_)), path(std::move(path_)) {
  if (byteSize_) {
    byteSize = *byteSize_;
  } else if (data) {
    byteSize = static_cast<std::int64_t>(data->size());
  } else if (path) {
    byteSize = static_cast<std::int64_t>(path->size());
  }
}

}  // namespace pellary
