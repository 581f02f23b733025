#include "core/clip/privacy_detectors.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "core/foundation/ascii.h"
#include "core/foundation/base64.h"
#include "core/foundation/bip39_words.h"
#include "core/foundation/json.h"
#include "core/foundation/regex.h"
#include "core/foundation/text.h"
#include "core/foundation/url.h"

namespace pellary {
namespace {

constexpr std::size_t npos = std::string_view::npos;

using text::Character;
using text::CharacterWalker;

// Character classes, judged by a character's first code point. ASCII is
// answered without a property lookup: it is nearly every character seen.
bool isLetter(UChar32 c) {
  return c < 0x80 ? isAsciiLetter(c) : u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0;
}
bool isNumeric(UChar32 c) {
  return c < 0x80 ? isAsciiDigit(c) : u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isDecimalDigit(UChar32 c) {
  return c < 0x80 ? isAsciiDigit(c) : u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}
bool isWhiteSpace(UChar32 c) {
  return c < 0x80 ? (c == ' ' || (c >= 0x09 && c <= 0x0D)) : u_isUWhiteSpace(c) != 0;
}
bool inLetterSet(UChar32 c) {
  return c < 0x80 ? isAsciiLetter(c) : (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}
bool isAlphanumeric(UChar32 c) {
  return c < 0x80 ? isAsciiLetter(c) || isAsciiDigit(c)
                  : (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// The value of a one-code-point character with a whole, non-negative
// numeric value (digits of any script, but also "Ⅻ" as 12).
std::optional<std::int64_t> wholeNumberValue(const Character& c) {
  if (!c.singleScalar) return std::nullopt;
  if (c.first < 0x80) return isAsciiDigit(c.first) ? std::optional<std::int64_t>(c.first - '0') : std::nullopt;
  const double value = u_getNumericValue(c.first);
  if (value == U_NO_NUMERIC_VALUE || value < 0 || value > 1e15 || value != std::floor(value)) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

bool isSingle(const Character& c, char ascii) {
  return c.singleScalar && c.first == static_cast<char32_t>(ascii);
}

// A failing engine reads as a match: a text the pattern could not examine
// may hold exactly what it looks for.
bool searchFailClosed(const Regex& regex, std::string_view text) {
  try {
    return regex.search(text);
  } catch (const RegexEngineError&) {
    return true;
  }
}

// Which bytes a run of possible match characters holds, and which of them
// count towards the fewest a match needs. Every byte of a non-ASCII character
// is held and counted when its class says so.
struct RunBytes {
  std::array<bool, 256> held{};
  std::array<bool, 256> counted{};
};

// Searches only the stretches of the text a match can lie in: the maximal
// runs of held bytes with at least `fewest` counted ones, each with the ASCII
// character on either side, so that a \b or a one-character look-around at
// a match's edge sees what it sees in the whole text. For a pattern that
// matches held characters only, the answer is the whole text's, without a
// scan of megabytes of prose by the engine.
// `mayMatch`, when given, spares the engine a stretch it rules out.
bool searchRuns(const Regex& regex, std::string_view text, const RunBytes& bytes, std::size_t fewest,
                bool (*mayMatch)(std::string_view) = nullptr) {
  std::size_t runBegin = npos;
  std::size_t counted = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size()) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (bytes.held[byte]) {
        if (runBegin == npos) {
          runBegin = i;
          counted = 0;
        }
        counted += bytes.counted[byte] ? 1 : 0;
        continue;
      }
    }
    if (runBegin == npos) continue;
    if (counted >= fewest) {
      const std::size_t from = runBegin == 0 ? 0 : runBegin - 1;
      const std::size_t to = std::min(text.size(), i + 1);
      const std::string_view stretch = text.substr(from, to - from);
      if ((!mayMatch || mayMatch(stretch)) && searchFailClosed(regex, stretch)) return true;
    }
    runBegin = npos;
  }
  return false;
}

// Held: the ASCII bytes `holds` accepts and every non-ASCII byte; counted:
// the held bytes `counts` accepts.
template <class Holds, class Counts>
RunBytes runBytes(Holds holds, Counts counts) {
  RunBytes bytes;
  for (std::size_t byte = 0; byte < bytes.held.size(); ++byte) {
    const auto c = static_cast<unsigned char>(byte);
    bytes.held[byte] = c >= 0x80 || holds(static_cast<char32_t>(c));
    bytes.counted[byte] = bytes.held[byte] && counts(c);
  }
  return bytes;
}

// Whether the text holds one of the API-key prefixes as ICU's
// case-insensitive matching sees them: ASCII in either case, and the two
// non-ASCII letters that fold to ASCII ones ("ſ" to s, the Kelvin sign to k).
// Without one the pattern cannot match, and most texts are spared its scan.
bool mayHoldApiKeyPrefix(std::string_view text) {
  static constexpr std::array<std::string_view, 6> prefixes{"sk-", "ghp_", "github_pat_", "xoxb-", "akia", "aiza"};
  // Folded a window at a time, not as a copy of a text of megabytes. Each
  // window keeps the last characters of the one before, one fewer than the
  // longest prefix, so a prefix across two windows is found whole in one.
  constexpr std::size_t kept = 10;
  static_assert(std::all_of(prefixes.begin(), prefixes.end(), [](std::string_view p) { return p.size() <= kept + 1; }));
  constexpr std::size_t window = 64 * 1024;
  std::string folded;
  folded.reserve(std::min(text.size(), window) + kept);
  auto holdsPrefix = [&] {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return folded.find(prefix) != std::string::npos; });
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    char ch = '\x80';
    if (byte < 0x80) {
      ch = asciiLower(static_cast<char>(byte));
    } else if (text.substr(i, 2) == "\xC5\xBF") {
      ch = 's';
      i += 1;
    } else if (text.substr(i, 3) == "\xE2\x84\xAA") {
      ch = 'k';
      i += 2;
    }
    folded += ch;
    if (folded.size() == window + kept) {
      if (holdsPrefix()) return true;
      folded.erase(0, window);
    }
  }
  return holdsPrefix();
}

// The e-mail pattern's character classes as ICU builds them under "(?i)".
struct EmailCharacterSets {
  icu::UnicodeSet mailbox = closedSet(u"[a-z0-9.!#\\$%\\&'*+/=?\\^_`\\{\\|\\}~\\-]");
  icu::UnicodeSet beforeMailbox = closedSet(u"[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\u200c\\u200d.+\\-]");
  icu::UnicodeSet domain = closedSet(u"[a-z0-9.\\-]");
  // The same sets' answers for ASCII, nearly every character of a text:
  // a table, not a set lookup for each of millions of characters.
  std::array<bool, 0x80> asciiMailbox = asciiMembers(mailbox);
  std::array<bool, 0x80> asciiBeforeMailbox = asciiMembers(beforeMailbox);
  std::array<bool, 0x80> asciiDomain = asciiMembers(domain);

