// One SNMP v2c connection to an agent over UDP, made with net-snmp's single-session API so that
// the task that made it owns it alone. Closed when the object goes.
#pragma once

#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "shared/easysnmp/snmp_client.h"
#include "shared/errors/result.h"

struct snmp_pdu;
struct variable_list;

namespace position::easysnmp {

// A response PDU: its error status and its variable bindings, in the agent's order.
class Response {
 public:
  explicit Response(snmp_pdu* pdu);
  long ErrorStatus() const;
  // The bindings as net-snmp holds them; valid while the response lives.
  std::vector<const variable_list*> Variables() const;

 private:
  struct Free {
    void operator()(snmp_pdu* pdu) const;
  };
  std::unique_ptr<snmp_pdu, Free> pdu_;
};

class Session {
 public:
  // Resolves the target and opens a connected UDP socket to it.
  static errors::Result<Session> Connect(const SnmpClient& client);

  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  // One GET of all `oids` (dotted decimal, with or without a leading dot). A transport error or a
  // time-out after the retries is an error; an answer is a Response whatever its error status.
  // The first attempt waits `timeout`, each retry twice as long as the one before; an answer to an
  // earlier attempt that comes late still counts. `stop` ends the wait early.
  errors::Result<Response> Get(const std::vector<std::string>& oids, std::stop_token stop = {});

  // What the library's callbacks report for the requests of the current GET.
  struct Outcome {
    std::set<int> requestIds;  // of the current GET's attempts still awaited
    snmp_pdu* response = nullptr;
    std::string failure;
  };

 private:
  Session(void* handle, SnmpClient client)
      : handle_(handle), client_(std::move(client)), outcome_(std::make_unique<Outcome>()) {}
  void Close();

  void* handle_ = nullptr;
  SnmpClient client_;
  // On the heap so the library's callbacks keep a stable address when the Session moves.
  std::unique_ptr<Outcome> outcome_;
};

}  // namespace position::easysnmp
