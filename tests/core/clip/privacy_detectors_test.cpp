#include "core/clip/privacy_detectors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/regex.h"

namespace pellary {
namespace {

using namespace privacy_detectors;

struct DetectorCase {
  const char* name;
  bool (*detector)(std::string_view);
  std::string text;
  bool fires;
};

std::string twelveWords(const std::string& separator) {
  std::string out;
  for (int i = 0; i < 11; ++i) out += "abandon" + separator;
  return out + "about";
}

std::string numberedTwelveWords() {
  std::string out;
  for (int i = 1; i <= 12; ++i) out += std::to_string(i) + ". " + (i == 12 ? "about" : "abandon") + "\n";
  return out;
}

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string jwtHeader = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9";
const std::string jwtPayload = "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvIn0";

const std::vector<DetectorCase>& detectorCases() {
  static const std::vector<DetectorCase> cases{
      {"pemGeneric", containsPrivateKey, "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBg\n-----END PRIVATE KEY-----",
       true},
      {"pemAlgorithm", containsPrivateKey, "key:\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbg==", true},
      {"pemEncrypted", containsPrivateKey, "-----BEGIN ENCRYPTED PRIVATE KEY-----", true},
      {"pemLowerCase", containsPrivateKey, "-----begin private key-----", false},
      {"pemPublicKey", containsPrivateKey, "-----BEGIN PUBLIC KEY-----", false},

      {"seedBlanks", isSeedPhrase, twelveWords(" "), true},
      {"seedLineFeeds", isSeedPhrase, twelveWords("\n"), true},
      {"seedNumbered", isSeedPhrase, numberedTwelveWords(), true},
      {"seedCapitals24", isSeedPhrase, repeated("ABANDON ", 23) + "ART", true},
      {"seedExtraWord", isSeedPhrase, twelveWords(" ") + " please", false},
      {"seedElevenWords", isSeedPhrase, repeated("abandon ", 10) + "about", false},
      {"seedThirteenKnownWords", isSeedPhrase, repeated("abandon ", 12) + "about", false},
      {"seedAccentJoinsWord", isSeedPhrase, repeated("abandon ", 11) + "about\xCC\x81", false},

      {"cardPlain", containsPaymentCard, "4111111111111111", true},
      {"cardBlanks", containsPaymentCard, "4111 1111 1111 1111", true},
      {"cardHyphens", containsPaymentCard, "pay with 4111-1111-1111-1111 now", true},
      {"cardLuhnFails", containsPaymentCard, "4111111111111112", false},
      {"cardTwelveDigits", containsPaymentCard, "411111111116", false},
      {"cardTwentyDigits", containsPaymentCard, "41111111111111111111", false},
      {"cardFullWidthDigits", containsPaymentCard, "４１１１１１１１１１１１１１１１", true},
      {"cardDigitWithMark", containsPaymentCard,
       "411111111111111\xCC\x81"
       "1",
       false},

      {"apiSecretKey", containsApiKey, "token sk-abcdefghijklmnop1234", true},
      {"apiGithubClassic", containsApiKey, "ghp_ABCDEFGHIJKLMNOPQRST1234", true},
      {"apiGithubFineGrained", containsApiKey, "github_pat_11ABCDEFG0abcdefghij_klmn", true},
      {"apiSlackBot", containsApiKey, "xoxb-123456789012-abcdefABCDEF", true},
      {"apiAws", containsApiKey, "AKIAIOSFODNN7EXAMPLE", true},
      {"apiAwsTooLong", containsApiKey, "AKIAIOSFODNN7EXAMPLEX", false},
      {"apiGoogle", containsApiKey, "key=AIzaSyA1234567890abcdefghij", true},
      {"apiInsideWord", containsApiKey, "task-abcdefghijklmnopqrst", false},
      {"apiTooShort", containsApiKey, "sk-short", false},
      {"apiLongSFoldsToS", containsApiKey, "\xC5\xBFk-abcdefghijklmnop1234", true},
      {"apiKelvinFoldsToK", containsApiKey, "s\xE2\x84\xAA-abcdefghijklmnop1234", true},

      {"jwtThreeParts", containsJsonWebToken, "Bearer " + jwtHeader + "." + jwtPayload + ".c2lnbmF0dXJl", true},
      {"jwtEmptySignature", containsJsonWebToken, jwtHeader + "." + jwtPayload + ".", true},
      {"jwtArrayPayload", containsJsonWebToken, jwtHeader + ".WzEsMl0.x", true},
      {"jwtFourParts", containsJsonWebToken, jwtHeader + "." + jwtPayload + ".a.b", false},
      {"jwtBadHeader", containsJsonWebToken, "eyJ!!!." + jwtPayload + ".x", false},
      {"jwtScalarPayload", containsJsonWebToken, jwtHeader + ".Imp1c3QgYSBzdHJpbmci.x", false},

      {"entropyDistinct32", isHighEntropy, "aB3dE5gH7jK9mN1pQ2rS4tU6vW8xY0zC", true},
      {"entropyBlank", isHighEntropy, "aB3dE5gH7jK9mN1p Q2rS4tU6vW8xY0zC", false},
      {"entropyTooLong", isHighEntropy, repeated("aB3dE5gH7jK9mN1pQ2rS4tU6vW8xY0zC", 6) + "123456789", false},
      {"entropyLettersOnly", isHighEntropy, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", false},
      {"entropyRepetitive", isHighEntropy, "a1b2a1b2a1b2a1b2a1b2", false},
      {"linkIssueTracker", isHighEntropy, "https://github.com/example/project/issues/1234", false},
      {"linkVideo", isHighEntropy, "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s", false},
      {"linkShopOrder", isHighEntropy,
       "https://www.example-shop.com/gp/your-account/order-details?orderID=113-4827361-9051842", false},
      {"linkVersionedDocs", isHighEntropy, "https://docs.python.org/3.12/library/asyncio-task.html#coroutines", false},
      {"linkKeyInQuery", isHighEntropy, "https://api.example.com/v1/data?api_key=aB3dE5gH7jK9mN1pQ2rS4tU6vW8xY0zC",
       true},
      {"linkEscapedKeyInQuery", isHighEntropy, "https://api.example.com/v1?key=aB3dE5gH7jK9mN1p%2BQ2rS4tU6vW8xY0zC",
       true},
      {"linkTokenInUserInfo", isHighEntropy, "https://deploy:aB3dE5gH7jK9mN1pQ2rS4tU6vW8xY0zC@git.example.com/r.git",
       true},
      {"linkTokenInFragment", isHighEntropy,
       "https://app.example.com/callback#access_token=aB3dE5gH7jK9mN1pQ2rS4tU6vW8xY0zC&token_type=bearer", true},
      {"linkOtherSchemeJudgedWhole", isHighEntropy, "ftp://aB3dE5gH7jK9mN1pQ2rS4tU6vW8xY0zC", true},

      {"bsnRun", containsBsn, "BSN 111222333.", true},
      {"bsnZeros", containsBsn, "000000000", true},
      {"bsnInsideLongerRun", containsBsn, "1112223330", false},
      {"bsnOneDigitChanged", containsBsn, "111222334", false},

      {"ibanOneWord", containsIban, "NL91ABNA0417164300", true},
      {"ibanGroups", containsIban, "NL91 ABNA 0417 1643 00", true},
      {"ibanLowerCase", containsIban, "iban: nl91abna0417164300", true},
      {"ibanBadCheck", containsIban, "NL92ABNA0417164300", false},
      {"ibanGroupsInProse", containsIban, "pay NL91 ABNA 0417 1643 00 soon", false},
      {"ibanGermany", containsIban, "DE89 3704 0044 0532 0130 00", true},
      {"ibanNorwayShortest", containsIban, "NO9386011117947", true},
      {"ibanFranceWithLetter", containsIban, "FR1420041010050500013M02606", true},
      {"ibanCheckPassesNoCountry", containsIban, "XX62ABNA0417164300", false},
      {"ibanCheckPassesWrongLength", containsIban, "NL06ABNA04171643001", false},
      {"ibanCheckPassesWordAndNumbers", containsIban, "word-000010-26109", false},
      {"ibanCheckPassesPythonFunction", containsIban, "def f22(x):\n    return x * 22", false},
      {"ibanCheckPassesLongerFunction", containsIban, "def f186(x):\n    return x * 186", false},

      {"cryptoEthereum", containsCryptoAddress, "0x" + repeated("a1", 20), true},
      {"cryptoEthereumCapitals", containsCryptoAddress, "0X" + repeated("A1", 20), true},
      {"cryptoBitcoin", containsCryptoAddress, "send to 1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", true},
      {"cryptoShortHex", containsCryptoAddress, "0x" + repeated("a1", 19), false},

      {"emailInSentence", containsEmailAddress, "write to jane.doe@example.com today", true},
      {"emailNoDomainDot", containsEmailAddress, "user@localhost", false},
      {"emailAfterWordCharacter", containsEmailAddress, "\xC3\xA9jane@example.com", false},

      {"phoneInternational", containsPhoneNumber, "+31612345678", true},
      {"phoneDutch", containsPhoneNumber, "call 0612345678", true},
      {"phoneDutchHyphen", containsPhoneNumber, "06-12345678", true},
      {"phoneDutchBlank", containsPhoneNumber, "06 12345678", false},
      {"phonePrefixBlanks", containsPhoneNumber, "+31 6 12345678", false},
  };
  return cases;
}

// A token that is a segment of a link's path is judged as it would be as a
// query value; the segments that name a page (slugs, numbers, file names,
// dates, versions, content hashes) are not tokens.
TEST(PrivacyDetectors, ATokenInALinksPathIsFoundAndTheNamesOfPagesAreNot) {
  struct Case {
    const char* name;
    std::string link;
    bool fires;
  };
  const std::string token = "aB3dE5gH7jK9mN1pQ2rS4tU6vW8xY0zC";
  const std::vector<Case> cases = {
      {"incoming webhook", "https://hooks.chat.example/services/T0A1B2C3D/B4E5F6G7H/Xk3mP9qR2sT7vW4yZ8aB1cD6", true},
      {"webhook with a numeric id before the token",
       "https://chat.example.com/api/webhooks/1234567890123456789/" + token + "-Lm_7Qe", true},
      {"password reset", "https://accounts.example.com/reset-password/" + token, true},
      {"invitation", "https://chat.example.com/invite/k8Jd72HsQp3LmZx9Vb4N", true},
      {"signed download", "https://dl.example.com/d/" + token + "/report-2024.pdf", true},
      {"escaped token", "https://example.com/t/aB3dE5gH7jK9mN1p%2BQ2rS4tU6vW8xY0zC", true},
      {"the same token as a query value", "https://example.com/t?token=" + token, true},

      {"long slug with a year", "https://blog.example.com/the-quick-brown-fox-jumps-over-the-lazy-dog-2024", false},
      {"slug with a version", "https://example.com/posts/how-to-configure-the-network-on-debian-12-bookworm", false},
      {"numeric ids", "https://social.example/someone/status/1768234567890123456", false},
      {"question with id and slug", "https://qa.example.com/questions/78123456/why-is-my-loop-slow-in-python-3", false},
      {"screenshot file", "https://files.example.com/u/4711/Screenshot_2024-03-15_at_14.22.33.png", false},
      {"camera file", "https://files.example.com/IMG_20240315_142233.jpg", false},
      {"report file", "https://example.com/docs/report-2024-q1-final-v2.pdf", false},
      {"release archive", "https://downloads.example.org/v1.2.3-rc4-linux-x86_64.tar.gz", false},
      {"hashed asset", "https://cdn.example.com/static/js/app.7f8e9d0c1b2a3f4e.bundle.js", false},
      {"uuid resource", "https://shop.example.com/orders/550e8400-e29b-41d4-a716-446655440000", false},
      {"commit", "https://git.example.com/p/commit/a94a8fe5ccb19ba61c4c0873d391e987982fbbd3", false},
      {"dates", "https://news.example.com/2024/03/15/2024-03-15T14:22:33Z", false},
      {"encyclopedia title", "https://en.wiki.example/wiki/Albert_Einstein_1921_Nobel_Prize_in_Physics", false},
      {"words in another script",
       "https://example.com/artikel/%C3%A9t%C3%A9-fran%C3%A7ais-2024-r%C3%A9sum%C3%A9-gr%C3%A2ce", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isHighEntropy(c.link), c.fires) << c.name << ": " << c.link;
  }
}

TEST(PrivacyDetectors, EachDetectorAnswersItsCases) {
  for (const DetectorCase& c : detectorCases()) {
    EXPECT_EQ(c.detector(c.text), c.fires) << c.name;
  }
}

std::vector<PrivacyCategory> categories(const std::vector<PrivacyMatch>& matches) {
  std::vector<PrivacyCategory> out;
  for (const PrivacyMatch& match : matches) out.push_back(match.category);
  return out;
}

TEST(PrivacyDetectors, WholeTextsYieldExactlyTheirCategories) {
  using C = PrivacyCategory;
  const struct {
    std::string text;
    std::vector<PrivacyCategory> expected;
  } cases[] = {
      {"4111 1111 1111 1111", {C::creditCard}},
      {"4111111111111112", {}},
      {"NL91ABNA0417164300", {C::iban}},
      {"06 12345678", {}},
      {"06-12345678", {C::phone}},
      {numberedTwelveWords(), {C::seedPhrase}},
      {"Lunch at noon? Bring the report.", {}},
      {"mail jane@example.com or +31612345678", {C::email, C::phone}},
  };
  for (const auto& c : cases) EXPECT_EQ(categories(detectPrivacyMatches(c.text)), c.expected) << c.text;
}

TEST(PrivacyDetectors, MatchesCarryTheDetectorConfidenceAndNoRange) {
  const std::vector<PrivacyMatch> matches = detectPrivacyMatches("-----BEGIN RSA PRIVATE KEY----- jane@example.com");
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0], (PrivacyMatch{PrivacyCategory::privateKey, std::nullopt, 1.0}));
  EXPECT_EQ(matches[1], (PrivacyMatch{PrivacyCategory::email, std::nullopt, 0.98}));
}

TEST(PrivacyDetectors, DetectorOrderFollowsTheCategoryOrder) {
  std::vector<PrivacyCategory> order;
  for (const PrivacyDetector& detector : privacyDetectors()) order.push_back(detector.category);
  std::vector<PrivacyCategory> expected = allCases<PrivacyCategory>();
  expected.pop_back();  // password-manager content has no content test
  EXPECT_EQ(order, expected);
}

const Regex& fullEmailPattern() {
  static const Regex pattern(R"((?i)(?<![\w.+-])[a-z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)"
                             R"((?:\.[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)+(?![\w.-]))");
  return pattern;
}

// The address test searches a window around each at sign; it must answer
// what one search of the whole text answers.
TEST(PrivacyDetectors, EmailWindowsAgreeWithTheWholeTextSearch) {
  const std::string texts[] = {
      "jane@example.com",
      "\xC3\xA9jane@example.com",
      "\xC3\xA9!jane@example.com",
      "_jane@example.com",
      "x.jane@example.com",
      "a@b@example.com",
      "jane@@example.com",
      "jane@example",
      "jane@example.com.",
      "jane@example.com-",
      "jane@example.com_",
      "jane@exa_mple.com",
      "{|}~@example.org",
      "$&^@example.org",
      "\xC5\xBF@example.org",
      "a@\xE2\x84\xAA.example.org",
      "one@x two@example.co.uk",
      "@example.com",
      "jane@-example.com",
      "jane@example.c\xCC\x81",
      "mail: jane+tag@example.com!",
      "jane@" + repeated("a", 70) + ".com",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(containsEmailAddress(text), fullEmailPattern().search(text)) << text;
  }
}

// The key's prefix is looked for piece by piece through a long text: found
// wherever it lies, across a piece's end too, folded letters included.
TEST(PrivacyDetectors, AKeyIsFoundAnywhereInALongText) {
  const std::string keys[] = {"github_pat_11ABCDEFG0abcdefghij_klmn", "\xC5\xBFk-abcdefghijklmnop1234"};
  for (const std::string& key : keys) {
    for (std::size_t at : {std::size_t{0}, std::size_t{65'520}, std::size_t{65'530}, std::size_t{65'535},
                           std::size_t{65'536}, std::size_t{131'066}, std::size_t{200'000}}) {
      std::string text(at, ' ');
      text += key;
      text += std::string(70'000, ' ');
      EXPECT_TRUE(containsApiKey(text)) << "at " << at;
    }
  }
  EXPECT_FALSE(containsApiKey(std::string(300'000, ' ') + "github_pa"));
}

// A long run of mailbox characters before an at sign made the whole-text
// search quadratic (minutes for 64 KiB); it must now finish promptly.
TEST(PrivacyDetectors, LongMailboxRunIsSearchedOnce) {
  EXPECT_FALSE(containsEmailAddress(std::string(1 << 20, '!') + "@"));
  EXPECT_TRUE(containsEmailAddress(std::string(1 << 20, '!') + "@example.com"));
}

// A domain of millions of labels followed by a word character holds no
// address, but drives the engine past its backtracking stack; an unexamined
// text must count as holding one.
TEST(PrivacyDetectors, EngineFailureCountsAsMatch) {
  auto domainOfLabels = [](int labels) { return "jane@example" + repeated(".a", labels) + "_"; };
  EXPECT_FALSE(containsEmailAddress(domainOfLabels(10)));

  const std::string huge = domainOfLabels(5'000'000);
  EXPECT_THROW((void)fullEmailPattern().search(huge), RegexEngineError);
  EXPECT_TRUE(containsEmailAddress(huge));
}

}  // namespace
}  // namespace pellary
