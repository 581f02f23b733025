/*
 * Builds the hotkey errors with their fixed messages and converts a combination to and from a JSON
 * object, checking on the way in that both numbers fit 32 unsigned bits.
 */
#include "core/automation/hotkey_model.h"

#include <limits>
#include <string>

namespace pellary {
namespace {

std::uint32_t asUInt32(const Json& value, std::string_view key) {
  const std::int64_t number = json::asInt64(value, key);
  // Checked while still 64 bits wide, since the cast would wrap: 4294967296 would become 0 and -1
  // would become 4294967295. The limit is the unsigned one because codes with ownKeyCodeBit start
  // at 2147483648.
  if (number < 0 || number > std::numeric_limits<std::uint32_t>::max()) {
    throw JsonDecodingError("\"" + std::string(key) + "\" is out of range.");
  }
  return static_cast<std::uint32_t>(number);
}

}  // namespace

HotkeySystemError HotkeySystemError::registrationFailed(std::int32_t status) {
  return HotkeySystemError(Code::registrationFailed, status, "The desktop refused to register the hotkey.");
}

HotkeySystemError HotkeySystemError::conflict() {
  // The 0 is only a filler; comparing two conflict errors ignores the status.
  return HotkeySystemError(Code::conflict, 0, "The hotkey is already registered.");
}

HotkeyCenterError HotkeyCenterError::conflict(const HotkeyConflict& conflict) {
  return HotkeyCenterError(conflict);
}

// The text depends on the kind alone; the refused combination or the holding action travels in
// conflict_.
HotkeyCenterError::HotkeyCenterError(const HotkeyConflict& conflict)
    : std::runtime_error(conflict.kind() == HotkeyConflict::Kind::system ? "The desktop does not allow this hotkey."
                                                                         : "Another action already uses this hotkey."),
      conflict_(conflict) {}

Json JsonCodec<HotkeyCombination>::encode(const HotkeyCombination& value, const JsonCoding&) {
  // Keys are written sorted, which is the record's order here.
  Json object = Json::object();
  object["keyCode"] = value.keyCode;
  object["modifiers"] = value.modifiers;
  return object;
}

HotkeyCombination JsonCodec<HotkeyCombination>::decode(const Json& json, const JsonCoding&) {
  const Json& object = json::object(json, "HotkeyCombination");
  return HotkeyCombination{json::get(object, "keyCode", asUInt32), json::get(object, "modifiers", asUInt32)};
}

}  // namespace pellary
