/*
 * Runs a private snmpd as a child process for tests. Start probes a free loopback UDP port,
 * StartOnce writes snmpd.conf into the agent's temporary folder, then forks and execs snmpd with a
 * fixed environment, and WaitUntilListening polls /proc until the child itself owns a socket bound
 * to that port. Stop ends the child with SIGTERM, then SIGKILL after 5 s, and resets pid_ so
 * Running turns false. SetValue and RemoveValue edit the files in the values folder named on the
 * conf's pass line, and AgentLog reads the log the child appends to.
 */
#include "testsupport/snmpagent/snmp_agent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace position::snmpagent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A port the kernel just handed out; snmpd binds it right after.
errors::Result<std::uint16_t> FreeUdpPort() {
  // Binding port 0 makes the kernel choose a port, and getsockname reads it back. The socket is
  // closed before returning, so the port is free but not reserved, and Start retries when another
  // process takes it first.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return errors::Errorf("socket: %s", std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // errno is saved first because close may overwrite it.
    const int e = errno;
    ::close(fd);
    return errors::Errorf("bind: %s", std::strerror(e));
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// snmpd splits a pass line at blanks, so the paths in it must not hold any.
bool PlainPath(const std::string& path) {
  // Rejects blanks, tabs, newlines, both quote marks and backslashes anywhere in the path.
  return path.find_first_of(" \t\n\"'\\") == std::string::npos;
}

// The inode of the UDP socket bound to 127.0.0.1:port, from /proc/net/udp; 0 when none is.
unsigned long BoundInode(std::uint16_t port) {
  std::ifstream in("/proc/net/udp");
  std::string line;
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", static_cast<unsigned>(port));
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    // The inode is the tenth whitespace-separated field; on a short line it stays 0, which counts
    // as not found.
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (local == wanted) return inode;
  }
  return 0;
}

// Compares each /proc/<pid>/fd link with "socket:[inode]". If the directory cannot be read
// (process gone, no access), the loop does not run and the result is false.
bool ProcessOwnsSocket(pid_t pid, unsigned long inode) {
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code linkError;
    // A failed read_symlink gives an empty path, which never matches.
    if (fs::read_symlink(entry.path(), linkError).string() == wanted) return true;
  }
  return false;
}

}  // namespace

// The value comes from the compile-time macro POSITION_SNMPAGENT_FIXTURES.
std::string FixturesDirectory() { return POSITION_SNMPAGENT_FIXTURES; }
std::string MibDirectory() { return FixturesDirectory() + "/mibs"; }

Agent::Agent(std::string community) : community_(std::move(community)), dir_("position-snmpagent") {
  fs::create_directories(dir_ / "values");
  fs::create_directories(dir_ / "persist");
}

Agent::~Agent() { Stop(); }

errors::Result<void> Agent::Start() {
  // A second Start while snmpd runs does nothing and succeeds.
  if (Running()) return {};
  // A restart after Stop keeps port_, so clients find the same agent again. That case gets a
  // single try, since another port would be a different agent.
  const bool keepPort = port_ != 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!keepPort) {
      auto port = FreeUdpPort();
      if (!port) return std::move(port).error();
      port_ = *port;
    }
    auto started = StartOnce();
    // Returns on success, or on the first failure when the port must be kept.
    if (started || keepPort) return started;
    // Someone else took the port between our probe and snmpd's bind: try another one.
  }
  // Reached only after five fresh ports have all failed.
  return errors::Errorf("snmpd did not start: %s", AgentLog().c_str());
}

