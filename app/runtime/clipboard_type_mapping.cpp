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
  if (target == fileManagerFiles) return fileManagerFiles;
  if (target == cutSelection) return cutSelection;
  return std::nullopt;
}

// Text and lists some programs end with a NUL byte, as C strings end: the
// NUL is no character of them (it would show as a box, or end the last file
// name, and go back on a restore).
bool mayEndInNul(const std::string& type) {
  return type == utf8PlainText || type == utf8PlainString || type == fileManagerFiles || type == cutSelection;
}

void dropTrailingNuls(Bytes& bytes) {
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
}

// X11 clients read UTF8_STRING, STRING and TEXT with LF line ends, while the
// text/plain MIME forms often carry CR LF (GTK's do): the X11 form comes
// first, so the text kept has the line ends X11 programs paste.
int textTargetPreference(const std::string& target) {
  return target == "UTF8_STRING" ? 0 : 1;
}

// The X11 clipboard serves UTF8_STRING, STRING and TEXT from the text/plain
// form, and X11 programs take every CR there for a line end of its own (a
// terminal runs each as Return).
Bytes withLineFeeds(const Bytes& text) {
  Bytes out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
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
  for (TargetRequest& request : plan) {
    std::stable_sort(request.targets.begin(), request.targets.end(), [](const std::string& a, const std::string& b) {
      return textTargetPreference(a) < textTargetPreference(b);
    });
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
    // Some file managers end the list with a NUL byte instead of a last CR LF.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t' || line.back() == '\0')) {
      line.remove_suffix(1);
    }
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
  auto read = [&](const TargetRequest& request) {
    for (const std::string& target : request.targets) {
      if (auto data = dataForTarget(target)) {
        if (mayEndInNul(request.type)) dropTrailingNuls(*data);
        dataByTarget.emplace(target, std::move(*data));
        break;
      }
    }
  };
  const std::vector<TargetRequest> plan = readPlan(offeredTargets);
  const TargetRequest* fileManagerForm = nullptr;
  const TargetRequest* plainForm = nullptr;
  for (const TargetRequest& request : plan) {
    if (request.type == fileManagerFiles) {
      fileManagerForm = &request;
    } else if (request.type == utf8PlainString) {
      plainForm = &request;
    } else {
      read(request);
    }
  }
  // Every text form of a restore comes from the UTF-8 text (mimeItemsForWrite):
  // the text/plain form is read only where there is none. Each read costs a
  // round trip to its program, and some serve each one from a new process.
  if (plainForm) {
    const bool hasUtf8Text = std::any_of(plan.begin(), plan.end(), [&](const TargetRequest& request) {
      return request.type == utf8PlainText &&
             std::any_of(request.targets.begin(), request.targets.end(),
                         [&](const std::string& target) { return dataByTarget.contains(target); });
    });
    if (!hasUtf8Text) read(*plainForm);
  }
  // A file manager may take a read of its own form of a cut for the paste of
  // it and let the clipboard go (PCManFM does), so the user's paste then
  // moves nothing. The URI list names the same files and the cut mark says
  // whether they were cut: that form is read only for what is surely a copy,
  // or when nothing else names the files.
  if (fileManagerForm) {
    const bool listsFiles =
        std::find(offeredTargets.begin(), offeredTargets.end(), uriListMime) != offeredTargets.end();
    const bool marksCuts =
        std::find(offeredTargets.begin(), offeredTargets.end(), cutSelection) != offeredTargets.end();
    auto mark = dataByTarget.find(cutSelection);
    const bool cut = mark != dataByTarget.end() && !mark->second.empty() && mark->second.front() == '1';
    if (!listsFiles || (marksCuts && !cut)) read(*fileManagerForm);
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
    if (alsoPlainText) items.push_back({"text/plain", withLineFeeds(data)});
    return items;
  }
  if (type == utf8PlainString) return std::vector<PasteboardItem>{{"text/plain", withLineFeeds(data)}};
  if (type == html) return std::vector<PasteboardItem>{{"text/html", data}};
  if (type == rtf) return std::vector<PasteboardItem>{{"text/rtf", data}};
  if (type == png) return std::vector<PasteboardItem>{{"image/png", data}};
  if (type == tiff) return std::vector<PasteboardItem>{{"image/tiff", data}};
  // The desktop's own name for "keep this out of every history".
  if (type == passwordManagerHint) return std::vector<PasteboardItem>{{type, data}};
  if (type == fileManagerFiles) {
    static constexpr std::string_view cut = "cut\n";
    Bytes copy = data;
    if (copy.size() >= cut.size() && std::equal(cut.begin(), cut.end(), copy.begin())) {
      static constexpr std::string_view asCopy = "copy\n";
      copy.erase(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(cut.size()));
      copy.insert(copy.begin(), asCopy.begin(), asCopy.end());
    }
    return std::vector<PasteboardItem>{{type, std::move(copy)}};
  }
  if (type == cutSelection) return std::vector<PasteboardItem>{};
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

std::vector<PasteboardItem> mimeItemsForWrite(const std::vector<PasteboardItem>& items, bool withX11TextNames) {
  const bool hasUtf8Text =
      std::any_of(items.begin(), items.end(), [](const PasteboardItem& item) { return item.type == utf8PlainText; });
  std::vector<PasteboardItem> written;
  auto add = [&written](PasteboardItem form) {
    const bool known =
        std::any_of(written.begin(), written.end(), [&](const PasteboardItem& item) { return item.type == form.type; });
    if (!known) written.push_back(std::move(form));
  };
  for (const PasteboardItem& item : items) {
    if (hasUtf8Text && item.type == utf8PlainString) continue;
    auto forms = mimeItemsForType(item.type, item.data, item.type == utf8PlainText);
    if (!forms) throw PasteboardWriteError(item.type);
    for (PasteboardItem& form : *forms) add(std::move(form));
  }
  if (withX11TextNames && hasUtf8Text) {
    auto plain = std::find_if(written.begin(), written.end(),
                              [](const PasteboardItem& item) { return item.type == "text/plain"; });
    if (plain != written.end()) {
      const Bytes text = plain->data;
      for (const char* name : {"UTF8_STRING", "TEXT", "STRING"}) add({name, text});
    }
  }
  return written;
}

}  // namespace pellary::app::clipboard_types
