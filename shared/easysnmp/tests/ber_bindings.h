// Variable bindings written in BER for answers the real agent cannot give (a huge OCTET STRING, a
// wrong type, more bindings than asked for), and putting them into an SNMP v2c response datagram
// in place of the agent's own, for the relay to send on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace position::easysnmp::ber {

// Tag, length (short or long form) and content.
inline std::string Tlv(unsigned char tag, std::string_view content) {
  std::string out(1, static_cast<char>(tag));
  const std::size_t n = content.size();
  if (n < 0x80) {
    out += static_cast<char>(n);
  } else {
    std::string bytes;
    for (std::size_t v = n; v > 0; v >>= 8)
      bytes.insert(bytes.begin(), static_cast<char>(v & 0xff));
    out += static_cast<char>(0x80 | bytes.size());
    out += bytes;
  }
  out += content;
  return out;
}

// An OBJECT IDENTIFIER from dotted decimal with a leading dot (".1.3.6.1...").
inline std::string Oid(std::string_view dotted) {
  std::vector<std::uint32_t> arcs;
  std::uint32_t arc = 0;
  for (std::size_t i = 1; i <= dotted.size(); ++i) {
    if (i == dotted.size() || dotted[i] == '.') {
      arcs.push_back(arc);
      arc = 0;
    } else {
      arc = arc * 10 + static_cast<std::uint32_t>(dotted[i] - '0');
    }
  }
  std::string content(1, static_cast<char>(arcs[0] * 40 + arcs[1]));
  for (std::size_t i = 2; i < arcs.size(); ++i) {
    std::string base128(1, static_cast<char>(arcs[i] & 0x7f));
    for (std::uint32_t v = arcs[i] >> 7; v > 0; v >>= 7) {
      base128.insert(base128.begin(), static_cast<char>(0x80 | (v & 0x7f)));
    }
    content += base128;
  }
  return Tlv(0x06, content);
}

// An unsigned value as the content of an INTEGER-like type (no leading bit that makes it negative).
inline std::string Unsigned(unsigned char tag, std::uint32_t value) {
  std::string content;
  for (std::uint32_t v = value; v > 0; v >>= 8)
    content.insert(content.begin(), static_cast<char>(v & 0xff));
  if (content.empty() || (static_cast<unsigned char>(content[0]) & 0x80) != 0) {
    content.insert(content.begin(), '\0');
  }
  return Tlv(tag, content);
}

inline std::string Integer(std::uint32_t value) { return Unsigned(0x02, value); }
inline std::string Counter32(std::uint32_t value) { return Unsigned(0x41, value); }
inline std::string OctetString(std::string_view text) { return Tlv(0x04, text); }

inline std::string Binding(std::string_view oid, std::string_view value) {
  return Tlv(0x30, Oid(oid) + std::string(value));
}

// Replaces the variable bindings of an SNMP v2c response datagram (a sequence of version,
// community and the response PDU: request-id, error-status, error-index, bindings) with
// `bindings`, each made by Binding(). False when the datagram is not such a response.
inline bool ReplaceBindings(std::string& datagram, std::string_view bindings) {
  std::size_t i = 0;
  // The tag at i and the length after it; leaves i at the start of the content.
  auto enter = [&](std::size_t& length) {
    if (i + 2 > datagram.size()) return false;
    ++i;
    length = static_cast<unsigned char>(datagram[i++]);
    if (length & 0x80) {
      const std::size_t bytes = length & 0x7f;
      length = 0;
      for (std::size_t k = 0; k < bytes && i < datagram.size(); ++k) {
        length = (length << 8) | static_cast<unsigned char>(datagram[i++]);
      }
    }
    return i + length <= datagram.size();
  };
  // A whole element from i on, as it is.
  auto take = [&](std::string& into) {
    const std::size_t start = i;
    std::size_t length = 0;
    if (!enter(length)) return false;
    i += length;
    into.append(datagram, start, i - start);
    return true;
  };
  std::size_t length = 0;
  std::string message;
  if (!enter(length) || !take(message) || !take(message)) return false;  // version, community
  if (i >= datagram.size() || static_cast<unsigned char>(datagram[i]) != 0xa2) return false;
  if (!enter(length)) return false;
  std::string pdu;
  if (!take(pdu) || !take(pdu) || !take(pdu)) return false;  // request-id, error-status and -index
  datagram = Tlv(0x30, message + Tlv(0xa2, pdu + Tlv(0x30, bindings)));
  return true;
}

}  // namespace position::easysnmp::ber
