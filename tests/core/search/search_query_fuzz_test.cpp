// Whatever a user types reaches the full-text index only as quoted strings:
// random and hostile queries run through the parser, the expression builder
// and the engine against a real FTS5 table with the store's tokenizer.
#include <gtest/gtest.h>

#include <random>

#include "core/search/search_engine.h"
#include "core/search/search_query_parser.h"
#include "core/store/database/database.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

constexpr double now = 1'720'000'000;

// An unencrypted database with the clip index's definition; the clips
// themselves stay in memory, keyed by row number.
class FullTextTableSource : public SearchCandidateSource {
 public:
  explicit FullTextTableSource(const std::filesystem::path& path) : database_(path, std::nullopt) {
    database_.write([](DatabaseConnection& c) {
      c.execute(
          "CREATE VIRTUAL TABLE clips_fts USING fts5(preview_text, source_app_name, "
          "tokenize='unicode61 remove_diacritics 2')");
    });
  }

  // Keeps table and vector in step: the clip at index i has rowid i + 1, which prefixMatches
  // reverses to find the clip. Removing or reordering clips would break that link.
  void add(const std::string& preview, const std::string& appName) {
    Clip clip;
    clip.uuid = Uuid::random();
    // Each clip is an hour older than the one before: the third gets now - 7200. The vector is
    // therefore newest first, the order recentCandidates hands out.
    clip.createdAt = Date::fromSecondsSince1970(now - static_cast<double>(clips_.size()) * 3600);
    clip.modifiedAt = clip.createdAt;
    clip.previewText = preview;
    clip.sourceAppName = appName;
    clip.contentHash = clip.uuid.text();
    clip.id = static_cast<std::int64_t>(clips_.size()) + 1;
    database_.write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO clips_fts(rowid, preview_text, source_app_name) VALUES (?, ?, ?)",
                {*clip.id, preview, appName});
    });
    clips_.push_back(std::move(clip));
  }

  // The expression is a bound value, so it cannot alter the SQL, but FTS5 still parses it as its
  // own query language; a syntax error in it would surface here. Rows come back best match first.
  std::vector<Clip> prefixMatches(const std::string& expression, std::int64_t limit) override {
    // Counted before the read, so a query that throws is counted too.
    ++fullTextQueries;
    auto rows = database_.read([&](DatabaseConnection& c) {
      return c.fetchAll("SELECT rowid FROM clips_fts WHERE clips_fts MATCH ? ORDER BY rank LIMIT ?",
                        {expression, limit});
    });
    std::vector<Clip> found;
    for (const auto& row : rows) found.push_back(clips_.at(static_cast<std::size_t>(*row.int64(0)) - 1));
    return found;
  }
  std::vector<Clip> recentCandidates(std::int64_t limit) override {
    return {clips_.begin(), clips_.begin() + std::min<std::int64_t>(limit, static_cast<std::int64_t>(clips_.size()))};
  }

  int fullTextQueries = 0;

 private:
  Database database_;
  std::vector<Clip> clips_;
};

// The rows are loaded once for the suite, and the tests only search them. The query counter runs
// on from test to test, so compare it with an earlier reading, not with zero.
class SearchQueryFuzzTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = new testing::TemporaryDirectory();
    source_ = std::make_shared<FullTextTableSource>(directory_->path() / "index.sqlite");
    source_->add("Quarterly report draft", "TextEdit");
    source_->add("meeting plan for Monday", "Mail");
    source_->add("x", "Mail");
    source_->add("NEAR(a b) col:x \"quoted\" star*", "Terminal");
    source_->add("Café crème", "Notes");
  }
  static void TearDownTestSuite() {
    // Released before the directory is deleted, because its database file lives there.
    source_.reset();
    delete directory_;
  }

  // Runs the whole path from parser to ranked results, with a new engine per call so that no
  // engine state carries over between queries.
  static std::vector<std::string> search(const std::string& query) {
    TabrelSearchEngine engine(source_, 200, SearchCalendar{"Europe/Amsterdam", "en_US"},
                              [] { return Date::fromSecondsSince1970(now); });
    std::vector<std::string> previews;
    for (const auto& result : engine.search({query, 200}).results) previews.push_back(*result.clip.previewText);
    return previews;
  }

  static inline testing::TemporaryDirectory* directory_ = nullptr;
  static inline std::shared_ptr<FullTextTableSource> source_;
};

