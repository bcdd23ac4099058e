/*
 * Builds a sandbox in a fixed order. First it ensures the host mount points exist and creates the
 * temporary folders. It then starts the holder through unshare and waits for its ready line, and
 * only then opens the holder's network and mount namespace descriptors. Start hands those
 * descriptors to Child::Start, and InNetwork joins the network one on a fresh thread. Destruction
 * ends the holder first, then closes the descriptors; the temporary folders go last, with the
 * members.
 */
#include "testsupport/process/sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace position::process {
namespace {

// Brings up loopback, mounts the three folders ($1 $2 $3) and holds the namespaces.
constexpr const char* kHolderScript =
    "set -e\n"
    "ip link set lo up\n"
    "mount --bind \"$1\" /opt/share/masterdata\n"
    "mount --bind \"$2\" /var/lib/check_mk_agent/spool\n"
    "mount --bind \"$3\" /usr/share/snmp/mibs\n"
    "echo sandbox-ready >&2\n"
    "exec sleep infinity\n";

// The descriptor keeps a reference to the namespace; O_CLOEXEC keeps children from inheriting it.
errors::Result<int> OpenNamespace(pid_t pid, const char* kind) {
  const std::string path = "/proc/" + std::to_string(pid) + "/ns/" + kind;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errors::Errorf("open %s: %s", path.c_str(), std::strerror(errno));
  return fd;
}

}  // namespace

bool SandboxesAvailable() {
  return ::geteuid() == 0 && ::access("/usr/bin/unshare", X_OK) == 0 &&
         (::access("/usr/sbin/ip", X_OK) == 0 || ::access("/sbin/ip", X_OK) == 0 ||
          ::access("/usr/bin/ip", X_OK) == 0);
}

errors::Result<std::unique_ptr<Sandbox>> Sandbox::Create() {
  std::unique_ptr<Sandbox> box(new Sandbox());

  // create_directories returns false without an error when the path already exists; the bind
  // mounts inside need these paths to exist on the host.
  for (const char* mountPoint : {kMasterdataPath, kSpoolPath, kMibPath}) {
    std::error_code ec;
    if (std::filesystem::create_directories(mountPoint, ec)) {
      std::fprintf(stderr, "process: created the mount point %s on this host\n", mountPoint);
    } else if (ec) {
      return errors::Errorf("create %s: %s", mountPoint, ec.message().c_str());
    }
  }

  try {
    // A TempDir that cannot be made throws; the exception becomes an error result.
    box->root_ = std::make_unique<tempdir::TempDir>("position-sandbox", "/tmp");
  } catch (const std::exception& e) {
    return errors::Error(e.what());
  }
  const std::filesystem::path root = box->root_->Path();
  box->masterdata_ = root / "masterdata";
  box->spool_ = root / "spool";
  box->mibs_ = root / "mibs";
  box->scratch_ = root / "scratch";
  // Scratch is not bind-mounted; the new mount namespace starts as a copy of the host's, so it
  // appears inside at the same path.
  for (const auto* dir : {&box->masterdata_, &box->spool_, &box->mibs_, &box->scratch_}) {
    std::error_code ec;
    std::filesystem::create_directory(*dir, ec);
    if (ec) return errors::Errorf("create %s: %s", dir->c_str(), ec.message().c_str());
  }

  // "sandbox" becomes $0 of sh -c, and the three folders become $1 to $3 in the script. Because of
  // `set -e`, a failing ip or mount ends the script before "sandbox-ready", and the wait below
  // times out with the holder's stderr in the error.
  Command holder{"unshare",
                 {"--mount", "--net", "--propagation", "private", "--", "/bin/sh", "-c",
                  kHolderScript, "sandbox", box->masterdata_, box->spool_, box->mibs_},
                 {}};
  auto started = Child::Start(holder);
  if (!started) return errors::Error::Wrap(started.error(), "start the namespace holder");
  box->holder_ = std::move(*started);
  // Waiting for the ready line ensures loopback is up and the mounts are in place before any child
  // joins the namespaces.
  const auto ready = box->holder_->WaitForStderrLine(
      [](const std::string& line) { return line == "sandbox-ready"; }, 30s);
  if (!ready) {
    return errors::Errorf("the namespace holder did not get ready: %s",
                          box->holder_->Stderr().c_str());
  }
  auto net = OpenNamespace(box->holder_->Pid(), "net");
  if (!net) return net.error();
  // If opening the mount namespace fails, the stored net descriptor is closed by the destructor
  // when `box` is dropped on return.
  box->netFd_ = *net;
  auto mnt = OpenNamespace(box->holder_->Pid(), "mnt");
  if (!mnt) return mnt.error();
  box->mountFd_ = *mnt;
  return box;
}

Sandbox::~Sandbox() {
  // Members are destroyed after this body, so root_ removes the folders only after the holder is
  // gone.
  holder_.reset();
  if (netFd_ >= 0) ::close(netFd_);
  if (mountFd_ >= 0) ::close(mountFd_);
}

errors::Result<std::unique_ptr<Child>> Sandbox::Start(const Command& command) {
  return Child::Start(command, netFd_, mountFd_);
}

// setns changes only the calling thread, so a separate thread keeps the test's own thread in the
// host network. Joining it makes `failure` safe to read afterwards.
errors::Result<void> Sandbox::InNetwork(const std::function<void()>& fn) {
  int failure = 0;
  std::thread inside([&] {
    if (::setns(netFd_, CLONE_NEWNET) != 0) {
      failure = errno;
      return;
    }
    fn();
  });
  inside.join();
  if (failure != 0) return errors::Errorf("setns: %s", std::strerror(failure));
  return {};
}

std::vector<std::string> Sandbox::EnterCommand() const {
  // With no holder, HolderPid is -1 and the paths name "/proc/-1/ns/".
  const std::string proc = "/proc/" + std::to_string(HolderPid()) + "/ns/";
  return {"nsenter", "--net=" + proc + "net", "--mount=" + proc + "mnt", "--"};
}

pid_t Sandbox::HolderPid() const { return holder_ ? holder_->Pid() : -1; }

errors::Result<std::unique_ptr<Child>> StartSnmpd(Sandbox& box) {
  const std::filesystem::path dir = box.Scratch();
  std::filesystem::create_directories(dir / "persist");
  return box.Start({"/usr/sbin/snmpd",
                    {"-f", "-Lo", "-C", "-c", (dir / "snmpd.conf").string()},
                    {{"SNMP_PERSISTENT_DIR", (dir / "persist").string()}, {"MIBS", ""}}});
}

}  // namespace position::process
