/*
 * Converts the settings to and from the JSON document they are stored as. encodeSettingsDocument
 * sends the snapshot through one JsonCodec per record type and writes the result as bytes;
 * decodeSettingsDocument parses the bytes and runs the matching decoders from the outermost record
 * inwards. The two halves of a codec must agree on every key, since the keys are the file format.
 * The JsonCoding handed down through the codecs decides how dates are written. Decoding is all or
 * nothing: a failure anywhere gathers its path on the way out and ends as
 * SettingsDocumentUnreadable.
 */
#include "core/settings/settings_snapshot.h"

#include <cmath>
#include <string_view>

namespace pellary {
namespace {

// Nested failures name their path ("tabrel: kindRules[2]: ...") so that a
// broken stored document can be diagnosed without showing any of its values.
[[noreturn]] void rethrowWithin(std::string_view where, const JsonDecodingError& error) {
  // Runs once per level while the error travels outwards, so the innermost list index is put in
  // front first and the outermost key last. Only the text is carried over into the new exception.
  throw JsonDecodingError(std::string(where) + ": " + error.what());
}

template <class T>
T decodeRecord(const Json& object, std::string_view key, const JsonCoding& coding) {
  // The lookup stays outside the try, so that an error about the key itself is not prefixed with
  // that same key; only failures inside the record are.
  const Json& value = json::required(object, key);
  try {
    return fromJson<T>(value, coding);
  } catch (const JsonDecodingError& error) {
    // Being [[noreturn]], this call also spares the function a return after the catch.
    rethrowWithin(key, error);
  }
}

const Json& requiredList(const Json& object, std::string_view key) {
  const Json& value = json::required(object, key);
  // An empty array passes. Any other type, null included, is an error, so that a damaged list is
  // not mistaken for an empty one.
  if (!value.is_array()) throw JsonDecodingError("\"" + std::string(key) + "\" is not a list");
  return value;
}

template <class T>
std::vector<T> decodeRecordList(const Json& object, std::string_view key, const JsonCoding& coding) {
  const Json& list = requiredList(object, key);
  std::vector<T> out;
  out.reserve(list.size());
  // The first element that fails ends the whole decoding; none is skipped, as the next save would
  // then drop it for good.
  for (std::size_t i = 0; i < list.size(); ++i) {
    try {
      out.push_back(fromJson<T>(list[i], coding));
    } catch (const JsonDecodingError& error) {
      // Indices count from zero, so the third rule is reported as "kindRules[2]".
      rethrowWithin(std::string(key) + "[" + std::to_string(i) + "]", error);
    }
  }
  return out;
}

std::vector<std::string> decodeStringList(const Json& object, std::string_view key) {
  const Json& list = requiredList(object, key);
  std::vector<std::string> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The indexed name goes to asString directly: a plain string has no inner record whose error
    // would need a prefix added afterwards.
    out.push_back(json::asString(list[i], std::string(key) + "[" + std::to_string(i) + "]"));
  }
  return out;
}

template <class T>
Json encodeList(const std::vector<T>& values, const JsonCoding& coding) {
  // Starting from array() makes an empty vector come out as [], whereas a default Json would be
  // null, which requiredList refuses.
  Json list = Json::array();
  for (const auto& value : values) list.push_back(toJson(value, coding));
  return list;
}

// Enumerations are stored by their raw text, so a case may carry another name in the code than in
// the file: ClipboardConfirmation::trayFlash is kept as "menuBarFlash".
template <StringEnum E>
Json raw(E value) {
  return rawString(value);
}

Json encodeFiniteDate(Date date, const JsonCoding& coding, std::string_view key) {
  // The JSON writer has no form for NaN or infinity and writes null, so a bad date would read back
  // as one that was never set.
  if (!std::isfinite(date.secondsSince1970)) {
    throw SettingsEncodingError("\"" + std::string(key) + "\" is not a finite point in time");
  }
  return json::encodeDate(date, coding);
}

// Puts the key before the coding, so that the date lambdas below can capture the coding and pass
// on just the value and the key.
Date decodeDateField(const Json& value, std::string_view key, const JsonCoding& coding) {
  return json::decodeDate(value, coding, key);
}

}  // namespace

