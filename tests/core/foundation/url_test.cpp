/*
 * Checks splitting of URI references, percent-encoding and the conversion between file paths and
 * file URLs. Parsing leaves the components as written: case is kept and escapes stay encoded, so
 * decoding is a separate step. Bad input to parse and to the decoding calls gives nullopt, whereas
 * building a file URL from an unusable path throws.
 */
#include "core/foundation/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pellary::url {
namespace {

using std::nullopt;
using Opt = std::optional<std::string>;

TEST(UrlParse, SplitsReferencesIntoComponents) {
  struct Case {
    std::string text;
    Components expected;
  };
  const std::vector<Case> cases = {
      {"https://jo:pw@Example.com:8443/a/b%20c?q=1&r=/x?#top",
       {"https", "jo:pw", "Example.com", "8443", "/a/b%20c", "q=1&r=/x?", "top"}},
      {"HTTP://example.com", {"HTTP", nullopt, "example.com", nullopt, "", nullopt, nullopt}},
      {"mailto:jo@example.org?subject=hi",
       {"mailto", nullopt, nullopt, nullopt, "jo@example.org", "subject=hi", nullopt}},
      {"ssh://git@host.example:22", {"ssh", "git", "host.example", "22", "", nullopt, nullopt}},
      {"file:///tmp/a%20b", {"file", nullopt, "", nullopt, "/tmp/a%20b", nullopt, nullopt}},
      {"http://[2001:db8::7]:80/", {"http", nullopt, "[2001:db8::7]", "80", "/", nullopt, nullopt}},
      {"http://[::ffff:192.0.2.1]", {"http", nullopt, "[::ffff:192.0.2.1]", nullopt, "", nullopt, nullopt}},
      {"//cdn.example/lib.js", {nullopt, nullopt, "cdn.example", nullopt, "/lib.js", nullopt, nullopt}},
      {"../up/one", {nullopt, nullopt, nullopt, nullopt, "../up/one", nullopt, nullopt}},
      {"a/b:c", {nullopt, nullopt, nullopt, nullopt, "a/b:c", nullopt, nullopt}},
      {"a:?", {"a", nullopt, nullopt, nullopt, "", "", nullopt}},
      {"#", {nullopt, nullopt, nullopt, nullopt, "", nullopt, ""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.text), std::optional<Components>(c.expected)) << c.text;
  }
}

TEST(UrlParse, RejectsWhatIsNotAUriReference) {
  // The less obvious rows: "1a:b" fails both ways, since a scheme cannot start with a digit and a
  // relative path cannot have a colon in its first segment. The bracketed hosts fail for a missing
  // bracket, a ninth group, a five-digit group and text after the bracket.
  const std::vector<std::string> rejected = {
      "http://exa mple.com",
      "https://example.com/a b",
      "https://example.com/\n",
      "http://example.com/<x>",
      "http://example.com/\"q\"",
      "http://example.com/caf\u00E9",
      "http://example.com/%zz",
      "http://example.com/%4",
      "http://example.com/{x}",
      "http://host:80a/",
      "http://[::1/",
      "http://[1:2:3:4:5:6:7:8:9]/",
      "http://[12345::]/",
      "http://a@b@c/",
      "1http://example.com",
      "1a:b",
      "http://example.com/a#b#c",
      "http://[::1]x/",
  };
  for (const std::string& text : rejected) {
    EXPECT_EQ(parse(text), std::nullopt) << testing::PrintToString(text);
  }
}

TEST(UrlPercent, EncodesOutsideTheAllowedSetInUpperCaseHex) {
  EXPECT_EQ(percentEncode("a&b=c/d?e é", AllowedSet::queryAllowed), "a&b=c/d?e%20%C3%A9");
  // The path set escapes '?', which would otherwise start the query.
  EXPECT_EQ(percentEncode("a&b=c/d?e é", AllowedSet::pathAllowed), "a&b=c/d%3Fe%20%C3%A9");
  EXPECT_EQ(percentEncode("a&b=c/d?e é~", AllowedSet::unreserved), "a%26b%3Dc%2Fd%3Fe%20%C3%A9~");
  // '%' is itself escaped, so encoding text that is already encoded changes it again.
  EXPECT_EQ(percentEncode("#%[]", AllowedSet::queryAllowed), "%23%25%5B%5D");
}

TEST(UrlPercent, DecodesWellFormedEscapesOnly) {
  // '+' stays a plus sign; the form-encoding rule that reads it as a blank does not apply.
  EXPECT_EQ(percentDecode("a%20b%C3%a9+"), Opt("a bé+"));
  EXPECT_EQ(percentDecode(""), Opt(""));
  EXPECT_EQ(percentDecode("100%"), nullopt);
  EXPECT_EQ(percentDecode("%4"), nullopt);
  EXPECT_EQ(percentDecode("%G0"), nullopt);
  EXPECT_EQ(percentDecode("%FF"), nullopt);  // not UTF-8
  const std::string text = "x?y=1&z=\u00E9 \u20AC";
  EXPECT_EQ(percentDecode(percentEncode(text, AllowedSet::unreserved)), Opt(text));
}

TEST(UrlFile, BuildsAndReadsFileUrls) {
  EXPECT_EQ(fileUrlFromPath("/home/jo/My Files/caf\u00E9 #1.txt"), "file:///home/jo/My%20Files/caf%C3%A9%20%231.txt");
  EXPECT_EQ(fileUrlFromPath("/"), "file:///");
  EXPECT_THROW(fileUrlFromPath("relative/path"), std::invalid_argument);
  // The explicit length keeps the NUL in the string; built from the literal alone it would be the
  // valid path "/a".
  EXPECT_THROW(fileUrlFromPath(std::string("/a\0b", 4)), std::invalid_argument);

  const std::string path = "/tmp/a b/\u00E9?#%.txt";
  EXPECT_EQ(pathFromFileUrl(fileUrlFromPath(path)), Opt(path));
  EXPECT_EQ(pathFromFileUrl("file://localhost/etc/hosts"), Opt("/etc/hosts"));
  EXPECT_EQ(pathFromFileUrl("FILE:/etc/hosts"), Opt("/etc/hosts"));
  EXPECT_EQ(pathFromFileUrl("file://server/share"), nullopt);
  EXPECT_EQ(pathFromFileUrl("http:///etc/hosts"), nullopt);
  EXPECT_EQ(pathFromFileUrl("file:relative"), nullopt);
  // The escape would decode to a NUL, and C file calls would then see just "/etc/passwd".
  EXPECT_EQ(pathFromFileUrl("file:///etc/passwd%00.txt"), nullopt);
}

}  // namespace
}  // namespace pellary::url