  bool inMailbox(UChar32 c) const { return c >= 0 && c < 0x80 ? asciiMailbox[c] : mailbox.contains(c); }
  bool inBeforeMailbox(UChar32 c) const {
    return c >= 0 && c < 0x80 ? asciiBeforeMailbox[c] : beforeMailbox.contains(c);
  }
  bool inDomain(UChar32 c) const { return c >= 0 && c < 0x80 ? asciiDomain[c] : domain.contains(c); }

  static std::array<bool, 0x80> asciiMembers(const icu::UnicodeSet& set) {
    std::array<bool, 0x80> members{};
    for (UChar32 c = 0; c < 0x80; ++c) members[static_cast<std::size_t>(c)] = set.contains(c) != 0;
    return members;
  }

  static icu::UnicodeSet closedSet(const char16_t* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(icu::UnicodeString(pattern), status);
    if (U_FAILURE(status)) throw std::logic_error("invalid character set");
    set.closeOver(USET_CASE_INSENSITIVE);
    set.removeAllStrings();
    set.freeze();
    return set;
  }
};

// The numeric characters of a payment-card candidate, for the Luhn test.
class CardDigits {
 public:
  static constexpr std::size_t maximumLength = 19;

  void add(std::optional<std::int64_t> value) {
    if (count_ < maximumLength) {
      if (value) {
        values_[count_] = *value;
      } else {
        allWhole_ = false;
      }
    }
    ++count_;
  }
  bool empty() const { return count_ == 0; }
  void reset() { *this = CardDigits{}; }

