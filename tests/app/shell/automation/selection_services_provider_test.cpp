/*
 * Checks how a selection's types and bytes become the input for the integration service, and which
 * failure the caller hears of when a save ends. The first test calls the static conversion alone.
 * The second runs a whole save through a ServicesCommandRouter over a fake service, holding the
 * background work in a list until the test runs it. Both build their selections from plain strings
 * with the same helper.
 */
#include "app/shell/automation/selection_services_provider.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/shell/support/fake_integration_service.h"

namespace pellary::app {
namespace {

using testing::FakeIntegrationService;

// Types and data are given separately, so a case can offer a type that has no bytes behind it.
PasteboardContents selection(std::vector<std::string> types, std::map<std::string, std::string> data) {
  PasteboardContents contents;
  contents.types = std::move(types);
  for (auto& [type, text] : data) contents.data.emplace(type, bytesFromString(text));
  return contents;
}

// The path stays empty unless the representation is a file URL that names a local file.
ClipRepresentation representation(const std::string& type, const std::string& text,
                                  std::optional<std::string> path = std::nullopt) {
  return {type, bytesFromString(text), std::move(path)};
}

TEST(SelectionServicesProviderTest, TheSelectionAsTheRouterTakesIt) {
  struct Case {
    const char* name;
    PasteboardContents selection;
    std::vector<ClipRepresentation> representations;
  };
  // Expected lists follow the capture order, not the offered one: file URL, RTF, HTML, then plain
  // text. For a local file URL the bytes keep the escape %20 while the path has it decoded to a
  // space.
  const std::vector<Case> cases{
      {"a file URL and text, file URL first whatever the offered order",
       selection({"public.utf8-plain-text", "public.file-url"},
                 {{"public.utf8-plain-text", "report"}, {"public.file-url", "file:///tmp/a%20b.txt"}}),
       {representation("public.file-url", "file:///tmp/a%20b.txt", "/tmp/a b.txt"),
        representation("public.utf8-plain-text", "report")}},
      {"a file URL on another host is read as its bytes",
       selection({"public.file-url"}, {{"public.file-url", "file://server/share/x"}}),
       {representation("public.file-url", "file://server/share/x")}},
      {"every captured type in the capture order",
       selection({"public.utf8-plain-text", "public.html", "public.rtf"},
                 {{"public.utf8-plain-text", "t"}, {"public.html", "<b>t</b>"}, {"public.rtf", "{\\rtf1 t}"}}),
       {representation("public.rtf", "{\\rtf1 t}"), representation("public.html", "<b>t</b>"),
        representation("public.utf8-plain-text", "t")}},
      {"only types outside the captured ones", selection({"application/x-custom", "text/uri-list"}, {}), {}},
      {"nothing selected", PasteboardContents{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ServiceClipboardInput input = SelectionServicesProvider::serviceInput(c.selection);
    EXPECT_EQ(input.representations, c.representations);
    // Every offered type is listed, even one that gives no representation: the
    // application/x-custom case expects two available types and no representations.
    EXPECT_EQ(input.availableTypes, std::set<std::string>(c.selection.types.begin(), c.selection.types.end()));
  }
}

TEST(SelectionServicesProviderTest, EveryOutcomeReachesTheCaller) {
  struct Case {
    const char* name;
    PasteboardContents selection;
    std::exception_ptr serviceFailure;
    std::optional<std::string> failure;  // the error name after the prefix
    // Checked only when set; an empty value leaves the wording open.
    std::optional<std::string> message;
    // False where the provider must refuse the content itself, before the service is called at
    // all.
    bool reachesService;
  };
  const auto text = selection({"public.utf8-plain-text"}, {{"public.utf8-plain-text", "kept"}});
  const std::vector<Case> cases{
      {"kept", text, nullptr, std::nullopt, std::nullopt, true},
      {"nothing readable", selection({"application/x-custom"}, {}), nullptr, "NoSafeRepresentation",
       "Pellary could not read supported clipboard content.", false},
      {"a password manager's hint refuses it all",
       selection({"public.utf8-plain-text", "x-kde-passwordManagerHint"}, {{"public.utf8-plain-text", "hunter2"}}),
       nullptr, "ProtectedClipboardContent", std::nullopt, false},
      {"nothing the history can keep", text,
       std::make_exception_ptr(PellaryIntegrationError(PellaryIntegrationError::Code::noSafeRepresentation)),
       "NoSafeRepresentation", std::nullopt, true},
      {"the store fails", text, std::make_exception_ptr(std::runtime_error("disk full")), "Failed", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto service = std::make_shared<FakeIntegrationService>();
    service->setFailure(c.serviceFailure);
    SelectionServicesProvider provider{ServicesCommandRouter(service)};
    // Work meant for the background is held here and run below on the test's own thread, which
    // keeps the order fixed.
    std::vector<std::function<void()>> background;
    // The outer optional tells whether the callback came at all, the inner one whether it carried
    // a failure. A single optional could not tell a successful save from a missing answer.
    std::optional<std::optional<AutomationFailure>> outcome;
    provider.saveInPellary(
        c.selection, [&](std::function<void()> task) { background.push_back(std::move(task)); },
        [&](std::optional<AutomationFailure> failure) { outcome = std::move(failure); });
    for (const auto& task : background) task();
    ASSERT_TRUE(outcome.has_value());
    if (!c.failure) {
      EXPECT_FALSE(outcome->has_value());
    } else {
      ASSERT_TRUE(outcome->has_value());
      EXPECT_EQ((*outcome)->name, "com.norvik.pellary.Error." + *c.failure);
      if (c.message) {
        EXPECT_EQ((*outcome)->message, *c.message);
      }
      // A message may reach the screen or a log, so the protected text must not be quoted in it.
      EXPECT_EQ((*outcome)->message.find("hunter2"), std::string::npos);
    }
    // A service that throws has still received its input, so those cases expect one; the two
    // refused earlier expect none.
    EXPECT_EQ(service->inputs().size(), c.reachesService ? 1u : 0u);
  }
}

}  // namespace
}  // namespace pellary::app