Json JsonCodec<GeneralSettingsState>::encode(const GeneralSettingsState& s, const JsonCoding&) {
  // The keys do not always follow the field names: showTrayIcon is stored as "showMenuBarIcon".
  // Renaming a field must leave its key alone, or documents already stored can no longer be read.
  return Json{
      {"launchAtLogin", s.launchAtLogin},    {"showMenuBarIcon", s.showTrayIcon},
      {"menuEntryCount", s.menuEntryCount},  {"windowPlacement", raw(s.windowPlacement)},
      {"confirmation", raw(s.confirmation)}, {"theme", raw(s.theme)},
      {"rowHeight", raw(s.rowHeight)},       {"showClipboardPreviewInHUD", s.showClipboardPreviewInHUD},
  };
}

GeneralSettingsState JsonCodec<GeneralSettingsState>::decode(const Json& value, const JsonCoding&) {
  const Json& o = json::object(value, "general settings");
  // Designated initialisers must keep the order in which the struct declares its fields. They are
  // also evaluated in that order, so of several bad fields the first one declared is reported.
  return GeneralSettingsState{
      .launchAtLogin = json::get(o, "launchAtLogin", json::asBool),
      .showTrayIcon = json::get(o, "showMenuBarIcon", json::asBool),
      .menuEntryCount = json::get(o, "menuEntryCount", json::asInt64),
      .windowPlacement = json::get(o, "windowPlacement", json::asEnum<SearchWindowPlacement>),
      .confirmation = json::get(o, "confirmation", json::asEnum<ClipboardConfirmation>),
      .theme = json::get(o, "theme", json::asEnum<TabrelTheme>),
      .rowHeight = json::get(o, "rowHeight", json::asEnum<SearchRowHeight>),
      .showClipboardPreviewInHUD = json::get(o, "showClipboardPreviewInHUD", json::asBool),
  };
}

Json JsonCodec<ClipKindRetentionSetting>::encode(const ClipKindRetentionSetting& s, const JsonCoding&) {
  // The braces make a JSON object only because every element is a pair that starts with a string;
  // one element of another shape would turn the whole into an array.
  Json o{{"kind", raw(s.kind)}, {"isStored", s.isStored}, {"duration", raw(s.duration)}};
  json::putOptional(o, "maximumCount", s.maximumCount);
  return o;
}

ClipKindRetentionSetting JsonCodec<ClipKindRetentionSetting>::decode(const Json& value, const JsonCoding&) {
  const Json& o = json::object(value, "kind rule");
  return ClipKindRetentionSetting{
      .kind = json::get(o, "kind", json::asEnum<SettingsClipKind>),
      .isStored = json::get(o, "isStored", json::asBool),
      .maximumCount = json::getOptional(o, "maximumCount", json::asInt64),
      .duration = json::get(o, "duration", json::asEnum<TabrelDuration>),
  };
}

Json JsonCodec<SourceAppRetentionSetting>::encode(const SourceAppRetentionSetting& s, const JsonCoding&) {
  // This codec serves both the appRules of the tabrel settings and the deniedApplications of the
  // privacy settings, so a changed key affects both lists.
  return Json{
      {"bundleIdentifier", s.bundleIdentifier},
      {"appName", s.appName},
      {"action", raw(s.action)},
      {"duration", raw(s.duration)},
  };
}

SourceAppRetentionSetting JsonCodec<SourceAppRetentionSetting>::decode(const Json& value, const JsonCoding&) {
  const Json& o = json::object(value, "application rule");
  return SourceAppRetentionSetting{
      .bundleIdentifier = json::get(o, "bundleIdentifier", json::asString),
      .appName = json::get(o, "appName", json::asString),
      .action = json::get(o, "action", json::asEnum<PrivacyStorageAction>),
      .duration = json::get(o, "duration", json::asEnum<TabrelDuration>),
  };
}

Json JsonCodec<TabrelSettingsState>::encode(const TabrelSettingsState& s, const JsonCoding& coding) {
  Json o{
      {"defaultDuration", raw(s.defaultDuration)},
      {"maximumEntryMegabytes", s.maximumEntryMegabytes},
      {"kindRules", encodeList(s.kindRules, coding)},
      {"appRules", encodeList(s.appRules, coding)},
  };
  json::putOptional(o, "maximumEntries", s.maximumEntries);
  // With no limit set the key is left out altogether, which keeps "no limit" apart from a limit of
  // 0.
  if (s.maximumStorageGigabytes) {
    // The JSON writer would turn NaN or infinity into null, which reads back
    // as "no storage limit": refuse instead of silently lifting the limit.
    if (!std::isfinite(*s.maximumStorageGigabytes)) {
      throw SettingsEncodingError("\"maximumStorageGigabytes\" is not a finite number");
    }
    o["maximumStorageGigabytes"] = *s.maximumStorageGigabytes;
  }
  return o;
}

