// A private mount and network namespace for end-to-end tests (needs root).
//
// Creating a Sandbox starts a small holder process with `unshare --mount --net --propagation
// private`. Inside it only the loopback interface exists (brought up), so port 80 and every other
// port are private to the test, and three temporary folders are bind-mounted over the service's
// fixed paths:
//
//   /opt/share/masterdata          <- Masterdata()
//   /var/lib/check_mk_agent/spool  <- Spool()
//   /usr/share/snmp/mibs           <- Mibs()
//
// The test writes and reads those folders through their host paths. Every process the test starts
// with Start() (the service, and peers such as a fake control unit, snmpd or a broker) joins the
// holder's namespaces, so they all see each other on 127.0.0.1 and nobody outside sees them.
// InNetwork() runs a function of the test itself inside the network namespace: sockets it creates
// there (a listening fake peer, a client connection to port 80) stay in it and can be used from any
// thread afterwards. Scripts can enter with EnterCommand() (nsenter).
//
// The mount points are created on the host when missing (and stay, empty). Destroying the Sandbox
// kills what it started, ends the holder and removes the temporary folders.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shared/errors/result.h"
#include "testsupport/process/child.h"
#include "testsupport/tempdir/temp_dir.h"

namespace position::process {

class Sandbox {
 public:
  // The fixed paths that get a private folder each.
  static constexpr const char* kMasterdataPath = "/opt/share/masterdata";
  static constexpr const char* kSpoolPath = "/var/lib/check_mk_agent/spool";
  static constexpr const char* kMibPath = "/usr/share/snmp/mibs";

  static errors::Result<std::unique_ptr<Sandbox>> Create();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Host paths of the folders mounted inside.
  const std::filesystem::path& Masterdata() const { return masterdata_; }
  const std::filesystem::path& Spool() const { return spool_; }
  const std::filesystem::path& Mibs() const { return mibs_; }
  // A scratch folder of this sandbox (on the host, visible inside at the same path).
  const std::filesystem::path& Scratch() const { return scratch_; }

  // Starts `command` inside the namespaces. The Child may outlive nothing: destroy it before the
  // Sandbox.
  errors::Result<std::unique_ptr<Child>> Start(const Command& command);

  // Runs `fn` on a new thread that has joined the sandbox's network namespace, and waits for it.
  errors::Result<void> InNetwork(const std::function<void()>& fn);

  // "nsenter --net=/proc/PID/ns/net --mount=/proc/PID/ns/mnt --", to put before a command run
  // from a script.
  std::vector<std::string> EnterCommand() const;
  pid_t HolderPid() const;

 private:
  Sandbox() = default;

  std::unique_ptr<tempdir::TempDir> root_;  // removed after the holder has gone
  std::filesystem::path masterdata_, spool_, mibs_, scratch_;
  std::unique_ptr<Child> holder_;  // `sleep infinity` in the namespaces; killed with the test
  int netFd_ = -1;
  int mountFd_ = -1;
};

// True when this process may create sandboxes (root, with unshare available); tests skip otherwise.
bool SandboxesAvailable();

// snmpd in the foreground inside `box`, with the configuration `box.Scratch()/snmpd.conf` that the
// test wrote, its persistent files in the scratch folder and no MIB modules loaded.
errors::Result<std::unique_ptr<Child>> StartSnmpd(Sandbox& box);

}  // namespace position::process