errors::Result<void> Agent::StartOnce() {
  const std::string passScript = FixturesDirectory() + "/pass.sh";
  const std::string values = dir_ / "values";
  // Both paths go unquoted into the pass line, which snmpd splits at blanks.
  if (!PlainPath(passScript) || !PlainPath(values)) {
    return errors::Errorf("paths with blanks or quotes cannot go into snmpd.conf: %s %s",
                          passScript.c_str(), values.c_str());
  }
  const std::string conf = dir_ / "snmpd.conf";
  {
    std::ofstream out(conf, std::ios::trunc);
    out << "agentAddress udp:127.0.0.1:" << port_ << "\n"
        << "rocommunity " << community_ << " 127.0.0.1\n"
        << "pass .1.3.6.1.4.1.99999.1 /bin/sh " << passScript << " " << values << "\n";
    // Checks the stream state after all three lines are written.
    if (!out) return errors::Errorf("cannot write %s", conf.c_str());
  }
  const std::string logFile = dir_ / "snmpd.log";
  const std::string persistent = "SNMP_PERSISTENT_DIR=" + (dir_ / "persist");

  const pid_t pid = ::fork();
  if (pid < 0) return errors::Errorf("fork: %s", std::strerror(errno));
  // In the child, setsid gives it its own session and process group, so signals sent to the test's
  // process group do not reach it.
  if (pid == 0) {
    ::setsid();
    // A test program that crashes takes its agent with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Opened for append, so every restart adds to the same log that AgentLog returns.
    const int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
    // -f keeps snmpd in the foreground so pid_ stays its PID, -Lo logs to standard output (the log
    // file), -C skips the default configuration files, and -c names this one.
    char* const argv[] = {const_cast<char*>("snmpd"),
                          const_cast<char*>("-f"),
                          const_cast<char*>("-Lo"),
                          const_cast<char*>("-C"),
                          const_cast<char*>("-c"),
                          const_cast<char*>(conf.c_str()),
                          nullptr};
    // The child gets only these three variables, none of the test's. If execve fails, the child
    // exits with 127, which WaitUntilListening reports as an early exit.
    char* const envp[] = {const_cast<char*>(persistent.c_str()), const_cast<char*>("MIBS="),
                          const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
    ::execve("/usr/sbin/snmpd", argv, envp);
    ::_exit(127);
  }
  pid_ = pid;
  auto ready = WaitUntilListening();
  // Kills a child that is still running but not listening. A child that has already exited has
  // pid_ -1, so Stop returns at once.
  if (!ready) Stop();
  return ready;
}

// Polls every 20 ms for up to 10 s. It succeeds only when the socket on the port belongs to
// snmpd's own PID, so a port held by another process does not count.
errors::Result<void> Agent::WaitUntilListening() {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // With WNOHANG, waitpid returns pid_ only once the child has exited; it is then reaped, and
    // pid_ is cleared so Stop never signals that PID.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return errors::Errorf("snmpd exited at start: %s", AgentLog().c_str());
    }
    const unsigned long inode = BoundInode(port_);
    if (inode != 0 && ProcessOwnsSocket(pid_, inode)) return {};
    std::this_thread::sleep_for(20ms);
  }
  return errors::Errorf("snmpd did not listen on 127.0.0.1:%u within 10 s: %s",
                        static_cast<unsigned>(port_), AgentLog().c_str());
}

// Returns early once pid_ is cleared, so repeated calls and the destructor after a failed start do
// nothing.
void Agent::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  int status = 0;
  // waitpid returns 0 while the child runs; its PID or an error ends the loop.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    // After 5 s the child is killed outright and reaped with a blocking wait.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  pid_ = -1;
}

void Agent::SetValue(const std::string& name, const std::string& text) {
  // Written aside and renamed, so the pass script never reads half a value.
  const std::string path = dir_ / ("values/" + name);
  {
    std::ofstream out(path + ".new", std::ios::trunc);
    out << text;
  }
  std::error_code ec;
  // The rename replaces any old file. Errors are ignored, as they are on the write.
  fs::rename(path + ".new", path, ec);
}

void Agent::RemoveValue(const std::string& name) {
  std::error_code ec;
  // Removing a value that is not there is ignored.
  fs::remove(dir_ / ("values/" + name), ec);
}

// Returns the whole log, or an empty string when no log exists yet.
std::string Agent::AgentLog() const {
  std::ifstream in(dir_ / "snmpd.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace position::snmpagent
