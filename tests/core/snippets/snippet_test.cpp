/*
 * Checks the snippet as a plain value: its conversion to a clip, its JSON form, its equality and
 * hash, and the placeholders and context used to expand it. The tests share one fixed id and one
 * fixed instant, so that expected clips, JSON and formatted dates can be written out as literals.
 * A random id is drawn only where two snippets or ids have to differ.
 */
#include "core/snippets/snippet.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace pellary {
namespace {

// parse() gives an optional that is dereferenced unchecked, so the literal has to stay a valid
// UUID. JSON keeps this upper-case spelling, while the content hash uses lower case.
const Uuid kId = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Date kReference = Date::fromSecondsSince1970(1704207845.25);  // 2024-01-02 15:04:05.25 UTC

TEST(SnippetAsClip, FillsEveryFieldOfTheClip) {
  // The title becomes the preview and the body the full text. "{date}" is not expanded on the way,
  // so both counts are 9, and the sort index 4 appears nowhere in the clip.
  const Snippet snippet{kId, "Greeting", "Hi {date}", std::nullopt, 4};
  const Clip expected{
      .id = std::nullopt,
      .uuid = kId,
      .createdAt = kReference,
      .modifiedAt = kReference,
      .lastUsedAt = std::nullopt,
      .useCount = 0,
      .sourceBundleID = std::nullopt,
      .sourceAppName = "Snippet",
      .kind = ClipKind::snippet,
      .category = std::nullopt,
      .previewText = "Greeting",
      .fullText = "Hi {date}",
      .characterCount = 9,
      .byteSize = 9,
      .contentHash = "snippet:e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
      .isPinned = false,
      .isMasked = false,
      .expiresAt = std::nullopt,
      .ttlSource = std::nullopt,
      .syncExcluded = false,
      .storagePath = std::nullopt,
      .wholeText = std::nullopt,
  };
  EXPECT_EQ(snippet.asClip(kReference), expected);
}

TEST(SnippetAsClip, PreviewSourceAndCounts) {
  struct Case {
    Snippet snippet;
    std::string preview;
    std::string source;
    std::int64_t characters;
    std::int64_t bytes;
  };
  // An empty title gives way to the body as preview, but a title of three spaces is kept. The
  // source is the folder, or "Snippet" without one. Characters are counted as a reader sees them
  // and bytes as UTF-8: in the last row "e" with its combining accent is one character and "\r\n"
  // another, giving 2, while the bytes are 1 + 2 + 1 + 1 = 5.
  const Case cases[] = {
      {{kId, "", "Body text", std::nullopt, 0}, "Body text", "Snippet", 9, 9},
      {{kId, "   ", "Body", std::nullopt, 0}, "   ", "Snippet", 4, 4},
      {{kId, "T", "\u00e9", "Work", 0}, "T", "Work", 1, 2},
      {{kId, "T", "e\u0301\r\n", "Work", 0}, "T", "Work", 2, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.snippet.body);
    const Clip clip = c.snippet.asClip(kReference);
    EXPECT_EQ(clip.previewText, c.preview);
    EXPECT_EQ(clip.sourceAppName, c.source);
    EXPECT_EQ(clip.characterCount, c.characters);
    EXPECT_EQ(clip.byteSize, c.bytes);
  }
}

TEST(SnippetAsClip, ContentHashDependsOnlyOnTheId) {
  const Snippet a{kId, "Same", "Same text", std::nullopt, 0};
  Snippet b = a;
  b.id = Uuid::random();
  // The clip's time is moved by 60 and must not show in the hash; below, equal texts under another
  // id must give another hash.
  EXPECT_EQ(a.asClip(kReference).contentHash, a.asClip(kReference + 60).contentHash);
  EXPECT_NE(a.asClip(kReference).contentHash, b.asClip(kReference).contentHash);
  EXPECT_EQ(b.asClip(kReference).contentHash, "snippet:" + b.id.lowercased());
}

TEST(SnippetJson, StoredFormRoundTripsAndLeavesOutAnAbsentFolder) {
  const Snippet withoutFolder{kId, "Title", "Body", std::nullopt, 3};
  const Json encoded = toJson(withoutFolder);
  EXPECT_EQ(encoded, Json::parse(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "title": "Title",
                                     "body": "Body", "sortIndex": 3})"));
  EXPECT_EQ(fromJson<Snippet>(encoded), withoutFolder);

  const Snippet inFolder{kId, "Title", "Body", "Work", 0};
  EXPECT_EQ(toJson(inFolder)["folder"], "Work");
  EXPECT_EQ(fromJson<Snippet>(toJson(inFolder)), inFolder);

  // On reading, a null folder means the same as a missing one. Writing the result drops the key
  // again, so null does not survive a round trip.
  Json nullFolder = encoded;
  nullFolder["folder"] = nullptr;
  EXPECT_EQ(fromJson<Snippet>(nullFolder).folder, std::nullopt);
  EXPECT_FALSE(toJson(fromJson<Snippet>(nullFolder)).contains("folder"));
}

TEST(SnippetJson, MissingOrMistypedRequiredKeysFail) {
  // The folder is set so that the object holds all five keys and each failure below comes from the
  // one key that was changed.
  const Json valid = toJson(Snippet{kId, "Title", "Body", "Work", 1});
  for (const char* key : {"id", "title", "body", "sortIndex"}) {
    SCOPED_TRACE(key);
    Json missing = valid;
    missing.erase(key);
    EXPECT_THROW(fromJson<Snippet>(missing), JsonDecodingError);
    Json mistyped = valid;
    // An array fits none of the four fields, so one wrong value serves for strings and the number
    // alike.
    mistyped[key] = Json::array();
    EXPECT_THROW(fromJson<Snippet>(mistyped), JsonDecodingError);
  }
  Json badId = valid;
  badId["id"] = "not-a-uuid";
  EXPECT_THROW(fromJson<Snippet>(badId), JsonDecodingError);
  Json folderNumber = valid;
  // The folder may be missing or null, but a value of another type is an error and is not treated
  // as absent.
  folderNumber["folder"] = 5;
  EXPECT_THROW(fromJson<Snippet>(folderNumber), JsonDecodingError);
}

TEST(SnippetPlaceholderTest, TokensCasesAndRawValues) {
  EXPECT_EQ(allCases<SnippetPlaceholder>(), (std::vector{SnippetPlaceholder::date, SnippetPlaceholder::time,
                                                         SnippetPlaceholder::clipboard, SnippetPlaceholder::uuid}));
  EXPECT_EQ(token(SnippetPlaceholder::date), "{date}");
  EXPECT_EQ(token(SnippetPlaceholder::clipboard), "{clipboard}");
  EXPECT_EQ(fromRawValue<SnippetPlaceholder>("uuid"), SnippetPlaceholder::uuid);
  // Raw values match exactly: other case, braces, an empty string or a leading space all give
  // nullopt.
  for (const char* other : {"Date", "UUID", "{date}", "", " date"}) {
    EXPECT_EQ(fromRawValue<SnippetPlaceholder>(other), std::nullopt) << other;
  }
  EXPECT_EQ(toJson(SnippetPlaceholder::time), "time");
}

TEST(SnippetExpansionContextTest, WithoutClipboardHasNoClipboardTextAndFreshUuids) {
  const auto context = SnippetExpansionContext::withoutClipboard([] { return kReference; });
  EXPECT_EQ(context.clipboardText(), std::nullopt);
  EXPECT_NE(context.makeUUID(), context.makeUUID());
  EXPECT_EQ(context.currentDate(), kReference);
}

TEST(SnippetExpansionContextTest, FormatsShortDateAndTimeInTheGivenLocaleAndZone) {
  // Formatting uses the date passed in, not the context's clock; Date::now only fills the first
  // parameter. Amsterdam is one hour ahead of UTC in January, so 15:04 UTC reads 16:04.
  const auto german = SnippetExpansionContext::withoutClipboard(Date::now, "de_DE", "Europe/Amsterdam");
  EXPECT_EQ(german.formatDate(kReference), "02.01.24");
  EXPECT_EQ(german.formatTime(kReference), "16:04");

  const auto utc = SnippetExpansionContext::withoutClipboard(Date::now, "de_DE", "UTC");
  EXPECT_EQ(utc.formatTime(kReference), "15:04");
  // Just before midnight in UTC is already the next day in Amsterdam.
  const Date lateEvening = Date::fromSecondsSince1970(1704239940);  // 2024-01-02 23:59 UTC
  EXPECT_EQ(utc.formatDate(lateEvening), "02.01.24");
  // 23:59 UTC is 00:59 on 3 January in Amsterdam, so the zone has to be applied to the date as
  // well as to the time.
  EXPECT_EQ(german.formatDate(lateEvening), "03.01.24");

  const auto american = SnippetExpansionContext::withoutClipboard(Date::now, "en_US", "UTC");
  EXPECT_EQ(american.formatDate(kReference), "1/2/24");
}

TEST(SnippetHashing, EqualSnippetsHashAlikeAndEveryFieldCounts) {
  const Snippet base{kId, "T", "B", "F", 1};
  std::unordered_set<Snippet> set{base};
  EXPECT_TRUE(set.contains(Snippet{kId, "T", "B", "F", 1}));
  for (Snippet changed :
       {Snippet{kId, "T2", "B", "F", 1}, Snippet{kId, "T", "B2", "F", 1}, Snippet{kId, "T", "B", std::nullopt, 1},
        Snippet{kId, "T", "B", "F", 2}, Snippet{Uuid::random(), "T", "B", "F", 1}}) {
    // Only inequality is required: different snippets may share a hash, so unequal hashes could
    // not be demanded.
    EXPECT_NE(changed, base);
  }
}

}  // namespace
}  // namespace pellary
