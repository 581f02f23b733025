/*
 * Checks that a chosen snippet becomes a single plain-text payload with its clipboard placeholder
 * filled in. The provider looks the snippet up in the library by identity, reads the clipboard
 * through a function given to it, and stamps the clip with the time from a second function. An
 * unknown identity gives no payload, while a failing clipboard read is thrown on to the caller.
 */
#include "app/shell/automation/snippet_payload_provider.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/clip/type_identifiers.h"
#include "core/snippets/snippet_expansion.h"

namespace pellary::app {
namespace {

// A fixed time makes the payload's clip comparable as a whole with the one built from the snippet.
const Date now = Date::fromSecondsSince1970(1'750'000'000);

Snippet snippet(std::string body) {
  return Snippet{Uuid::random(), "Greeting", std::move(body), std::nullopt, 0};
}

// at() and value() throw when the representation or its bytes are absent, so a malformed payload
// fails the test.
std::string textOf(const ClipPayload& payload) {
  const Bytes& data = payload.representations.at(0).data.value();
  return {data.begin(), data.end()};
}

TEST(SnippetPayloadProviderTest, ExpandsAgainstTheClipboardAtTheChoice) {
  struct Case {
    std::string name;
    std::string body;
    std::optional<std::string> clipboard;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"clipboard text", "Hi {clipboard}", "X", "Hi X"},
      {"empty clipboard", "Hi {clipboard}", std::nullopt, "Hi "},
      {"no placeholder", "plain", "X", "plain"},
      {"empty expansion still a payload", "{clipboard}", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const Snippet s = snippet(c.body);
    // The library's own context has no clipboard, so the X in "Hi X" can only come from the
    // provider's reader.
    StaticSnippetLibrary library({s}, SnippetExpansionContext::withoutClipboard());
    int reads = 0;
    SnippetPayloadProvider provider(
        [&] {
          ++reads;
          return c.clipboard;
        },
        [] { return now; });
    const std::optional<ClipPayload> payload = provider.payload(s.id, library);
    ASSERT_TRUE(payload.has_value()) << c.name;
    ASSERT_EQ(payload->representations.size(), 1u) << c.name;
    EXPECT_EQ(payload->representations[0].uti, type_identifier::utf8PlainText) << c.name;
    EXPECT_EQ(payload->representations[0].path, std::nullopt) << c.name;
    EXPECT_EQ(textOf(*payload), c.expected) << c.name;
    // The clip keeps the unexpanded body and the snippet's identity.
    EXPECT_EQ(payload->clip, s.asClip(now)) << c.name;
    EXPECT_EQ(payload->clip.kind, ClipKind::snippet) << c.name;
    // One read per choice, even for the body without a placeholder.
    EXPECT_EQ(reads, 1) << c.name;
  }
}

TEST(SnippetPayloadProviderTest, AnUnknownIdentityHasNoPayload) {
  StaticSnippetLibrary library({snippet("Hi")}, SnippetExpansionContext::withoutClipboard());
  SnippetPayloadProvider provider([] { return std::optional<std::string>("X"); });
  EXPECT_EQ(provider.payload(Uuid::random(), library), std::nullopt);
}

TEST(SnippetPayloadProviderTest, AFailingClipboardReadReachesTheCaller) {
  const Snippet s = snippet("Hi {clipboard}");
  StaticSnippetLibrary library({s}, SnippetExpansionContext::withoutClipboard());
  SnippetPayloadProvider provider(
      []() -> std::optional<std::string> { throw std::runtime_error("the clipboard owner did not answer"); });
  // Returning no text instead would expand to "Hi " and hide that the read failed.
  EXPECT_THROW(provider.payload(s.id, library), std::runtime_error);
}

}  // namespace
}  // namespace pellary::app
