#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/automation/integration_service.h"
#include "core/foundation/export.h"
#include "core/foundation/hash.h"

namespace pellary {

// One command of the "pellary" URL scheme: pellary://search?q=text,
// pellary://set?index=3 and pellary://toggle.
struct PellaryURLRoute {
  enum class Kind { search, set, toggleIncognito };

  Kind kind = Kind::toggleIncognito;
  std::string query;       // search only; possibly empty
  std::int64_t index = 0;  // set only; 1 to 200

  static PellaryURLRoute search(std::string query) { return {Kind::search, std::move(query), 0}; }
  static PellaryURLRoute set(std::int64_t index) { return {Kind::set, {}, index}; }
  static PellaryURLRoute toggleIncognito() { return {Kind::toggleIncognito, {}, 0}; }

  bool operator==(const PellaryURLRoute&) const = default;
};

// Turns a URL into a route. Scheme and host match in any letter case, query
// item names exactly; the path, fragment, user and port play no part.
class PELLARY_CORE_EXPORT PellaryURLRouter {
 public:
  // Throws PellaryIntegrationError: invalidURL (not a URL, no scheme or
  // another scheme), unsupportedURLAction (another host or none), then
  // invalidEntryIndex (a set without a decimal index from 1 to 200).
  PellaryURLRoute route(std::string_view url) const;
};

// Carries a route out on the integration service.
class PELLARY_CORE_EXPORT PellaryURLCommandHandler {
 public:
  static constexpr std::int64_t searchLimit = 200;

  explicit PellaryURLCommandHandler(std::shared_ptr<PellaryIntegrationServicing> service);

  // The entries of a search; nothing for the other commands.
  std::optional<std::vector<IntegrationSearchEntry>> handle(const PellaryURLRoute& route) const;

 private:
  std::shared_ptr<PellaryIntegrationServicing> service_;
};

}  // namespace pellary

template <>
struct std::hash<pellary::PellaryURLRoute> {
  std::size_t operator()(const pellary::PellaryURLRoute& route) const noexcept {
    std::size_t seed = pellary::hashFields(static_cast<int>(route.kind));
    if (route.kind == pellary::PellaryURLRoute::Kind::search) pellary::hashField(seed, route.query);
    if (route.kind == pellary::PellaryURLRoute::Kind::set) pellary::hashField(seed, route.index);
    return seed;
  }
};
