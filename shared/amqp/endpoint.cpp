/*
 * Parses broker URLs into their parts and writes them back out. ParseUrl splits the text and
 * percent-decodes the user information, Url::Text re-encodes it through EncodeUserInfo, and
 * ClientEndpoint chains the two to set the scheme and port. IsTls and RedactUrl work on the raw
 * text without parsing it, so they also answer for text that ParseUrl rejects.
 */
#include "shared/amqp/endpoint.h"

#include <algorithm>
#include <cctype>

#include "shared/stringutil/text_case.h"

namespace position::amqp {
namespace {

// A scheme must start with a letter and continue with letters, digits, '+', '-' or '.', so
// "amqp+ssl" passes while "1amqp" and an empty scheme do not.
bool IsSchemeText(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

errors::Result<std::string> PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // A '%' needs two more characters. In "%41" (size 3) at i=0, 2 < 3 holds; a trailing "%4" or a
    // non-hex digit fails the whole decode.
    const bool complete = i + 2 < s.size();
    const int hi = complete ? HexDigit(s[i + 1]) : -1;
    const int lo = complete ? HexDigit(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      return errors::Error("invalid URL escape");  // the text may be part of a password
    }
    out += static_cast<char>(hi * 16 + lo);
    // Skips the two hex digits just consumed; the loop's own increment passes the '%'.
    i += 2;
  }
  return out;
}

}  // namespace

std::string EncodeUserInfo(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || std::string_view("-._~$&+,;=").find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      // Writes the high and low nibble in upper-case hex, so '@' (0x40) becomes "%40".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Url::Text() const {
  std::string out = scheme;
  out += "://";
  if (hasUser) {
    out += EncodeUserInfo(user);
    if (hasPassword) {
      out += ':';
      out += EncodeUserInfo(password);
    }
    out += '@';
  }
  out += host;
  if (!port.empty()) {
    out += ':';
    out += port;
  }
  out += rest;
  return out;
}

errors::Result<Url> ParseUrl(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f) return errors::Error("invalid character in URL");
  }
  const auto sep = text.find("://");
  if (sep == std::string_view::npos || !IsSchemeText(text.substr(0, sep))) {
    return errors::Error("missing protocol scheme");
  }
  Url url;
  url.scheme = std::string(text.substr(0, sep));
  std::string_view rest = text.substr(sep + 3);
  // The authority ends at the first '/', '?' or '#', or at the end of the text.
  const auto authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authorityEnd);
  url.rest = std::string(rest.substr(authorityEnd));

  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    url.hasUser = true;
    std::string_view user = userinfo;
    // The split is at the first ':', so a password may contain ':' but a user name cannot.
    if (const auto colon = userinfo.find(':'); colon != std::string_view::npos) {
      user = userinfo.substr(0, colon);
      auto password = PercentDecode(userinfo.substr(colon + 1));
      if (!password) return std::move(password).error();
      url.password = *password;
      url.hasPassword = true;
    }
    auto decodedUser = PercentDecode(user);
    if (!decodedUser) return std::move(decodedUser).error();
    url.user = *decodedUser;
  }

  std::string_view port;
  // A bracketed IPv6 literal keeps its brackets in host. Only a ':' directly after ']' may start a
  // port, as in "[::1]:5672".
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return errors::Error("missing ']' in host");
    url.host = std::string(authority.substr(0, close + 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return errors::Error("invalid port after host");
      port = after.substr(1);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    url.host = std::string(authority.substr(0, colon));
    port = authority.substr(colon + 1);
  } else {
    url.host = std::string(authority);
  }
  // An empty port, as in "h:", passes this check and is stored empty, so ClientEndpoint then fills
  // in the default.
  if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return errors::Error("invalid port \":" + std::string(port) + "\" after host");
  }
  if (url.host.empty()) return errors::Error("missing host");
  url.port = std::string(port);
  return url;
}

std::string ClientEndpoint(std::string_view text) {
  auto url = ParseUrl(text);
  if (!url) return std::string(text);
  // The lower-cased copy is only used for comparison. A scheme written "AMQP" stays as written in
  // the result but still gets port 5672.
  const std::string scheme = stringutil::ToLower(url->scheme);
  if (scheme == "amqp+ssl") url->scheme = "amqps";
  if (url->port.empty()) {
    if (scheme == "amqp") url->port = "5672";
    if (scheme == "amqps" || scheme == "amqp+ssl") url->port = "5671";
  }
  return url->Text();
}

bool IsTls(std::string_view text) {
  const auto sep = text.find("://");
  // Only the text before "://" is examined; nothing else is validated.
  if (sep == std::string_view::npos) return false;
  const std::string scheme = stringutil::ToLower(text.substr(0, sep));
  return scheme == "amqps" || scheme == "amqp+ssl";
}

std::string RedactUrl(std::string_view text) {
  const auto sep = text.find("://");
  const std::size_t start = sep == std::string_view::npos ? 0 : sep + 3;
  // Like ParseUrl, the authority ends at the first '/', '?' or '#' after the scheme separator.
  // Text without "://" is searched from its start.
  const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
  const auto at = text.substr(0, end).rfind('@');
  // An '@' found before start lies in the scheme part and is not treated as user information.
  if (at == std::string_view::npos || at < start) return std::string(text);
  const auto colon = text.substr(0, at).find(':', start);
  if (colon == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, colon + 1)) + "xxxxx" + std::string(text.substr(at));
}

}  // namespace position::amqp
