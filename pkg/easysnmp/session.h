// One SNMP v2c connection to an agent over UDP, made with net-snmp's single-session API so that
// the task that made it owns it alone. Closed when the object goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pkg/easysnmp/snmp_client.h"
#include "pkg/errors/result.h"

struct snmp_pdu;
struct variable_list;

namespace easysnmp {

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
  static errors::Result<Session> Connect(const SNMPClient& client);

  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  // One GET of all `oids` (dotted decimal, with or without a leading dot). A transport error or a
  // time-out after the retries is an error; an answer is a Response whatever its error status.
  // Each retry waits twice as long as the attempt before it.
  errors::Result<Response> Get(const std::vector<std::string>& oids);

 private:
  Session(void* handle, SNMPClient client) : handle_(handle), client_(std::move(client)) {}
  void close();

  void* handle_ = nullptr;
  SNMPClient client_;
};

}  // namespace easysnmp
