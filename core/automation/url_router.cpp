#include "core/automation/url_router.h"

#include <utility>

#include "core/foundation/ascii.h"
#include "core/foundation/numbers.h"
#include "core/foundation/url.h"

namespace pellary {
namespace {

constexpr std::string_view scheme = "pellary";

[[noreturn]] void fail(PellaryIntegrationError::Code code) {
  throw PellaryIntegrationError(code);
}

struct QueryItem {
  std::string name;
  std::optional<std::string> value;  // absent without "=", or when it does not decode
};

// Split at "&" and the first "="; names and values percent-decoded, "+"
// left as it is. An item whose name does not decode names nothing.
std::vector<QueryItem> queryItems(const std::optional<std::string>& query) {
  std::vector<QueryItem> items;
  if (!query) return items;
  std::string_view rest = *query;
  for (;;) {
    const std::size_t end = rest.find('&');
    const std::string_view item = rest.substr(0, end);
    const std::size_t equals = item.find('=');
    if (std::optional<std::string> name = url::percentDecode(item.substr(0, equals))) {
      std::optional<std::string> value;
      if (equals != std::string_view::npos) value = url::percentDecode(item.substr(equals + 1));
      items.push_back({std::move(*name), std::move(value)});
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return items;
}

const QueryItem* firstItem(const std::vector<QueryItem>& items, std::string_view name) {
  for (const QueryItem& item : items) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

// An optional sign and one or more ASCII digits, nothing else, within the
// signed 64-bit range.
std::optional<std::int64_t> strictDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!isAsciiDigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return parseInt64(negative ? "-" + std::string(text) : std::string(text));
}

}  // namespace

PellaryURLRoute PellaryURLRouter::route(std::string_view text) const {
  const std::optional<url::Components> components = url::parse(text);
  if (!components || !components->scheme || !asciiEqualsIgnoringCase(*components->scheme, scheme)) {
    fail(PellaryIntegrationError::Code::invalidURL);
  }
  const std::string host = asciiLowercased(components->host.value_or(""));
  if (host == "search") {
    const std::vector<QueryItem> items = queryItems(components->query);
    const QueryItem* item = firstItem(items, "q");
    return PellaryURLRoute::search(item && item->value ? *item->value : std::string());
  }
  if (host == "set") {
    const std::vector<QueryItem> items = queryItems(components->query);
    const QueryItem* item = firstItem(items, "index");
    if (!item || !item->value) fail(PellaryIntegrationError::Code::invalidEntryIndex);
    const std::optional<std::int64_t> index = strictDecimal(*item->value);
    if (!index || *index < 1 || *index > LivePellaryIntegrationService::maximumEntryIndex) {
      fail(PellaryIntegrationError::Code::invalidEntryIndex);
    }
    return PellaryURLRoute::set(*index);
  }
  if (host == "toggle") return PellaryURLRoute::toggleIncognito();
  fail(PellaryIntegrationError::Code::unsupportedURLAction);
}

PellaryURLCommandHandler::PellaryURLCommandHandler(std::shared_ptr<PellaryIntegrationServicing> service)
    : service_(std::move(service)) {}

std::optional<std::vector<IntegrationSearchEntry>> PellaryURLCommandHandler::handle(
    const PellaryURLRoute& route) const {
  switch (route.kind) {
    case PellaryURLRoute::Kind::search:
      return service_->searchTabrel(route.query, searchLimit);
    case PellaryURLRoute::Kind::set:
      service_->setClipboardToEntry(route.index);
      return std::nullopt;
    case PellaryURLRoute::Kind::toggleIncognito:
      service_->toggleIncognito();
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace pellary
