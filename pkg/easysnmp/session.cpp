/*
 * Wraps net-snmp's single-session API. Connect builds a v2c session to a peer made from the
 * client's target and port. Get parses dotted OID texts into numeric arrays and sends one GET,
 * retrying on time-out with a doubled wait each time. A reply is wrapped in a Response, which
 * frees the PDU. Calls that open, use or close a session run under LockNetSNMP, and a Session
 * closes its handle when it is destroyed or assigned over.
 */
#include "pkg/easysnmp/session.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include <cstdlib>
#include <utility>

#include "pkg/easysnmp/netsnmp_library.h"
#include "pkg/stringutil/sprintf.h"

namespace easysnmp {
namespace {

// "udp:" in front keeps net-snmp from reading a transport or a port out of the host text; an IPv6
// address goes in brackets.
std::string peerName(const SNMPClient& client) {
  const bool ipv6 = client.Target.find(':') != std::string::npos;
  return stringutil::Sprintf(ipv6 ? "udp6:[%s]:%u" : "udp:%s:%u", client.Target.c_str(),
                             static_cast<unsigned>(client.Port));
}

std::string sessionError(void* handle) {
  int sysErrno = 0;
  int snmpErrno = 0;
  char* text = nullptr;
  // The text is allocated by the library, so it is copied into out and then released with free.
  snmp_sess_error(handle, &sysErrno, &snmpErrno, &text);
  std::string out = text != nullptr ? text : "unknown SNMP error";
  std::free(text);
  return out;
}

// Accepts an optional leading dot, then digit runs joined by single dots, each at most 0xffffffff:
// ".1.3.6" gives {1,3,6}. "", "1..2", "1." and "1.a" are errors.
errors::Result<std::vector<oid>> parseOID(const std::string& text) {
  std::vector<oid> out;
  std::size_t i = text.starts_with('.') ? 1 : 0;
  while (i < text.size()) {
    oid part = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      part = part * 10 + static_cast<oid>(text[i] - '0');
      // Checked after every digit, so a long run is refused as soon as it passes 32 bits.
      if (part > 0xffffffffUL) return errors::Errorf("invalid OID %s", text.c_str());
    }
    const bool atEnd = i == text.size();
    // A dot must have more text after it, so a trailing dot is refused.
    const bool dotBeforeMore = !atEnd && text[i] == '.' && i + 1 < text.size();
    if (digits == 0 || !(atEnd || dotBeforeMore)) {
      return errors::Errorf("invalid OID %s", text.c_str());
    }
    if (!atEnd) ++i;
    out.push_back(part);
  }
  if (out.empty() || out.size() > MAX_OID_LEN)
    return errors::Errorf("invalid OID %s", text.c_str());
  return out;
}

}  // namespace

Response::Response(snmp_pdu* pdu) : pdu_(pdu) {}

// Only frees memory, so it needs no library lock.
void Response::Free::operator()(snmp_pdu* pdu) const { snmp_free_pdu(pdu); }

long Response::ErrorStatus() const { return pdu_->errstat; }

std::vector<const variable_list*> Response::Variables() const {
  std::vector<const variable_list*> out;
  for (const variable_list* v = pdu_->variables; v != nullptr; v = v->next_variable)
    out.push_back(v);
  return out;
}

errors::Result<Session> Session::Connect(const SNMPClient& client) {
  auto lock = LockNetSNMP();
  netsnmp_session settings;
  snmp_sess_init(&settings);
  std::string peer = peerName(client);
  // peername points into the local peer string, which stays alive across snmp_sess_open.
  settings.peername = peer.data();
  settings.version = SNMP_VERSION_2c;
  settings.community = reinterpret_cast<u_char*>(const_cast<char*>(client.Community.data()));
  settings.community_len = client.Community.size();
  settings.retries = 0;  // retried here, with the doubled time-out net-snmp does not give
  // net-snmp takes the time-out in microseconds.
  settings.timeout = std::chrono::duration_cast<std::chrono::microseconds>(client.Timeout).count();
  void* handle = snmp_sess_open(&settings);
  if (handle == nullptr) {
    int sysErrno = 0;
    int snmpErrno = 0;
    char* text = nullptr;
    // With no handle, the error is read from the settings that failed to open.
    snmp_error(&settings, &sysErrno, &snmpErrno, &text);
    errors::Error err(text != nullptr ? text : "cannot open SNMP session");
    std::free(text);
    return err;
  }
  return Session(handle, client);
}

// The source's handle becomes null, so its destructor closes nothing.
Session::Session(Session&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), client_(std::move(other.client_)) {}

Session& Session::operator=(Session&& other) noexcept {
  // Without this guard, a self-move would close its own handle and then keep the dead pointer.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    client_ = std::move(other.client_);
  }
  return *this;
}

Session::~Session() { close(); }

void Session::close() {
  // Null after a move or an earlier close, so close runs at most once per handle.
  if (handle_ == nullptr) return;
  auto lock = LockNetSNMP();
  snmp_sess_close(handle_);
  handle_ = nullptr;
}

errors::Result<Response> Session::Get(const std::vector<std::string>& oids) {
  // Checked before any parsing or locking.
  if (oids.size() > client_.MaxOids) {
    return errors::Errorf("oid count (%zu) is greater than MaxOids (%zu)", oids.size(),
                          client_.MaxOids);
  }
  std::vector<std::vector<oid>> names;
  for (const std::string& text : oids) {
    auto name = parseOID(text);
    if (!name) return std::move(name).error();
    names.push_back(std::move(*name));
  }
  auto lock = LockNetSNMP();
  netsnmp_session* settings = snmp_sess_session(handle_);
  // Retries + 1 attempts in all. With Retries 2 and a 1 s Timeout, the waits are 1 s, 2 s and 4 s.
  for (int attempt = 0; attempt <= client_.Retries; ++attempt) {
    // A new request is built each attempt, because the send call takes the old one.
    netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
    for (const auto& name : names) snmp_add_null_var(request, name.data(), name.size());
    const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(client_.Timeout);
    // Shifting left by attempt doubles the wait once per retry.
    settings->timeout = timeout.count() << attempt;
    netsnmp_pdu* response = nullptr;
    // The request is freed by the call, the response is ours.
    const int status = snmp_sess_synch_response(handle_, request, &response);
    if (status == STAT_SUCCESS && response != nullptr) return Response(response);
    if (response != nullptr) snmp_free_pdu(response);
    // Only a time-out leads to another attempt; any other failure returns the session's error text
    // at once.
    if (status != STAT_TIMEOUT) return errors::Error(sessionError(handle_));
  }
  return errors::Errorf("request timeout (after %d retries)", client_.Retries);
}

}  // namespace easysnmp
