/*
 * Checks a typed server address and brings it into one normal form. Parsing goes from shape to
 * policy: scheme and host must exist, then credentials, query and fragment are refused, and plain
 * http is let through for loopback hosts only. What passes is put together again from its parts,
 * so that equal servers compare equal despite letter case in the host or trailing slashes.
 */
#include "core/sync/cloud/cloud_server_url.h"

#include <optional>

#include "core/foundation/ascii.h"
#include "core/foundation/url.h"

namespace pellary {

namespace {

bool isLoopbackIPv4(std::string_view host) {
  int octets = 0;
  std::size_t start = 0;
  int first = -1;
  while (start <= host.size()) {
    std::size_t end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    std::string_view part = host.substr(start, end - start);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    if (octets == 0) first = value;
    ++octets;
    start = end + 1;
  }
  return octets == 4 && first == 127;
}

bool isLoopback(std::string_view host) {
  return host == "localhost" || host == "[::1]" || isLoopbackIPv4(host);
}

}  // namespace

CloudServerURL CloudServerURL::parse(std::string_view text) {
  std::optional<url::Components> parts = url::parse(text);
  if (!parts || !parts->scheme || !parts->host || parts->host->empty()) {
    throw CloudServerURLError("The sync server address is not a valid http or https address.");
  }
  if (parts->userInfo) {
    throw CloudServerURLError(
        "The sync server address must not hold a user name or password; they are kept in the keyring.");
  }
  if (parts->query || parts->fragment) {
    throw CloudServerURLError("The sync server address must not have a query or a fragment.");
  }
  std::string scheme = asciiLowercased(*parts->scheme);
  // Lowercased before the loopback test, which compares exact text: "LOCALHOST" must match too.
  std::string host = asciiLowercased(*parts->host);
  if (scheme != "https" && scheme != "http") {
    throw CloudServerURLError("The sync server address must start with https://.");
  }
  if (scheme == "http" && !isLoopback(host)) {
    throw CloudServerURLError("The sync server must be reached over https:// unless it runs on this computer.");
  }
  std::string result = scheme + "://" + host;
  if (parts->port) {
    if (parts->port->empty()) throw CloudServerURLError("The sync server address has an empty port.");
    result += ":" + *parts->port;
  }
  std::string path = parts->path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  result += path;
  return CloudServerURL(std::move(result));
}

}  // namespace pellary