TabrelSettingsState JsonCodec<TabrelSettingsState>::decode(const Json& value, const JsonCoding& coding) {
  const Json& o = json::object(value, "tabrel settings");
  // The two lists are taken as stored: order and duplicates survive, and a kind without a rule
  // does not get the recommended one filled in.
  return TabrelSettingsState{
      .maximumEntries = json::getOptional(o, "maximumEntries", json::asInt64),
      .defaultDuration = json::get(o, "defaultDuration", json::asEnum<TabrelDuration>),
      .maximumStorageGigabytes = json::getOptional(o, "maximumStorageGigabytes", json::asDouble),
      .maximumEntryMegabytes = json::get(o, "maximumEntryMegabytes", json::asInt64),
      .kindRules = decodeRecordList<ClipKindRetentionSetting>(o, "kindRules", coding),
      .appRules = decodeRecordList<SourceAppRetentionSetting>(o, "appRules", coding),
  };
}

Json JsonCodec<PrivacyCategorySetting>::encode(const PrivacyCategorySetting& s, const JsonCoding&) {
  // The category type is the core's own, so a raw value changed there would also make stored
  // settings unreadable.
  return Json{
      {"category", raw(s.category)},
      {"action", raw(s.action)},
      {"duration", raw(s.duration)},
      {"syncEnabled", s.syncEnabled},
  };
}

PrivacyCategorySetting JsonCodec<PrivacyCategorySetting>::decode(const Json& value, const JsonCoding&) {
  const Json& o = json::object(value, "category rule");
  return PrivacyCategorySetting{
      .category = json::get(o, "category", json::asEnum<PrivacyCategorySettingID>),
      .action = json::get(o, "action", json::asEnum<PrivacyStorageAction>),
      .duration = json::get(o, "duration", json::asEnum<TabrelDuration>),
      .syncEnabled = json::get(o, "syncEnabled", json::asBool),
  };
}

Json JsonCodec<PrivacySettingsState>::encode(const PrivacySettingsState& s, const JsonCoding& coding) {
  // safePatternAllowlist holds plain strings, which the JSON library turns into an array without a
  // codec, and into [] when there are none. The two record lists need encodeList.
  Json o{
      {"categoryRules", encodeList(s.categoryRules, coding)},
      {"deniedApplications", encodeList(s.deniedApplications, coding)},
      {"safePatternAllowlist", s.safePatternAllowlist},
      {"startIncognitoAtLaunch", s.startIncognitoAtLaunch},
      {"incognitoDuration", raw(s.incognitoDuration)},
      {"passwordManagerConfirmationAccepted", s.passwordManagerConfirmationAccepted},
  };
  // Having no preset selected is stored as a missing key, not as a raw value of its own, and
  // decodes to an empty optional.
  if (s.selectedPreset) o["selectedPreset"] = raw(*s.selectedPreset);
  return o;
}

PrivacySettingsState JsonCodec<PrivacySettingsState>::decode(const Json& value, const JsonCoding& coding) {
  const Json& o = json::object(value, "privacy settings");
  // The preset and the category rules are read independently. A stored preset is not applied
  // again, so the stored rules hold even where rules() would now give others for that preset.
  return PrivacySettingsState{
      .selectedPreset = json::getOptional(o, "selectedPreset", json::asEnum<PrivacyPreset>),
      .categoryRules = decodeRecordList<PrivacyCategorySetting>(o, "categoryRules", coding),
      .deniedApplications = decodeRecordList<SourceAppRetentionSetting>(o, "deniedApplications", coding),
      .safePatternAllowlist = decodeStringList(o, "safePatternAllowlist"),
      .startIncognitoAtLaunch = json::get(o, "startIncognitoAtLaunch", json::asBool),
      .incognitoDuration = json::get(o, "incognitoDuration", json::asEnum<TabrelDuration>),
      .passwordManagerConfirmationAccepted = json::get(o, "passwordManagerConfirmationAccepted", json::asBool),
  };
}

