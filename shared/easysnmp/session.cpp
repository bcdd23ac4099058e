/*
 * Wraps one net-snmp single-session handle for SNMPv2c GETs to one target. Connect opens the
 * handle under the library lock. Get parses the OID texts and sends attempts on a doubling
 * schedule. It drives the library's select, read and time-out cycle itself until an answer, a
 * failure, the shared deadline or a stop. Replies reach the session's Outcome through OnResponse,
 * whose request IDs tell current attempts from stale ones.
 */
#include "shared/easysnmp/session.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>
// clang-format on

#include <cstdlib>
#include <utility>

#include "shared/easysnmp/netsnmp_library.h"
#include "shared/stringutil/sprintf.h"

namespace position::easysnmp {
namespace {

// "udp:" in front keeps net-snmp from reading a transport or a port out of the host text; an IPv6
// address goes in brackets.
std::string PeerName(const SnmpClient& client) {
  // A target containing ':' is put in brackets under udp6, and any other target goes under udp.
  // The port follows after a colon.
  const bool ipv6 = client.target.find(':') != std::string::npos;
  return stringutil::Sprintf(ipv6 ? "udp6:[%s]:%u" : "udp:%s:%u", client.target.c_str(),
                             static_cast<unsigned>(client.port));
}

std::string SessionError(void* handle) {
  int sysErrno = 0;
  int snmpErrno = 0;
  char* text = nullptr;
  // The library allocates the text, so it is freed once copied.
  snmp_sess_error(handle, &sysErrno, &snmpErrno, &text);
  std::string out = text != nullptr ? text : "unknown SNMP error";
  std::free(text);
  return out;
}

errors::Result<std::vector<oid>> ParseOid(const std::string& text) {
  std::vector<oid> out;
  // One leading dot is allowed. After that the text must be numbers joined by single dots, each at
  // most 0xffffffff. So .1.3.6.1 gives {1,3,6,1}, while 1..3, 1.3. and 1.x are rejected.
  std::size_t i = text.starts_with('.') ? 1 : 0;
  while (i < text.size()) {
    oid part = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      part = part * 10 + static_cast<oid>(text[i] - '0');
      if (part > 0xffffffffUL) return errors::Errorf("invalid OID %s", text.c_str());
    }
    const bool atEnd = i == text.size();
    const bool dotBeforeMore = !atEnd && text[i] == '.' && i + 1 < text.size();
    if (digits == 0 || !(atEnd || dotBeforeMore)) {
      return errors::Errorf("invalid OID %s", text.c_str());
    }
    if (!atEnd) ++i;
    out.push_back(part);
  }
  // Empty text, and names with more than MAX_OID_LEN parts, are rejected as well.
  if (out.empty() || out.size() > MAX_OID_LEN)
    return errors::Errorf("invalid OID %s", text.c_str());
  return out;
}

}  // namespace

Response::Response(snmp_pdu* pdu) : pdu_(pdu) {}

void Response::Free::operator()(snmp_pdu* pdu) const {
  auto lock = LockNetSnmp();
  snmp_free_pdu(pdu);
}

long Response::ErrorStatus() const { return pdu_->errstat; }

std::vector<const variable_list*> Response::Variables() const {
  std::vector<const variable_list*> out;
  for (const variable_list* v = pdu_->variables; v != nullptr; v = v->next_variable)
    out.push_back(v);
  return out;
}

errors::Result<Session> Session::Connect(const SnmpClient& client) {
  auto lock = LockNetSnmp();
  netsnmp_session settings;
  snmp_sess_init(&settings);
  std::string peer = PeerName(client);
  // peername points into the local string, so peer must outlive snmp_sess_open below.
  settings.peername = peer.data();
  settings.version = SNMP_VERSION_2c;
  settings.community = reinterpret_cast<u_char*>(const_cast<char*>(client.community.data()));
  settings.community_len = client.community.size();
  settings.retries = 0;  // retried here, with the doubled time-out net-snmp does not give
  settings.timeout = std::chrono::duration_cast<std::chrono::microseconds>(client.timeout).count();
  void* handle = snmp_sess_open(&settings);
  if (handle == nullptr) {
    int sysErrno = 0;
    int snmpErrno = 0;
    char* text = nullptr;
    snmp_error(&settings, &sysErrno, &snmpErrno, &text);
    errors::Error err(text != nullptr ? text : "cannot open SNMP session");
    std::free(text);
    return err;
  }
  return Session(handle, client);
}

Session::Session(Session&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      client_(std::move(other.client_)),
      outcome_(std::move(other.outcome_)) {}

// The held handle is closed before the other's is taken over, so it is not leaked.
Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    client_ = std::move(other.client_);
    outcome_ = std::move(other.outcome_);
  }
  return *this;
}

Session::~Session() { Close(); }

void Session::Close() {
  if (handle_ == nullptr) return;
  auto lock = LockNetSnmp();
  snmp_sess_close(handle_);
  handle_ = nullptr;
}

