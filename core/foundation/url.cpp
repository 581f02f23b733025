/*
 * Checks URL text against the RFC 3986 grammar while splitting it into components, percent-encodes
 * and decodes text, and converts between absolute paths and file URLs. The small predicates build
 * on each other: character classes feed consistsOf, which feeds the checks for host, path, query
 * and fragment that parse runs on each piece it cuts off. Components keep their escapes and letter
 * case as written; pathFromFileUrl decodes the path only after parse has split the URL. Malformed
 * input gives an empty optional, except that fileUrlFromPath throws on a path it cannot turn into
 * a URL.
 */
#include "core/foundation/url.h"

#include <stdexcept>

#include "core/foundation/ascii.h"
#include "core/foundation/text.h"

namespace pellary::url {
namespace {

bool isUnreserved(char c) {
  return isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}
bool isPchar(char c) {
  return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@';
}

// The caller must have checked isAsciiHexDigit first: whatever is neither a digit nor 'A' to 'F'
// is taken as 'a' to 'f', so 'f' gives 15 and another character a meaningless number.
int hexValue(char c) {
  if (isAsciiDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

// True when every character is allowed by `allowed` or starts a well-formed
// percent escape.
template <typename Allowed>
bool consistsOf(std::string_view text, Allowed allowed) {
  // Empty text passes, so callers that need at least one character must check that themselves.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // The length test comes first and keeps both lookaheads in range: in "a%4" the '%' at index
      // 1 leaves two characters, so the text is refused.
      if (text.size() - i < 3 || !isAsciiHexDigit(text[i + 1]) || !isAsciiHexDigit(text[i + 2])) return false;
      i += 2;
    } else if (!allowed(text[i])) {
      return false;
    }
  }
  return true;
}

bool isScheme(std::string_view text) {
  if (text.empty() || !isAsciiLetter(text[0])) return false;
  for (const char c : text) {
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool isDecOctet(std::string_view text) {
  if (text.empty() || text.size() > 3) return false;
  for (const char c : text) {
    if (!isAsciiDigit(c)) return false;
  }
  // "0" is a valid octet, but "01" is not.
  if (text.size() > 1 && text[0] == '0') return false;
  // One to three digits are certain by now, so stoi can neither throw nor overflow.
  return std::stoi(std::string(text)) <= 255;
}

bool isIpv4(std::string_view text) {
  int parts = 0;
  while (true) {
    const std::size_t dot = text.find('.');
    // Without a dot, substr takes all that is left. A trailing dot, as in "1.2.3.", leaves an
    // empty last part, which isDecOctet refuses.
    if (!isDecOctet(text.substr(0, dot))) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts == 4;
}

bool isH16(std::string_view text) {
  if (text.empty() || text.size() > 4) return false;
  for (const char c : text) {
    if (!isAsciiHexDigit(c)) return false;
  }
  return true;
}

// Groups separated by ':', the last of which may be an IPv4 address worth two.
bool countIpv6Groups(std::string_view text, bool mayEndInIpv4, int& groups) {
  groups = 0;
  // Either side of "::" may be empty and then counts as zero groups; an address without "::" still
  // fails on empty text, because isIpv6 wants eight.
  if (text.empty()) return true;
  while (true) {
    const std::size_t colon = text.find(':');
    const std::string_view group = text.substr(0, colon);
    // Only the piece after the last ':' can be an IPv4 address, and the part before "::" never
    // may, since the address goes on after it.
    if (colon == std::string_view::npos && mayEndInIpv4 && group.find('.') != std::string_view::npos) {
      if (!isIpv4(group)) return false;
      groups += 2;
      return true;
    }
    if (!isH16(group)) return false;
    ++groups;
    if (colon == std::string_view::npos) return true;
    text.remove_prefix(colon + 1);
  }
}

bool isIpv6(std::string_view text) {
  const std::size_t gap = text.find("::");
  int groups = 0;
  if (gap == std::string_view::npos) return countIpv6Groups(text, true, groups) && groups == 8;
  int before = 0;
  int after = 0;
  if (!countIpv6Groups(text.substr(0, gap), false, before)) return false;
  if (!countIpv6Groups(text.substr(gap + 2), true, after)) return false;
  return before + after <= 7;
}

bool isIpvFuture(std::string_view text) {
  if (text.size() < 4 || (text[0] != 'v' && text[0] != 'V')) return false;
  const std::size_t dot = text.find('.');
  // A dot at index 1 means there are no version digits after the 'v'. The shortest text accepted
  // has the shape "v1.a".
  if (dot == std::string_view::npos || dot == 1) return false;
  for (std::size_t i = 1; i < dot; ++i) {
    if (!isAsciiHexDigit(text[i])) return false;
  }
  const std::string_view rest = text.substr(dot + 1);
  if (rest.empty()) return false;
  for (const char c : rest) {
    if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
  }
  return true;
}

bool isHost(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    if (host.size() < 2 || host.back() != ']') return false;
    const std::string_view literal = host.substr(1, host.size() - 2);
    return isIpv6(literal) || isIpvFuture(literal);
  }
  return consistsOf(host, [](char c) { return isUnreserved(c) || isSubDelim(c); });
}

// Fills components as it goes, even when a later check fails, so the caller must discard them on
// false. A second '@' ends up in the host or port and is refused there.
bool parseAuthority(std::string_view authority, Components& components) {
  const std::size_t at = authority.find('@');
  if (at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    if (!consistsOf(userInfo, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; })) return false;
    components.userInfo = std::string(userInfo);
    authority.remove_prefix(at + 1);
  }
  // The port follows the last ':' that is not inside an IP literal.
  const std::size_t literalEnd = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  std::string_view host = authority;
  // In "[::1]:80" the last ':' is at 5, past the ']' at 4, so the port is "80". In "[::1]" it lies
  // inside the brackets and there is no port.
  if (colon != std::string_view::npos && (literalEnd == std::string_view::npos || colon > literalEnd)) {
    const std::string_view port = authority.substr(colon + 1);
    for (const char c : port) {
      if (!isAsciiDigit(c)) return false;
    }
    // Kept as text; "host:" gives a port that is present but empty, unlike "host".
    components.port = std::string(port);
    host = authority.substr(0, colon);
  }
  if (!isHost(host)) return false;
  components.host = std::string(host);
  return true;
}

bool isPath(std::string_view path) {
  return consistsOf(path, [](char c) { return isPchar(c) || c == '/'; });
}

bool isQueryOrFragment(std::string_view text) {
  return consistsOf(text, [](char c) { return isPchar(c) || c == '/' || c == '?'; });
}

bool isAllowed(char c, AllowedSet allowed) {
  switch (allowed) {
    case AllowedSet::unreserved:
      return isUnreserved(c);
    case AllowedSet::queryAllowed:
      return isPchar(c) || c == '/' || c == '?';
    case AllowedSet::pathAllowed:
      return isPchar(c) || c == '/';
  }
  return false;
}

}  // namespace

std::optional<Components> parse(std::string_view text) {
  Components components;
  std::string_view rest = text;

  // The fragment goes first because it may itself hold '?', ':' and '/': "a#b?c" has the fragment
  // "b?c" and no query.
  const std::size_t fragmentStart = rest.find('#');
  if (fragmentStart != std::string_view::npos) {
    const std::string_view fragment = rest.substr(fragmentStart + 1);
    if (!isQueryOrFragment(fragment)) return std::nullopt;
    components.fragment = std::string(fragment);
    rest = rest.substr(0, fragmentStart);
  }
  const std::size_t queryStart = rest.find('?');
  if (queryStart != std::string_view::npos) {
    const std::string_view query = rest.substr(queryStart + 1);
    if (!isQueryOrFragment(query)) return std::nullopt;
    components.query = std::string(query);
    rest = rest.substr(0, queryStart);
  }

  // A scheme ends at the first ':' if that comes before any '/'.
  const std::size_t colon = rest.find(':');
  // When there is no '/', find returns npos, the largest value, so the comparison still holds.
  // "a/b:c" has no scheme, while "1a:b" fails as a bad one.
  if (colon != std::string_view::npos && colon < rest.find('/')) {
    const std::string_view scheme = rest.substr(0, colon);
    // Without a scheme, the first path segment may not hold a ':'.
    if (!isScheme(scheme)) return std::nullopt;
    components.scheme = std::string(scheme);
    rest.remove_prefix(colon + 1);
  }

  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t pathStart = rest.find('/');
    if (!parseAuthority(rest.substr(0, pathStart), components)) return std::nullopt;
    // Cutting at the '/' keeps it in the path, so a path after an authority is either empty or
    // absolute.
    rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  }
  if (!isPath(rest)) return std::nullopt;
  components.path = std::string(rest);
  return components;
}

// '%' is in none of the sets and becomes "%25", so text that is already encoded gets encoded
// twice.
std::string percentEncode(std::string_view text, AllowedSet allowed) {
  static constexpr char hexDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    if (isAllowed(c, allowed)) {
      encoded += c;
    } else {
      // char may be signed; without the cast a byte from 0x80 up would give a negative index into
      // hexDigits.
      const auto byte = static_cast<unsigned char>(c);
      encoded += '%';
      encoded += hexDigits[byte >> 4];
      encoded += hexDigits[byte & 0x0F];
    }
  }
  return encoded;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (text.size() - i < 3 || !isAsciiHexDigit(text[i + 1]) || !isAsciiHexDigit(text[i + 2])) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, a '/'. A '+' is left as it is, not turned into a space.
    decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
    i += 2;
  }
  // Checked on the whole result, since one character can span several escapes, as "%C3%9F" does
  // for "ß".
  if (!text::isValidUtf8(decoded)) return std::nullopt;
  return decoded;
}

std::string fileUrlFromPath(std::string_view absolutePath) {
  if (absolutePath.empty() || absolutePath.front() != '/') {
    throw std::invalid_argument("a file URL needs an absolute path");
  }
  if (absolutePath.find('\0') != std::string_view::npos) {
    throw std::invalid_argument("a file path cannot contain a NUL byte");
  }
  std::string url = "file://";
  for (const char c : absolutePath) {
    if (c == '/') {
      url += c;
    } else {
      url += percentEncode(std::string_view(&c, 1), AllowedSet::unreserved);
    }
  }
  return url;
}

std::optional<std::string> pathFromFileUrl(std::string_view fileUrl) {
  const std::optional<Components> components = parse(fileUrl);
  if (!components || !components->scheme || asciiLowercased(*components->scheme) != "file") return std::nullopt;
  if (components->userInfo || components->port) return std::nullopt;
  if (components->host && !components->host->empty() && asciiLowercased(*components->host) != "localhost") {
    return std::nullopt;
  }
  if (components->path.empty() || components->path.front() != '/') return std::nullopt;
  std::optional<std::string> path = percentDecode(components->path);
  // "%00" would cut the path short at the first system call.
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace pellary::url
