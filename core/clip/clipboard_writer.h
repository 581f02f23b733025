#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clip/clipboard_interfaces.h"
#include "core/foundation/date.h"
#include "core/foundation/export.h"

namespace pellary {

// Puts history entries back on the clipboard through a pasteboard client and
// reports each completed write as the system's own, so capture skips it.
class PELLARY_CORE_EXPORT TabrelClipboardWriter : public ClipboardWriting {
 public:
  using OwnWriteCallback = std::function<void(std::int64_t changeCount)>;

  TabrelClipboardWriter(std::shared_ptr<ClipboardPasteboardClient> client, Clock now, OwnWriteCallback onOwnWrite);

  ClipboardWriteReceipt write(const ClipPayload& payload, ClipboardWriteMode mode) override;
  ClipboardWriteReceipt write(const std::vector<ClipPayload>& payloads, const std::string& separator,
                              ClipboardWriteMode mode) override;

  // The text an entry offers as plain text; throws plainTextUnavailable.
  static std::string plainText(const ClipPayload& payload);
  static ClipRepresentation plainTextRepresentation(const std::string& text);

 private:
  ClipboardWriteReceipt commit(const std::vector<ClipRepresentation>& representations);

  const std::shared_ptr<ClipboardPasteboardClient> client_;
  const Clock now_;
  const OwnWriteCallback onOwnWrite_;
};

}  // namespace pellary