namespace {

// Called by the library for every request of this session, also for attempts of an earlier GET
// that were still out when it ended: those are ignored.
int OnResponse(int operation, netsnmp_session* /*session*/, int requestId, netsnmp_pdu* pdu,
               void* magic) {
  auto* outcome = static_cast<Session::Outcome*>(magic);
  // An ID that is not in the set belongs to an earlier Get or to an attempt already settled, and
  // returning early ignores it.
  if (outcome->requestIds.erase(requestId) == 0) return 1;
  switch (operation) {
    case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
      // Only the first answer is kept, cloned so that it outlives the callback. Clearing the IDs
      // makes the answers to the other attempts of this GET be ignored.
      if (outcome->response == nullptr) outcome->response = snmp_clone_pdu(pdu);
      outcome->requestIds.clear();
      break;
    // A timed-out attempt only drops its ID. Later attempts may still answer, and Get notices once
    // no ID is left.
    case NETSNMP_CALLBACK_OP_TIMED_OUT:
      break;
    default:
      if (outcome->failure.empty()) outcome->failure = "SNMP request failed";
      break;
  }
  return 1;
}

}  // namespace

errors::Result<Response> Session::Get(const std::vector<std::string>& oids, std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  // Checked before any parsing or locking: 5 OIDs with maxOids 4 fail at once.
  if (oids.size() > client_.maxOids) {
    return errors::Errorf("oid count (%zu) is greater than MaxOids (%zu)", oids.size(),
                          client_.maxOids);
  }
  std::vector<std::vector<oid>> names;
  for (const std::string& text : oids) {
    auto name = ParseOid(text);
    if (!name) return std::move(name).error();
    names.push_back(std::move(*name));
  }
  auto lock = LockNetSnmp();
  Outcome& outcome = *outcome_;
  // Reset in place, because the address handed to the library with each send is that of this
  // Outcome.
  outcome = Outcome{};

  // Attempt k goes out at timeout * (2^k - 1) and waits timeout * 2^k, so all attempts end together
  // at timeout * (2^(retries+1) - 1); each stays open until then.
  const auto start = Clock::now();
  const int attempts = client_.retries + 1;
  // With a 1 s timeout and 2 retries, attempts go out at 0, 1 and 3 s and all end at 7 s.
  const auto end = start + client_.timeout * ((1 << attempts) - 1);
  netsnmp_session* settings = snmp_sess_session(handle_);
  int sent = 0;
  auto nextSendAt = start;
  while (outcome.response == nullptr && outcome.failure.empty()) {
    const auto now = Clock::now();
    if (sent < attempts && now >= nextSendAt) {
      netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
      for (const auto& name : names) snmp_add_null_var(request, name.data(), name.size());
      // Each attempt's library time-out is the time left to the shared end, which gives 7, 6 and 4
      // s in the example above.
      settings->timeout = std::chrono::duration_cast<std::chrono::microseconds>(end - now).count();
      // Both the PDU's ID and the ID the send returns are recorded, so OnResponse accepts the
      // attempt under either.
      outcome.requestIds.insert(request->reqid);
      const int requestId = snmp_sess_async_send(handle_, request, OnResponse, &outcome);
      if (requestId == 0) {
        // On a failed send the request is freed here and the pending IDs are dropped, so any late
        // callbacks for earlier attempts are ignored.
        snmp_free_pdu(request);
        outcome.requestIds.clear();
        return errors::Error(SessionError(handle_));
      }
      outcome.requestIds.insert(requestId);
      ++sent;
      nextSendAt = start + client_.timeout * ((1 << sent) - 1);
      continue;
    }
    if (outcome.requestIds.empty() && sent == attempts) break;  // every attempt timed out
    if (now >= end + std::chrono::milliseconds(50)) break;      // the library missed a time-out
    if (stop.stop_requested()) {
      outcome.requestIds.clear();
      return errors::Error("SNMP request stopped");
    }

    // Wait for the socket, the library's next time-out, the next attempt or a look at `stop`.
    auto wait =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::milliseconds(50));
    if (sent < attempts) {
      wait =
          std::min(wait, std::chrono::duration_cast<std::chrono::microseconds>(nextSendAt - now));
    }
    int fds = 0;
    // Entering with block set makes the library report its next time-out whenever a request is
    // pending; entered with 0 and a zero wait, it would keep the zero and this loop would spin.
    int block = 1;
    timeval libraryWait{};
    netsnmp_large_fd_set readable;
    netsnmp_large_fd_set_init(&readable, FD_SETSIZE);
    snmp_sess_select_info2(handle_, &fds, &readable, &libraryWait, &block);
    // A cleared block means a request is pending and libraryWait holds its next time-out, which
    // then caps the wait.
    if (!block) {
      wait = std::min(wait, std::chrono::seconds(libraryWait.tv_sec) +
                                std::chrono::microseconds(libraryWait.tv_usec));
    }
    // A send time already passed makes the wait negative, so it is clamped to zero and select only
    // polls.
    wait = std::max(wait, std::chrono::microseconds(0));
    timeval tv{static_cast<time_t>(wait.count() / 1000000),
               static_cast<suseconds_t>(wait.count() % 1000000)};
    const int ready = netsnmp_large_fd_set_select(fds, &readable, nullptr, nullptr, &tv);
    if (ready > 0) snmp_sess_read2(handle_, &readable);
    netsnmp_large_fd_set_cleanup(&readable);
    // Runs on every pass so the library expires attempts past their time-out, which reaches
    // OnResponse as TIMED_OUT.
    snmp_sess_timeout(handle_);
  }
  outcome.requestIds.clear();
  // Ownership of the PDU moves to Response, and the exchange leaves outcome empty for the next
  // Get.
  if (outcome.response != nullptr) return Response(std::exchange(outcome.response, nullptr));
  if (!outcome.failure.empty()) return errors::Error(outcome.failure);
  return errors::Errorf("request timeout (after %d retries)", client_.retries);
}

}  // namespace position::easysnmp