  bool passesLuhn() const {
    if (count_ < 13 || count_ > maximumLength || !allWhole_) return false;
    std::int64_t sum = 0;
    for (std::size_t fromRight = 0; fromRight < count_; ++fromRight) {
      std::int64_t digit = values_[count_ - 1 - fromRight];
      if (fromRight % 2 == 1) {
        digit *= 2;
        if (digit > 9) digit -= 9;
      }
      sum += digit;
    }
    return sum % 10 == 0;
  }

 private:
  std::array<std::int64_t, maximumLength> values_{};
  std::size_t count_ = 0;
  bool allWhole_ = true;
};

// Groups (digits with inner blanks or hyphens) and plain digit runs are
// walked together; the answer does not depend on which fires first.
bool anyCardCandidatePassesLuhn(std::string_view text) {
  CardDigits group;
  CardDigits run;
  CharacterWalker walker(text);
  Character c;
  while (walker.next(c)) {
    if (isDecimalDigit(c.first)) {
      run.add(wholeNumberValue(c));
    } else if (!run.empty()) {
      if (run.passesLuhn()) return true;
      run.reset();
    }
    if (isNumeric(c.first)) {
      group.add(wholeNumberValue(c));
    } else if (!group.empty() && !isSingle(c, ' ') && !isSingle(c, '-')) {
      if (group.passesLuhn()) return true;
      group.reset();
    }
  }
  return run.passesLuhn() || group.passesLuhn();
}

bool isJsonContainer(const Bytes& bytes) {
  std::size_t i = 0;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r')) ++i;
  if (i == bytes.size() || (bytes[i] != '{' && bytes[i] != '[')) return false;
  return Json::accept(bytes.begin(), bytes.end());
}

bool isBase64UrlJson(std::string_view part) {
  std::string standard(part);
  for (char& ch : standard) {
    if (ch == '-') ch = '+';
    if (ch == '_') ch = '/';
  }
  while (standard.size() % 4 != 0) standard.push_back('=');
  const std::optional<Bytes> bytes = base64Decode(standard);
  return bytes && isJsonContainer(*bytes);
}

bool isJsonWebToken(std::string_view token) {
  if (!token.starts_with("eyJ")) return false;
  std::array<std::size_t, 3> dots{};
  std::size_t dotCount = 0;
  CharacterWalker walker(token);
  Character c;
  while (walker.next(c)) {
    if (!isSingle(c, '.')) continue;
    if (dotCount == 2) return false;
    dots[dotCount++] = c.begin;
  }
  if (dotCount != 2) return false;
  return isBase64UrlJson(token.substr(0, dots[0])) && isBase64UrlJson(token.substr(dots[0] + 1, dots[1] - dots[0] - 1));
}

// Countries that issue IBANs, with the length of theirs; sorted by code.
struct IbanCountry {
  std::string_view code;
  std::size_t length;
};
constexpr std::array<IbanCountry, 89> ibanCountries{{
    {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16}, {"BG", 22}, {"BH", 22},
    {"BI", 27}, {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22}, {"CY", 28}, {"CZ", 24}, {"DE", 22}, {"DJ", 27},
    {"DK", 18}, {"DO", 28}, {"EE", 20}, {"EG", 29}, {"ES", 24}, {"FI", 18}, {"FK", 18}, {"FO", 18}, {"FR", 27},
    {"GB", 22}, {"GE", 22}, {"GI", 23}, {"GL", 18}, {"GR", 27}, {"GT", 28}, {"HN", 28}, {"HR", 21}, {"HU", 28},
    {"IE", 22}, {"IL", 23}, {"IQ", 23}, {"IS", 26}, {"IT", 27}, {"JO", 30}, {"KW", 30}, {"KZ", 20}, {"LB", 28},
    {"LC", 32}, {"LI", 21}, {"LT", 20}, {"LU", 20}, {"LV", 21}, {"LY", 25}, {"MC", 27}, {"MD", 24}, {"ME", 22},
    {"MK", 19}, {"MN", 20}, {"MR", 27}, {"MT", 31}, {"MU", 30}, {"NI", 28}, {"NL", 18}, {"NO", 15}, {"OM", 23},
    {"PK", 24}, {"PL", 28}, {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22}, {"RU", 33}, {"SA", 24},
    {"SC", 31}, {"SD", 18}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"SO", 23}, {"ST", 25}, {"SV", 28},
    {"TL", 23}, {"TN", 24}, {"TR", 26}, {"UA", 29}, {"VA", 22}, {"VG", 24}, {"XK", 20}, {"YE", 30},
}};

std::optional<std::size_t> ibanLength(UChar32 first, UChar32 second) {
  if (first < 'A' || first > 'Z' || second < 'A' || second > 'Z') return std::nullopt;
  const char code[2] = {static_cast<char>(first), static_cast<char>(second)};
  for (const IbanCountry& country : ibanCountries) {
    if (country.code == std::string_view(code, 2)) return country.length;
  }
  return std::nullopt;
}

bool isCheckDigit(const Character& c) {
  const auto value = wholeNumberValue(c);
  return value && *value <= 9;
}

bool isIban(std::string_view candidate) {
  std::array<Character, 34> chars;
  std::size_t count = 0;
  CharacterWalker walker(candidate);
  Character c;
  while (walker.next(c)) {
    if (count == chars.size()) return false;
    chars[count++] = c;
  }
  // The checksum alone lets one text in 97 through: the country and its
  // length come first.
  if (count < 2 || !chars[0].singleScalar || !chars[1].singleScalar) return false;
  if (ibanLength(chars[0].first, chars[1].first) != count) return false;
  if (!isCheckDigit(chars[2]) || !isCheckDigit(chars[3])) return false;
  int remainder = 0;
  auto addDigits = [&remainder](std::int64_t value) {
    for (char digit : std::to_string(value)) remainder = (remainder * 10 + (digit - '0')) % 97;
  };
  for (std::size_t k = 0; k < count; ++k) {
    const Character& ch = chars[(k + 4) % count];
    if (const auto value = wholeNumberValue(ch)) {
      addDigits(*value);
    } else if (ch.singleScalar && ch.first < 0x80 && ch.first >= 55) {
      addDigits(ch.first - 55);
    }
  }
  return remainder == 1;
}

std::string uppercasedCandidate(std::string_view text) {
  return isAscii(text) ? asciiUppercased(text) : text::uppercased(text);
}

}  // namespace

