#include "shared/itclient/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "shared/stringutil/sprintf.h"
#include "shared/stringutil/text_case.h"

namespace position::itclient {
namespace {

// A URL reference cut into its components (fragment dropped), as reference resolution needs them.
struct Parts {
  std::string scheme;  // lower case; empty when the reference has none
  bool hasAuthority = false;
  std::string authority;
  std::string path;
  bool hasQuery = false;
  std::string query;
};

bool IsScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

Parts Split(std::string_view s) {
  Parts p;
  const std::size_t colon = s.find(':');
  const std::size_t delim = s.find_first_of("/?#");
  if (colon != std::string_view::npos && (delim == std::string_view::npos || colon < delim) &&
      IsScheme(s.substr(0, colon))) {
    p.scheme = stringutil::ToLower(s.substr(0, colon));
    s.remove_prefix(colon + 1);
  }
  s = s.substr(0, s.find('#'));
  if (s.starts_with("//")) {
    s.remove_prefix(2);
    const std::size_t end = s.find_first_of("/?");
    p.hasAuthority = true;
    p.authority = s.substr(0, end);
    s = end == std::string_view::npos ? std::string_view() : s.substr(end);
  }
  const std::size_t q = s.find('?');
  p.path = s.substr(0, q);
  if (q != std::string_view::npos) {
    p.hasQuery = true;
    p.query = s.substr(q + 1);
  }
  return p;
}

std::string Join(const Parts& p) {
  std::string out = p.scheme + ":";
  if (p.hasAuthority) out += "//" + p.authority;
  out += p.path;
  if (p.hasQuery) out += "?" + p.query;
  return out;
}

// Removes "." and ".." segments the way reference resolution does.
std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      const std::size_t last = out.rfind('/');
      out.erase(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const std::size_t next = in.find('/', 1);
      out += in.substr(0, next);
      in = next == std::string_view::npos ? std::string_view() : in.substr(next);
    }
  }
  return out;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Bytes outside ASCII go out percent-encoded; everything else as given.
std::string EncodeTarget(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

bool IsHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("-._~%!$&'()*+,;=").find(c) != std::string_view::npos;
}

errors::Error ParseError(std::string_view text, const char* reason) {
  const std::string shown = RedactUrl(text);
  return errors::Error(stringutil::Sprintf("parse \"%s\": %s", shown.c_str(), reason),
                       errors::Kind::kInvalidArgument, shown);
}

}  // namespace

std::string Url::HostPort() const {
  std::string out;
  const bool v6 = host.find(':') != std::string::npos;
  if (v6) out += '[';
  out += host;
  if (v6) out += ']';
  if (!defaultPort) out.append(":").append(std::to_string(port));
  return out;
}

std::string Url::Absolute() const { return scheme + "://" + HostPort() + target; }

errors::Result<Url> ParseUrl(std::string_view text) {
  if (text.empty()) return ParseError(text, "empty URL");
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return ParseError(text, "invalid character in URL");
  }
  const Parts p = Split(text);
  if (p.scheme.empty()) return ParseError(text, "missing protocol scheme");
  if (p.scheme != "http" && p.scheme != "https") {
    return errors::Error(
        stringutil::Sprintf("unsupported protocol scheme \"%s\"", p.scheme.c_str()),
        errors::Kind::kInvalidArgument, RedactUrl(text));
  }
  if (!p.hasAuthority) return ParseError(text, "missing host");

  Url u;
  u.scheme = p.scheme;
  std::string_view authority = p.authority;
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view info = authority.substr(0, at);
    const std::size_t colon = info.find(':');
    u.hasUserInfo = true;
    u.user = PercentDecode(info.substr(0, colon));
    if (colon != std::string_view::npos) u.password = PercentDecode(info.substr(colon + 1));
    authority.remove_prefix(at + 1);
  }

  std::string_view portText;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return ParseError(text, "missing ']' in host");
    u.host = stringutil::ToLower(authority.substr(1, close - 1));
    in6_addr addr{};
    if (::inet_pton(AF_INET6, u.host.c_str(), &addr) != 1) {
      return ParseError(text, "invalid IPv6 address");
    }
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return ParseError(text, "invalid port");
    if (!rest.empty()) portText = rest.substr(1);
  } else {
    const std::size_t colon = authority.rfind(':');
    u.host = stringutil::ToLower(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
    if (!std::all_of(u.host.begin(), u.host.end(), IsHostChar)) {
      return ParseError(text, "invalid character in host name");
    }
  }
  if (u.host.empty()) return ParseError(text, "missing host");

  const std::uint16_t usual = u.scheme == "https" ? 443 : 80;
  u.port = usual;
  if (!portText.empty()) {
    unsigned long port = 0;
    for (char c : portText) {
      if (!std::isdigit(static_cast<unsigned char>(c)) || (port = port * 10 + (c - '0')) > 65535) {
        return ParseError(text, "invalid port");
      }
    }
    if (port == 0) return ParseError(text, "invalid port");
    u.port = static_cast<std::uint16_t>(port);
  }
  u.defaultPort = u.port == usual;
  u.target = EncodeTarget(p.path.empty() ? "/" : p.path);
  if (p.hasQuery) u.target += "?" + EncodeTarget(p.query);
  return u;
}

std::string ResolveReference(std::string_view base, std::string_view reference) {
  const Parts b = Split(base);
  const Parts r = Split(reference);
  Parts t;
  if (!r.scheme.empty()) {
    t = r;
    t.path = RemoveDotSegments(r.path);
    return Join(t);
  }
  t.scheme = b.scheme;
  if (r.hasAuthority) {
    t.hasAuthority = true;
    t.authority = r.authority;
    t.path = RemoveDotSegments(r.path);
    t.hasQuery = r.hasQuery;
    t.query = r.query;
    return Join(t);
  }
  t.hasAuthority = b.hasAuthority;
  t.authority = b.authority;
  if (r.path.empty()) {
    t.path = b.path;
    t.hasQuery = r.hasQuery || b.hasQuery;
    t.query = r.hasQuery ? r.query : b.query;
    return Join(t);
  }
  if (r.path.starts_with('/')) {
    t.path = RemoveDotSegments(r.path);
  } else if (b.hasAuthority && b.path.empty()) {
    t.path = RemoveDotSegments("/" + r.path);
  } else {
    const std::size_t slash = b.path.rfind('/');
    const std::string merged =
        (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r.path;
    t.path = RemoveDotSegments(merged);
  }
  t.hasQuery = r.hasQuery;
  t.query = r.query;
  return Join(t);
}

std::string RedactUrl(std::string_view url) {
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(url);
  const std::size_t authStart = schemeEnd + 3;
  const std::size_t authEnd = url.find_first_of("/?#", authStart);
  const std::string_view authority = url.substr(authStart, authEnd - authStart);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, authStart + colon + 1));
  out += "xxxxx";
  out += url.substr(authStart + at);
  return out;
}

}  // namespace position::itclient
