#include "core/automation/url_router.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "tests/core/automation/support/recording_integration_service.h"

namespace pellary {

void PrintTo(const PellaryURLRoute& route, std::ostream* out) {
  *out << "route " << static_cast<int>(route.kind) << " \"" << route.query << "\" " << route.index;
}

namespace {

using Code = PellaryIntegrationError::Code;
using Outcome = std::variant<PellaryURLRoute, Code>;

Outcome routeOf(const std::string& url) {
  try {
    return PellaryURLRouter().route(url);
  } catch (const PellaryIntegrationError& error) {
    return error.code();
  }
}

TEST(PellaryURLRouterTest, RoutesEachCommandAndRefusesEverythingElseInOrderOfSchemeHostAndIndex) {
  struct Case {
    std::string url;
    Outcome expected;
  };
  const std::vector<Case> cases{
      {"pellary://search?q=text", PellaryURLRoute::search("text")},
      {"PELLARY://Search?q=abc", PellaryURLRoute::search("abc")},
      {"pellary://search?Q=abc", PellaryURLRoute::search("")},
      {"pellary://search?q=a%20b&q=c", PellaryURLRoute::search("a b")},
      {"pellary://search?q=a+b", PellaryURLRoute::search("a+b")},
      {"pellary://search/extra/path?q=x#frag", PellaryURLRoute::search("x")},
      {"pellary://search", PellaryURLRoute::search("")},
      {"pellary://search?q", PellaryURLRoute::search("")},
      {"pellary://search?other=1&q=kind%3Aurl", PellaryURLRoute::search("kind:url")},
      {"pellary://set?index=3", PellaryURLRoute::set(3)},
      {"pellary://set?index=007", PellaryURLRoute::set(7)},
      {"pellary://set?index=+3", PellaryURLRoute::set(3)},
      {"pellary://set?index=%2B2", PellaryURLRoute::set(2)},
      {"pellary://set?index=200", PellaryURLRoute::set(200)},
      {"pellary://SET?index=1&index=9", PellaryURLRoute::set(1)},
      {"pellary://set?index=0", Code::invalidEntryIndex},
      {"pellary://set?index=201", Code::invalidEntryIndex},
      {"pellary://set?index=-1", Code::invalidEntryIndex},
      {"pellary://set?index=2.0", Code::invalidEntryIndex},
      {"pellary://set?index=1.0", Code::invalidEntryIndex},
      {"pellary://set?index=%203", Code::invalidEntryIndex},
      {"pellary://set?index=", Code::invalidEntryIndex},
      {"pellary://set?index", Code::invalidEntryIndex},
      {"pellary://set?other=3", Code::invalidEntryIndex},
      {"pellary://set", Code::invalidEntryIndex},
      {"pellary://set?index=+-3", Code::invalidEntryIndex},
      {"pellary://set?index=99999999999999999999", Code::invalidEntryIndex},
      {"pellary://toggle", PellaryURLRoute::toggleIncognito()},
      {"pellary://toggle?anything=1", PellaryURLRoute::toggleIncognito()},
      {"pellary:search?q=x", Code::unsupportedURLAction},
      {"pellary://open", Code::unsupportedURLAction},
      {"pellary:///set?index=1", Code::unsupportedURLAction},
      {"https://search?q=x", Code::invalidURL},
      {"//search?q=x", Code::invalidURL},
      {"search?q=x", Code::invalidURL},
      {"pellary://search?q=%ZZ", Code::invalidURL},  // not a URL at all
      {"", Code::invalidURL},
      {"https://open", Code::invalidURL},                      // the scheme before the host
      {"pellary://open?index=0", Code::unsupportedURLAction},  // the host before the index
  };
  for (const Case& c : cases) EXPECT_EQ(routeOf(c.url), c.expected) << c.url;
}

TEST(PellaryURLRouteTest, EqualRoutesHashAlikeAndTheCaseCounts) {
  const std::hash<PellaryURLRoute> hash;
  EXPECT_EQ(hash(PellaryURLRoute::search("a")), hash(PellaryURLRoute::search("a")));
  EXPECT_NE(PellaryURLRoute::search(""), PellaryURLRoute::toggleIncognito());
  EXPECT_NE(PellaryURLRoute::set(1), PellaryURLRoute::set(2));
}

TEST(PellaryURLCommandHandlerTest, EachRouteReachesItsServiceCallAndErrorsComeBackUnchanged) {
  auto service = std::make_shared<testing::RecordingIntegrationService>();
  service->entries = {{1, Uuid::random(), "first", std::nullopt, ClipKind::text, false}};
  const PellaryURLCommandHandler handler(service);

  EXPECT_EQ(handler.handle(PellaryURLRoute::search("")), service->entries);
  EXPECT_EQ(service->searches.back(), (std::pair<std::string, std::int64_t>{"", 200}));
  EXPECT_EQ(handler.handle(PellaryURLRoute::set(3)), std::nullopt);
  EXPECT_EQ(service->setIndices, std::vector<std::int64_t>{3});
  EXPECT_EQ(handler.handle(PellaryURLRoute::toggleIncognito()), std::nullopt);
  EXPECT_EQ(service->calls, (std::vector<std::string>{"search", "set", "toggle"}));

  service->failure = std::make_exception_ptr(PellaryIntegrationError(Code::invalidEntryIndex));
  try {
    handler.handle(PellaryURLRoute::set(9));
    ADD_FAILURE() << "no error";
  } catch (const PellaryIntegrationError& error) {
    EXPECT_EQ(error.code(), Code::invalidEntryIndex);
  }
}

}  // namespace
}  // namespace pellary