// The patterns and tables below are made once and never destroyed: a worker
// may still be classifying a copy while the process ends.
namespace privacy_detectors {

bool containsPrivateKey(std::string_view text) {
  static const Regex& pattern = *new Regex(R"(-----BEGIN (?:[A-Z0-9]+ )?PRIVATE KEY-----)");
  if (text.find("-----BEGIN ") == std::string_view::npos) return false;
  return searchFailClosed(pattern, text);
}

bool isSeedPhrase(std::string_view text) {
  const auto& words = bip39::englishWordSet();
  std::size_t count = 0;
  std::size_t wordBegin = npos;
  // Lower-casing word by word gives what lower-casing the whole text gives,
  // and lets a long text stop at its 25th word.
  auto wordIsKnown = [&](std::size_t end) {
    const std::string_view word = text.substr(wordBegin, end - wordBegin);
    wordBegin = npos;
    return ++count <= 24 && words.contains(isAscii(word) ? asciiLowercased(word) : text::lowercased(word));
  };
  CharacterWalker walker(text);
  Character c;
  while (walker.next(c)) {
    if (isLetter(c.first)) {
      if (wordBegin == npos) wordBegin = c.begin;
    } else if (wordBegin != npos && !wordIsKnown(c.begin)) {
      return false;
    }
  }
  if (wordBegin != npos && !wordIsKnown(text.size())) return false;
  return count == 12 || count == 15 || count == 18 || count == 21 || count == 24;
}

bool containsPaymentCard(std::string_view text) {
  return anyCardCandidatePassesLuhn(text);
}

bool containsApiKey(std::string_view text) {
  static const Regex& pattern = *new Regex(
      std::string(
          R"((?i)(?:\bsk-[a-z0-9_-]{16,}|\bghp_[a-z0-9]{20,}|\bgithub_pat_[a-z0-9_]{20,}|\bxoxb-[a-z0-9-]{16,}|)") +
      R"(\bAKIA[a-z0-9]{16}\b|\bAIza[a-z0-9_-]{20,}))");
  // A key is a run of letters, digits, "_" and "-": the shortest ("sk-" and
  // sixteen more) has nineteen characters.
  static const RunBytes& keyBytes =
      *new RunBytes(runBytes([](char32_t c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '-'; },
                             [](unsigned char) { return true; }));
  return searchRuns(pattern, text, keyBytes, 19, mayHoldApiKeyPrefix);
}

bool containsJsonWebToken(std::string_view text) {
  // Every token must begin with the encoded start of a JSON object.
  if (text.find("eyJ") == std::string_view::npos) return false;
  std::size_t tokenBegin = npos;
  CharacterWalker walker(text);
  Character c;
  while (walker.next(c)) {
    if (!isWhiteSpace(c.first)) {
      if (tokenBegin == npos) tokenBegin = c.begin;
      continue;
    }
    if (tokenBegin != npos && isJsonWebToken(text.substr(tokenBegin, c.begin - tokenBegin))) return true;
    tokenBegin = npos;
  }
  return tokenBegin != npos && isJsonWebToken(text.substr(tokenBegin));
}

namespace {

bool isHighEntropyToken(std::string_view text);

// A piece of a path segment between punctuation that reads as part of a
// name: a number, a hexadecimal run (at most four bits a character, so never
// a random-looking word), a word (at most one capital inside, as in
// "iPhone"; one in another script counts as a word), or a short mix such as
// "v2", "x86" or "mp4".
bool isNamePiece(std::string_view piece) {
  auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto all = [piece](auto test) { return std::all_of(piece.begin(), piece.end(), test); };
  if (!isAscii(piece)) return true;
  if (all([](char c) { return isAsciiDigit(c); })) return true;
  if (all([](char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f'); })) return true;
  if (all([](char c) { return isAsciiDigit(c) || (c >= 'A' && c <= 'F'); })) return true;
  if (all([](char c) { return isAsciiLetter(c); })) {
    int capitalsInside = 0;
    for (std::size_t i = 1; i < piece.size(); ++i) {
      if (isUpper(piece[i]) && isLower(piece[i - 1])) ++capitalsInside;
    }
    return capitalsInside <= 1;
  }
  return piece.size() <= 4;
}

// A path segment that names something (a slug, a file name, a date, a
// version): punctuation splits it into pieces that each read as part of a
// name. A token has no such pieces: its random characters run on for tens.
bool isNameSegment(std::string_view segment) {
  auto inPiece = [](char c) { return isAsciiLetter(c) || isAsciiDigit(c) || static_cast<unsigned char>(c) >= 0x80; };
  std::size_t pieces = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= segment.size(); ++i) {
    if (i < segment.size() && inPiece(segment[i])) continue;
    if (i > begin) {
      if (!isNamePiece(segment.substr(begin, i - begin))) return false;
      ++pieces;
    }
    begin = i + 1;
  }
  return pieces >= 2;
}

// The parts of a link that may carry a secret: the user name and password,
// each segment of its path that is not a name (an incoming-webhook token, a
// reset or invitation token, a signed download's key), and each value of
// its query and fragment (as in "#access_token=…").
std::vector<std::string> secretBearingParts(const url::Components& link) {
  std::vector<std::string> parts;
  auto addDecoded = [&parts](std::string_view part) {
    if (part.empty()) return;
    std::optional<std::string> decoded = url::percentDecode(part);
    parts.push_back(decoded ? std::move(*decoded) : std::string(part));
  };
  std::string_view path = link.path;
  while (!path.empty()) {
    const std::size_t end = path.find('/');
    const std::string_view segment = path.substr(0, end);
    path = end == std::string_view::npos ? std::string_view{} : path.substr(end + 1);
    std::optional<std::string> decoded = url::percentDecode(segment);
    const std::string whole = decoded ? std::move(*decoded) : std::string(segment);
    if (!whole.empty() && !isNameSegment(whole)) parts.push_back(whole);
  }
  if (link.userInfo) {
    const std::size_t colon = link.userInfo->find(':');
    addDecoded(std::string_view(*link.userInfo).substr(0, colon));
    if (colon != std::string::npos) addDecoded(std::string_view(*link.userInfo).substr(colon + 1));
  }
  for (const std::optional<std::string>* fields : {&link.query, &link.fragment}) {
    if (!*fields) continue;
    std::string_view rest = **fields;
    while (!rest.empty()) {
      const std::size_t end = rest.find_first_of("&;");
      std::string_view field = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      const std::size_t equals = field.find('=');
      addDecoded(equals == std::string_view::npos ? field : field.substr(equals + 1));
    }
  }
  return parts;
}

// An http(s) link with a host: judged by the parts that can hold a
// credential, not as one word.
std::optional<url::Components> httpLink(std::string_view text) {
  if (text.size() < 8) return std::nullopt;
  std::optional<url::Components> link = url::parse(text);
  if (!link || !link->scheme || !link->host || link->host->empty()) return std::nullopt;
  if (!asciiEqualsIgnoringCase(*link->scheme, "http") && !asciiEqualsIgnoringCase(*link->scheme, "https")) {
    return std::nullopt;
  }
  return link;
}

}  // namespace

bool isHighEntropy(std::string_view text) {
  if (std::optional<url::Components> link = httpLink(text)) {
    const std::vector<std::string> parts = secretBearingParts(*link);
    return std::any_of(parts.begin(), parts.end(), [](const std::string& part) { return isHighEntropyToken(part); });
  }
  return isHighEntropyToken(text);
}

namespace {

bool isHighEntropyToken(std::string_view text) {
  std::unordered_map<std::string_view, int> counts;
  std::size_t length = 0;
  bool hasLetter = false;
  bool hasDigit = false;
  CharacterWalker walker(text);
  Character c;
  while (walker.next(c)) {
    if (++length > 200 || isWhiteSpace(c.first)) return false;
    const std::string_view character = text.substr(c.begin, c.end - c.begin);
    ++counts[character];
    for (UChar32 cp : text::codePoints(character)) {
      hasLetter = hasLetter || inLetterSet(cp);
      hasDigit = hasDigit || isDecimalDigit(cp);
    }
  }
  if (length < 20 || !hasLetter || !hasDigit) return false;
  const double n = static_cast<double>(length);
  double entropy = 0;
  for (const auto& entry : counts) {
    const double p = entry.second / n;
    entropy -= p * std::log2(p);
  }
  return entropy > 4.0;
}

}  // namespace

bool containsBsn(std::string_view text) {
  std::array<int, 9> digits{};
  std::size_t count = 0;
  auto runFires = [&] {
    if (count != 9) return false;
    int sum = -digits[8];
    for (std::size_t i = 0; i < 8; ++i) sum += static_cast<int>(9 - i) * digits[i];
    return sum % 11 == 0;
  };
  CharacterWalker walker(text);
  Character c;
  while (walker.next(c)) {
    if (isDecimalDigit(c.first)) {
      if (count < digits.size()) digits[count] = c.first < 0x80 ? c.first - '0' : u_charDigitValue(c.first);
      ++count;
    } else if (count > 0) {
      if (runFires()) return true;
      count = 0;
    }
  }
  return runFires();
}

bool containsIban(std::string_view text) {
  // The joined candidate is all letters and numeric characters of the text;
  // past 34 of them it can no longer be one.
  std::string joined;
  std::size_t joinedCount = 0;
  std::size_t pieceBegin = npos;
  std::size_t pieceCount = 0;
  auto pieceIsIban = [&](std::size_t end) {
    const std::string_view piece = text.substr(pieceBegin, end - pieceBegin);
    pieceBegin = npos;
    // Upper-casing never shortens a piece, so a piece of over 34 characters
    // stays too long.
    return pieceCount <= 34 && (pieceCount >= 15 || !isAscii(piece)) && isIban(uppercasedCandidate(piece));
  };
  CharacterWalker walker(text);
  Character c;
  while (walker.next(c)) {
    if (isLetter(c.first) || isNumeric(c.first)) {
      if (++joinedCount <= 34) joined.append(text.substr(c.begin, c.end - c.begin));
    }
    if (isAlphanumeric(c.first)) {
      if (pieceBegin == npos) {
        pieceBegin = c.begin;
        pieceCount = 0;
      }
      ++pieceCount;
    } else if (pieceBegin != npos && pieceIsIban(c.begin)) {
      return true;
    }
  }
  if (pieceBegin != npos && pieceIsIban(text.size())) return true;
  return joinedCount <= 34 && isIban(uppercasedCandidate(joined));
}

bool containsCryptoAddress(std::string_view text) {
  static const Regex& pattern =
      *new Regex(R"((?i)(?:\bbc1[ac-hj-np-z02-9]{11,71}\b|\b0x[0-9a-f]{40}\b|\b[13][a-km-zA-HJ-NP-Z1-9]{25,34}\b))");
  // An address is a run of letters and digits, fourteen at the fewest.
  static const RunBytes& addressBytes = *new RunBytes(
      runBytes([](char32_t c) { return isAsciiLetter(c) || isAsciiDigit(c); }, [](unsigned char) { return true; }));
  return searchRuns(pattern, text, addressBytes, 14);
}

bool containsEmailAddress(std::string_view text) {
  static const Regex& pattern =
      *new Regex(std::string(R"((?i)(?<![\w.+-])[a-z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)") +
                 R"((?:\.[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)+(?![\w.-]))");
  // Every match holds an at sign; most texts have none.
  if (text.find('@') == std::string_view::npos) return false;
  // Searched whole, a long run of mailbox characters before an at sign costs
  // time quadratic in its length (minutes for 64 KiB of "!"). A match is a
  // mailbox run ending at an at sign, with a start its look-behind allows,
  // followed by a domain; the domain does not depend on where the mailbox
  // starts. So each at sign is searched in a window from the last allowed
  // start to the end of the domain run after it, behind a blank that the
  // look-behind accepts as it accepts the real character before that start.
  static const EmailCharacterSets& sets = *new EmailCharacterSets();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::size_t lastAllowedStart = npos;
  bool previousAllowsStart = true;  // the text's start counts as no character
  std::int64_t i = 0;
  while (i < length) {
    const auto position = static_cast<std::size_t>(i);
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    if (sets.inMailbox(c)) {
      if (previousAllowsStart) lastAllowedStart = position;
    } else {
      if (c == '@' && lastAllowedStart != npos) {
        std::int64_t end = i;
        UChar32 d = 0;
        // The domain run, then one more character for the look-ahead.
        while (end < length) {
          U8_NEXT_OR_FFFD(bytes, end, length, d);
          if (!sets.inDomain(d)) break;
        }
        const std::string window =
            " " + std::string(text.substr(lastAllowedStart, static_cast<std::size_t>(end) - lastAllowedStart));
        if (searchFailClosed(pattern, window)) return true;
      }
      lastAllowedStart = npos;
    }
    previousAllowsStart = !sets.inBeforeMailbox(c);
  }
  return false;
}

bool containsPhoneNumber(std::string_view text) {
  static const Regex& pattern =
      *new Regex(R"((?x)(?<!\w)(?:\+[1-9]\d{7,14}|(?:\+31|0031|0)[ -]?[1-9](?:[ -]?\d){7,8})(?!\w))");
  // A number is a run of digits, "+", blanks and hyphens with eight digits
  // at the fewest; a non-ASCII character may be a digit of another script,
  // and each has one leading byte.
  static const RunBytes& numberBytes =
      *new RunBytes(runBytes([](char32_t c) { return isAsciiDigit(c) || c == '+' || c == ' ' || c == '-'; },
                             [](unsigned char byte) { return isAsciiDigit(byte) || byte >= 0xC0; }));
  return searchRuns(pattern, text, numberBytes, 8);
}

}  // namespace privacy_detectors

const std::vector<PrivacyDetector>& privacyDetectors() {
  using namespace privacy_detectors;
  static const std::vector<PrivacyDetector>& detectors = *new std::vector<PrivacyDetector>{
      {PrivacyCategory::privateKey, 1.0, containsPrivateKey},
      {PrivacyCategory::seedPhrase, 0.99, isSeedPhrase},
      {PrivacyCategory::creditCard, 1.0, containsPaymentCard},
      {PrivacyCategory::apiKey, 0.98, containsApiKey},
      {PrivacyCategory::jwt, 0.99, containsJsonWebToken},
      {PrivacyCategory::highEntropy, 0.8, isHighEntropy},
      {PrivacyCategory::bsn, 0.95, containsBsn},
      {PrivacyCategory::iban, 0.99, containsIban},
      {PrivacyCategory::cryptoAddress, 0.96, containsCryptoAddress},
      {PrivacyCategory::email, 0.98, containsEmailAddress},
      {PrivacyCategory::phone, 0.9, containsPhoneNumber},
  };
  return detectors;
}

std::vector<PrivacyMatch> detectPrivacyMatches(std::string_view text) {
  const std::vector<PrivacyDetector>& detectors = privacyDetectors();
  std::vector<bool> fired(detectors.size(), false);
  // Each detector reads the whole text: over a long one they run side by
  // side, which shortens the wait for a big capture to the longest of them.
  constexpr std::size_t sideBySideFrom = 1024 * 1024;
  if (text.size() >= sideBySideFrom) {
    std::vector<std::future<bool>> answers;
    answers.reserve(detectors.size());
    for (const PrivacyDetector& detector : detectors) {
      answers.push_back(std::async(std::launch::async, detector.test, text));
    }
    for (std::size_t i = 0; i < answers.size(); ++i) fired[i] = answers[i].get();
  } else {
    for (std::size_t i = 0; i < detectors.size(); ++i) fired[i] = detectors[i].test(text);
  }
  std::vector<PrivacyMatch> matches;
  for (std::size_t i = 0; i < detectors.size(); ++i) {
    if (fired[i]) matches.push_back(PrivacyMatch{detectors[i].category, std::nullopt, detectors[i].confidence});
  }
  return matches;
}

}  // namespace pellary
