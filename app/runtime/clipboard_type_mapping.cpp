#include "app/runtime/clipboard_type_mapping.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/foundation/ascii.h"

namespace pellary::app::clipboard_types {
namespace {

constexpr std::string_view uriListMime = "text/uri-list";

// The captured type a target supplies, for every target but text/uri-list
// (whose type depends on its content).
std::optional<std::string> capturedTypeForTarget(const std::string& target) {
  if (target == "UTF8_STRING" || asciiEqualsIgnoringCase(target, "text/plain;charset=utf-8")) return utf8PlainText;
  if (target == "text/plain") return utf8PlainString;
  if (target == "text/html") return html;
  if (target == "text/rtf" || target == "application/rtf") return rtf;
  if (target == "image/png") return png;
  if (target == "image/tiff") return tiff;
  return std::nullopt;
}

bool isFileUri(std::string_view uri) {
  return uri.size() >= 7 && asciiEqualsIgnoringCase(uri.substr(0, 7), "file://");
}

}  // namespace

bool isPlumbingTarget(const std::string& target) {
  static constexpr std::array<std::string_view, 6> plumbing{"TARGETS",      "TIMESTAMP", "MULTIPLE",
                                                            "SAVE_TARGETS", "TEXT",      "STRING"};
  return std::find(plumbing.begin(), plumbing.end(), target) != plumbing.end();
}

std::vector<TargetRequest> readPlan(const std::vector<std::string>& offeredTargets) {
  std::vector<TargetRequest> plan;
  auto add = [&plan](const std::string& type, const std::string& target) {
    auto group = std::find_if(plan.begin(), plan.end(), [&](const TargetRequest& r) { return r.type == type; });
    if (group == plan.end()) {
      plan.push_back({type, {target}});
    } else if (std::find(group->targets.begin(), group->targets.end(), target) == group->targets.end()) {
      group->targets.push_back(target);
    }
  };
  for (const std::string& target : offeredTargets) {
    if (target == uriListMime) {
      add(fileUrl, target);
    } else if (auto type = capturedTypeForTarget(target)) {
      add(*type, target);
    }
  }
  return plan;
}

std::vector<std::string> urisOf(std::string_view uriList) {
  std::vector<std::string> uris;
  std::string_view rest = uriList;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#' || line.front() == '\0') continue;
    uris.emplace_back(line);
  }
  return uris;
}

std::optional<std::string> firstUri(const Bytes& uriList) {
  std::vector<std::string> uris =
      urisOf(std::string_view(reinterpret_cast<const char*>(uriList.data()), uriList.size()));
  if (uris.empty()) return std::nullopt;
  return std::move(uris.front());
}

PasteboardContents contentsFromTargets(std::int64_t changeCount, const std::vector<std::string>& offeredTargets,
                                       const std::function<std::optional<Bytes>(const std::string&)>& dataForTarget) {
  PasteboardContents contents;
  contents.changeCount = changeCount;

  std::map<std::string, Bytes> dataByTarget;
  for (const TargetRequest& request : readPlan(offeredTargets)) {
    for (const std::string& target : request.targets) {
      if (auto data = dataForTarget(target)) {
        dataByTarget.emplace(target, std::move(*data));
        break;
      }
    }
  }

  auto offer = [&contents](const std::string& type) {
    if (std::find(contents.types.begin(), contents.types.end(), type) == contents.types.end()) {
      contents.types.push_back(type);
    }
  };
  for (const std::string& target : offeredTargets) {
    if (isPlumbingTarget(target)) continue;
    auto data = dataByTarget.find(target);
    if (target == uriListMime) {
      std::vector<std::string> uris;
      if (data != dataByTarget.end()) {
        uris = urisOf(std::string_view(reinterpret_cast<const char*>(data->second.data()), data->second.size()));
      }
      if (!uris.empty() && isFileUri(uris.front())) {
        offer(fileUrl);
        std::string list = uris.front();
        for (std::size_t i = 1; i < uris.size(); ++i) list += '\n' + uris[i];
        contents.data.emplace(fileUrl, bytesFromString(list));
      } else {
        offer(target);
      }
      continue;
    }
    std::optional<std::string> type = capturedTypeForTarget(target);
    offer(type.value_or(target));
    // Moved, not copied: the bytes may be tens of megabytes.
    if (type && data != dataByTarget.end()) contents.data.try_emplace(*type, std::move(data->second));
  }
  return contents;
}

std::optional<std::vector<PasteboardItem>> mimeItemsForType(const std::string& type, const Bytes& data,
                                                            bool alsoPlainText) {
  if (type == utf8PlainText) {
    std::vector<PasteboardItem> items{{"text/plain;charset=utf-8", data}};
    if (alsoPlainText) items.push_back({"text/plain", data});
    return items;
  }
  if (type == utf8PlainString) return std::vector<PasteboardItem>{{"text/plain", data}};
  if (type == html) return std::vector<PasteboardItem>{{"text/html", data}};
  if (type == rtf) return std::vector<PasteboardItem>{{"text/rtf", data}};
  if (type == png) return std::vector<PasteboardItem>{{"image/png", data}};
  if (type == tiff) return std::vector<PasteboardItem>{{"image/tiff", data}};
  // The desktop's own name for "keep this out of every history".
  if (type == passwordManagerHint) return std::vector<PasteboardItem>{{type, data}};
  if (type == fileUrl) {
    // One URI a line, each line ended by CR LF as text/uri-list wants.
    const std::vector<std::string> uris =
        urisOf(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    std::string list;
    for (const std::string& uri : uris) list += uri + "\r\n";
    if (uris.empty()) list = std::string(data.begin(), data.end()) + "\r\n";
    return std::vector<PasteboardItem>{{std::string(uriListMime), bytesFromString(list)}};
  }
  // A MIME type (type/subtype) passes through; a bare identifier has no form.
  std::size_t slash = type.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == type.size()) return std::nullopt;
  if (isPlumbingTarget(type)) return std::nullopt;
  return std::vector<PasteboardItem>{{type, data}};
}

}  // namespace pellary::app::clipboard_types
