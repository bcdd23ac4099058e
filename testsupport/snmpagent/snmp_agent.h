// A real SNMP agent for tests: Debian's snmpd on 127.0.0.1 on a free UDP port, with its own
// configuration, serving STADLER-IM-MIB::im0vstValid and ::im0vstSpeed (enterprise 99999) from one
// file per value, so a test can change, remove, stop and restart what the service polls.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "shared/errors/result.h"
#include "testsupport/tempdir/temp_dir.h"

namespace position::snmpagent {

inline constexpr const char* kValid = "im0vstValid";
inline constexpr const char* kSpeed = "im0vstSpeed";
// The instance OIDs the agent serves.
inline constexpr const char* kValidOid = ".1.3.6.1.4.1.99999.1.1.0";
inline constexpr const char* kSpeedOid = ".1.3.6.1.4.1.99999.1.2.0";

// The folder with the test MIB modules (STADLER-IM-MIB and small SNMPv2-SMI/SNMPv2-TC) and pass.sh.
std::string FixturesDirectory();
std::string MibDirectory();

class Agent {
 public:
  // Makes a private folder under /tmp; nothing runs yet.
  explicit Agent(std::string community = "public");
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;
  // Stops snmpd (by its PID) and removes the folder.
  ~Agent();

  // Starts snmpd and waits until it listens. The first start picks a free port; later starts
  // reuse it, so a client sees the same agent come back. snmpd ends when the thread that started
  // it ends, so start it from the test's own thread.
  errors::Result<void> Start();
  // Ends snmpd and waits for it; the port then stays silent (GETs time out).
  void Stop();
  bool Running() const { return pid_ > 0; }

  // Writes the value the agent returns for `name` (kValid or kSpeed) from the next GET on.
  void SetValue(const std::string& name, const std::string& text);
  // Removes it: the agent answers noSuchInstance for that scalar.
  void RemoveValue(const std::string& name);

  std::uint16_t Port() const { return port_; }
  const std::string& Directory() const { return dir_.Path(); }
  // What snmpd wrote to its standard output and error (for failure messages).
  std::string AgentLog() const;

 private:
  errors::Result<void> StartOnce();
  errors::Result<void> WaitUntilListening();

  std::string community_;
  tempdir::TempDir dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace position::snmpagent