Json JsonCodec<SyncedDevice>::encode(const SyncedDevice& s, const JsonCoding& coding) {
  Json o{{"id", s.id.text()}, {"name", s.name}};
  if (s.lastSeenAt) o["lastSeenAt"] = encodeFiniteDate(*s.lastSeenAt, coding, "lastSeenAt");
  return o;
}

SyncedDevice JsonCodec<SyncedDevice>::decode(const Json& value, const JsonCoding& coding) {
  const Json& o = json::object(value, "device");
  // The reader is called with a value and a key only, so the coding has to be captured. A
  // reference is enough, because the lambda is used within this call.
  auto date = [&coding](const Json& v, std::string_view key) { return decodeDateField(v, key, coding); };
  return SyncedDevice{
      .id = json::get(o, "id", json::asUuid),
      .name = json::get(o, "name", json::asString),
      .lastSeenAt = json::getOptional(o, "lastSeenAt", date),
  };
}

Json JsonCodec<SyncSettingsState>::encode(const SyncSettingsState& s, const JsonCoding& coding) {
  Json o{
      {"isEnabled", s.isEnabled},
      {"keepSettingsLocal", s.keepSettingsLocal},
      {"syncImages", s.syncImages},
      {"syncFiles", s.syncFiles},
      {"localEntryCount", s.localEntryCount},
      {"keyStatus", raw(s.keyStatus)},
      {"devices", encodeList(s.devices, coding)},
  };
  // A date that is not finite makes the encoding of the whole document fail, not just of this
  // field.
  if (s.lastSyncAt) o["lastSyncAt"] = encodeFiniteDate(*s.lastSyncAt, coding, "lastSyncAt");
  json::putOptional(o, "cloudEntryCount", s.cloudEntryCount);
  json::putOptional(o, "estimatedCloudBytes", s.estimatedCloudBytes);
  json::putOptional(o, "serverURL", s.serverURL);
  return o;
}

SyncSettingsState JsonCodec<SyncSettingsState>::decode(const Json& value, const JsonCoding& coding) {
  const Json& o = json::object(value, "sync settings");
  auto date = [&coding](const Json& v, std::string_view key) { return decodeDateField(v, key, coding); };
  // The cloud figures and the last synchronisation may be unknown and are then empty, which is not
  // the same as 0; the local count is always expected.
  return SyncSettingsState{
      .isEnabled = json::get(o, "isEnabled", json::asBool),
      .keepSettingsLocal = json::get(o, "keepSettingsLocal", json::asBool),
      .syncImages = json::get(o, "syncImages", json::asBool),
      .syncFiles = json::get(o, "syncFiles", json::asBool),
      .lastSyncAt = json::getOptional(o, "lastSyncAt", date),
      .localEntryCount = json::get(o, "localEntryCount", json::asInt64),
      .cloudEntryCount = json::getOptional(o, "cloudEntryCount", json::asInt64),
      .estimatedCloudBytes = json::getOptional(o, "estimatedCloudBytes", json::asInt64),
      .keyStatus = json::get(o, "keyStatus", json::asEnum<TabrelKeyStatus>),
      .devices = decodeRecordList<SyncedDevice>(o, "devices", coding),
      .serverURL = json::getOptional(o, "serverURL", json::asString),
  };
}

Json JsonCodec<SnippetSetting>::encode(const SnippetSetting& s, const JsonCoding&) {
  // All four keys are written even when a text is empty, so a snippet without a folder is stored
  // with "" and still decodes.
  return Json{{"id", s.id.text()}, {"title", s.title}, {"body", s.body}, {"folder", s.folder}};
}

SnippetSetting JsonCodec<SnippetSetting>::decode(const Json& value, const JsonCoding&) {
  const Json& o = json::object(value, "snippet");
  // A snippet's id has to parse as a UUID, unlike a shortcut's, which is a plain name such as
  // "search".
  return SnippetSetting{
      .id = json::get(o, "id", json::asUuid),
      .title = json::get(o, "title", json::asString),
      .body = json::get(o, "body", json::asString),
      .folder = json::get(o, "folder", json::asString),
  };
}