TEST_F(SearchQueryFuzzTest, OperatorsAndColumnFiltersAreSearchedAsText) {
  // Read as FTS5 syntax, each of these would match the row "x" from Mail or
  // fail to parse; quoted, they are words that must all occur.
  for (const char* hostile : {"source_app_name:Mail", "x OR nothing", "NOT report", "NEAR(x report)",
                              "{preview_text}: x", "^x", "x AND", "- x", "report\" OR \"x", "\"\" OR x"}) {
    // A rising counter shows that the text reached the index; an engine that skipped the full-text
    // query would pass the no-throw check as well.
    const int before = source_->fullTextQueries;
    EXPECT_NO_THROW(search(hostile)) << hostile;
    EXPECT_GT(source_->fullTextQueries, before) << hostile;
  }
  // Goes round the engine, so that only the expression's own matches are seen and not clips that
  // recentCandidates could add.
  const auto expressionMatches = [](const std::string& query) {
    const SearchQueryParser parser{SearchCalendar{}, [] { return Date::fromSecondsSince1970(now); }};
    std::vector<std::string> previews;
    for (const auto& clip : source_->prefixMatches(parser.parse(query).ftsQuery(), 10)) {
      previews.push_back(*clip.previewText);
    }
    return previews;
  };
  // Each term is quoted by itself and the tokenizer drops the punctuation: "NEAR(a"* asks for the
  // word near followed by a word starting with a.
  EXPECT_EQ(expressionMatches("NEAR(a col:x star*"), std::vector<std::string>{"NEAR(a b) col:x \"quoted\" star*"});
  EXPECT_TRUE(expressionMatches("source_app_name:Mail").empty());
  // With OR as an operator the row "x" would be returned; as a word it has to occur too, and no
  // row has it.
  EXPECT_TRUE(expressionMatches("x OR nothing").empty());
  EXPECT_EQ(search("cafe CREME"), std::vector<std::string>{"Café crème"});
  EXPECT_EQ(search("\"meeting plan\" mon app:mail"), std::vector<std::string>{"meeting plan for Monday"});
}

TEST_F(SearchQueryFuzzTest, RandomAndHostileQueriesNeverFail) {
  // Joined at random, these pieces mix FTS5 syntax, filter prefixes, dates, unusual spaces and
  // cut-off UTF-8 sequences. The NUL is built with a length because a plain "\0" literal would
  // convert to an empty string.
  const std::vector<std::string> fragments = {
      "\"",
      "\"\"",
      "*",
      "(",
      ")",
      "NEAR",
      "NEAR(",
      "NEAR/2",
      ",",
      ":",
      "col:",
      "preview_text:",
      "source_app_name:",
      "{",
      "}",
      "^",
      "-",
      "+",
      "AND",
      "OR",
      "NOT",
      "'",
      "\\",
      ";",
      "--",
      "/*",
      "%",
      "_",
      ">",
      " ",
      "  ",
      "\t",
      "\n",
      "\r\n",
      std::string(1, '\0'),
      "\x01",
      "\x1b[31m",
      "\x7f",
      "\xC3",
      "\xFF\xFE",
      "\xE2\x80",
      "é",
      "e\u0301",
      "İ",
      "ß",
      "👍🏽",
      "\u200D",
      "\u2028",
      "\u202E",
      "\uFEFF",
      "\u00A0",
      "app:",
      "type:",
      "is:",
      "cat:",
      "after:",
      "before:",
      "today",
      "yesterday",
      "2024-1-5",
      "-2024-01-05",
      "99999999999999999999",
      "report",
      "meeting",
      "x",
      "a",
      "b",
  };
  // The fixed seed repeats the same queries, so a failure can be reproduced with the same standard
  // library. Another one may give other queries, since the results of the distributions are not
  // standardised.
  std::mt19937 random(20240105);
  std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 24);

  std::vector<std::string> queries;
  for (int i = 0; i < 1500; ++i) {
    std::string query;
    for (int n = length(random); n > 0; --n) {
      if (random() % 5 == 0) {
        query += static_cast<char>(byte(random));
      } else {
        query += fragments[pick(random)];
      }
    }
    queries.push_back(std::move(query));
  }
  std::string large;
  while (large.size() < 10 * 1024) large += fragments[pick(random)];
  queries.push_back(large);
  queries.push_back(std::string(10 * 1024, '"'));
  queries.push_back(std::string(10 * 1024, '*'));
  // The quote is not closed, so the 10,240 letters form one phrase.
  queries.push_back("\"" + std::string(10 * 1024, 'a'));
  // The quotes open and close in turn, which gives some 3,400 one-letter terms and phrases
  // alternately.
  std::string words;
  while (words.size() < 10 * 1024) words += "a\" ";
  queries.push_back(words);

  const SearchQueryParser parser{SearchCalendar{"Europe/Amsterdam", "en_US"},
                                 [] { return Date::fromSecondsSince1970(now); }};
  for (const auto& query : queries) {
    const auto parsed = parser.parse(query);
    const std::string expression = parsed.ftsQuery();
    EXPECT_EQ(expression.empty(), !parsed.hasText());
    // A NUL would end the expression early wherever it is read as a C string.
    EXPECT_EQ(expression.find('\0'), std::string::npos);
    if (!expression.empty()) {
      // Tried directly as well, so a bad expression fails here even if the engine were to handle
      // the error itself.
      EXPECT_NO_THROW(source_->prefixMatches(expression, 10)) << ::testing::PrintToString(query);
    }
    EXPECT_NO_THROW(search(query)) << ::testing::PrintToString(query);
  }
}

}  // namespace
}  // namespace pellary
