/*
 * Decides whether a request goes through a proxy. Proxies appends the loopback exceptions,
 * ProxyFor picks the proxy by scheme, NoProxyFor tests each exception entry through EntryCovers,
 * and UsableProxy turns the chosen text into an http URL. Addresses are compared as inet_pton
 * bytes, so differently written forms of one IPv6 address match.
 */
#include "shared/itclient/proxy.h"

#include <arpa/inet.h>

#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>

#include "shared/stringutil/text_case.h"

namespace position::itclient {
namespace {

// An IPv4 or IPv6 address as its bytes (4 or 16 of them).
struct Address {
  std::array<unsigned char, 16> bytes{};
  int length = 0;
};

std::optional<Address> ParseAddress(std::string_view text) {
  if (text.starts_with('[') && text.ends_with(']')) text = text.substr(1, text.size() - 2);
  const std::string s(text);
  Address a;
  if (::inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) {
    a.length = 4;
  } else if (::inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) {
    a.length = 16;
  } else {
    return std::nullopt;
  }
  return a;
}

// Compares the leading `bits` bits byte by byte. For bits = 20 the first two bytes must match
// fully and the third under mask 0xF0. Mixed IPv4/IPv6, a negative prefix or one too large never
// matches.
bool SamePrefix(const Address& a, const Address& b, int bits) {
  if (a.length != b.length || bits < 0 || bits > a.length * 8) return false;
  for (int i = 0; i < a.length && bits > 0; ++i, bits -= 8) {
    const unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
    if ((a.bytes[i] & mask) != (b.bytes[i] & mask)) return false;
  }
  return true;
}

// Takes a trailing ":port" off a name or address entry ("[fd00::1]:8080" keeps "[fd00::1]"); an
// IPv6 address without brackets has no port. False when the port is not a number.
bool SplitPort(std::string_view& entry, std::optional<std::uint16_t>& port) {
  std::size_t colon = std::string_view::npos;
  if (entry.starts_with('[')) {
    const std::size_t close = entry.find(']');
    if (close != std::string_view::npos && close + 1 < entry.size()) colon = close + 1;
  } else if (entry.find(':') == entry.rfind(':')) {
    colon = entry.find(':');
  }
  if (colon == std::string_view::npos) return true;
  if (entry[colon] != ':') return false;
  const std::string_view digits = entry.substr(colon + 1);
  std::uint16_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A port that is empty, not all digits, or above 65535 makes the entry match nothing, rather
  // than any port: "host:70000" covers no host.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return false;
  port = value;
  entry = entry.substr(0, colon);
  return true;
}

bool EntryCovers(std::string_view entry, std::string_view host, std::uint16_t port,
                 const std::optional<Address>& ip) {
  if (entry == "*") return true;
  if (entry.find('/') == std::string_view::npos) {
    std::optional<std::uint16_t> entryPort;
    if (!SplitPort(entry, entryPort)) return false;
    if (entryPort && *entryPort != port) return false;
  }
  // A CIDR entry takes no port. A prefix length that fails to parse stays -1, which SamePrefix
  // rejects.
  if (const std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
    const auto net = ParseAddress(entry.substr(0, slash));
    int bits = -1;
    const std::string_view b = entry.substr(slash + 1);
    std::from_chars(b.data(), b.data() + b.size(), bits);
    return ip && net && SamePrefix(*ip, *net, bits);
  }
  // An address host matches only address entries, compared over its full length, so name entries
  // never cover a literal IP.
  if (ip) {
    const auto other = ParseAddress(entry);
    return other && SamePrefix(*ip, *other, ip->length * 8);
  }
  // Names match the host itself or a subdomain at a dot boundary: "example.com" covers
  // "it.example.com" but not "myexample.com".
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.empty()) return false;
  if (host == entry) return true;
  return host.size() > entry.size() && host.ends_with(entry) &&
         host[host.size() - entry.size() - 1] == '.';
}

}  // namespace

ProxySettings Proxies(std::string httpProxy, std::string httpsProxy, std::string noProxy) {
  ProxySettings p{std::move(httpProxy), std::move(httpsProxy), std::move(noProxy)};
  // The comma is added only after a non-empty user list, so the loopback entries are always
  // present and never follow an empty entry.
  if (!p.noProxy.empty()) p.noProxy += ',';
  p.noProxy += "localhost,127.0.0.0/8,::1";
  return p;
}

const std::string& ProxyFor(const ProxySettings& p, std::string_view scheme) {
  return scheme == "https" ? p.httpsProxy : p.httpProxy;
}

bool NoProxyFor(const ProxySettings& p, std::string_view host, std::uint16_t port) {
  const auto ip = ParseAddress(host);
  std::string_view list = p.noProxy;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view entry = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    // Each entry is trimmed and lowered on its own; empty ones, as in "a,,b", are skipped.
    const std::string lower = stringutil::ToLower(stringutil::TrimSpace(entry));
    if (!lower.empty() && EntryCovers(lower, host, port, ip)) return true;
  }
  return false;
}

errors::Result<Url> UsableProxy(const std::string& proxy) {
  // A proxy given as host:port speaks plain http.
  auto url = ParseUrl(proxy.find("://") == std::string::npos ? "http://" + proxy : proxy);
  if (!url) return std::move(url).error();
  if (url->scheme != "http") return errors::Error("only http proxies are supported");
  return url;
}

}  // namespace position::itclient