Json JsonCodec<ShortcutSetting>::encode(const ShortcutSetting& s, const JsonCoding&) {
  Json o{{"id", s.id}, {"title", s.title}, {"keyEquivalent", s.keyEquivalent}};
  // Optional, as the default shortcuts all leave it empty.
  json::putOptional(o, "conflictDescription", s.conflictDescription);
  return o;
}

ShortcutSetting JsonCodec<ShortcutSetting>::decode(const Json& value, const JsonCoding&) {
  const Json& o = json::object(value, "shortcut");
  return ShortcutSetting{
      .id = json::get(o, "id", json::asString),
      .title = json::get(o, "title", json::asString),
      .keyEquivalent = json::get(o, "keyEquivalent", json::asString),
      .conflictDescription = json::getOptional(o, "conflictDescription", json::asString),
  };
}

Json JsonCodec<SettingsSnapshot>::encode(const SettingsSnapshot& s, const JsonCoding& coding) {
  // A new part of the snapshot has to be added here and in decode together; a key written but not
  // read would be lost at the next save.
  Json o{
      {"general", toJson(s.general, coding)},
      {"tabrel", toJson(s.tabrel, coding)},
      {"privacy", toJson(s.privacy, coding)},
      {"sync", toJson(s.sync, coding)},
      {"snippets", encodeList(s.snippets, coding)},
      {"shortcuts", encodeList(s.shortcuts, coding)},
      {"hasCompletedOnboarding", s.hasCompletedOnboarding},
  };
  json::putOptional(o, "defaultsVersion", s.defaultsVersion);
  return o;
}

SettingsSnapshot JsonCodec<SettingsSnapshot>::decode(const Json& value, const JsonCoding& coding) {
  const Json& o = json::object(value, "settings document");
  // A document without defaultsVersion is accepted: the field stays empty and migrateDefaults
  // treats it as older than version 2. Decoding does not migrate by itself, so the result still
  // holds the stored values. The four parts read with decodeRecord must all be present.
  return SettingsSnapshot{
      .defaultsVersion = json::getOptional(o, "defaultsVersion", json::asInt64),
      .general = decodeRecord<GeneralSettingsState>(o, "general", coding),
      .tabrel = decodeRecord<TabrelSettingsState>(o, "tabrel", coding),
      .privacy = decodeRecord<PrivacySettingsState>(o, "privacy", coding),
      .sync = decodeRecord<SyncSettingsState>(o, "sync", coding),
      .snippets = decodeRecordList<SnippetSetting>(o, "snippets", coding),
      .shortcuts = decodeRecordList<ShortcutSetting>(o, "shortcuts", coding),
      .hasCompletedOnboarding = json::get(o, "hasCompletedOnboarding", json::asBool),
  };
}

namespace {

// Both directions must use this one coding. Another date strategy would make the dates in
// documents already stored read as different moments or fail.
constexpr JsonCoding documentCoding{DateStrategy::secondsSinceReferenceDate};

}  // namespace

Bytes encodeSettingsDocument(const SettingsSnapshot& snapshot) {
  std::string text;
  try {
    // dump() checks every string for valid UTF-8 while writing and throws type_error on a bad one.
    // A SettingsEncodingError from a codec passes this try unchanged, with the name of its field.
    text = toJson(snapshot, documentCoding).dump();
  } catch (const Json::type_error&) {
    throw SettingsEncodingError("a text of the settings is not valid UTF-8");
  }
  // Exactly the characters of the JSON text, without a terminating zero.
  return Bytes(text.begin(), text.end());
}

SettingsSnapshot decodeSettingsDocument(const Bytes& bytes) {
  // A view and not a copy. The length is given explicitly because the bytes do not end in a zero.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  try {
    return fromJson<SettingsSnapshot>(parseJson(text), documentCoding);
  } catch (const JsonDecodingError& error) {
    // The gathered path goes into the message: a bad third kind rule gives "The stored settings
    // cannot be read: tabrel: kindRules[2]: ...".
    throw SettingsDocumentUnreadable(std::string("The stored settings cannot be read: ") + error.what());
  } catch (const Json::exception&) {
    // The library's own messages can quote pieces of the input, so their text is dropped to keep
    // stored values out of the error.
    throw SettingsDocumentUnreadable("The stored settings cannot be read: they are not in the expected form");
  }
}

}  // namespace pellary
