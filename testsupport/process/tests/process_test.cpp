// The test support itself: the log record reader, children with exact environments and captured
// output, and the sandbox's private network and folders.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "testsupport/process/http_probe.h"
#include "testsupport/process/sandbox.h"
#include "testsupport/process/sandboxed_test.h"

namespace position::process {
namespace {

// `env | sort` prints exactly the child's environment; exit 3 checks that the exit code comes
// through.
TEST(Child, RunsWithExactlyTheGivenEnvironment) {
  auto child = Child::Start(
      Command{"/bin/sh", {"-c", "env | sort; echo to-stderr >&2; exit 3"}, {{"ONLY_THIS", "1"}}});
  ASSERT_TRUE(child) << child.error().Text();
  const auto status = (*child)->Wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Exited(3)) << status->Describe();
  // Reaping the child does not mean the reader has drained the pipes, so the output is read only
  // after both streams end.
  ASSERT_TRUE((*child)->WaitForOutputEnd());
  const std::string out = (*child)->Stdout();
  EXPECT_NE(out.find("ONLY_THIS=1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("POSITION_BINARY_DIR="), std::string::npos) << "leaked from the test";
  EXPECT_EQ((*child)->StderrLines(), std::vector<std::string>{"to-stderr"});
}

// The script writes a complete record, a plain line and a record with no line break; `exec sleep`
// then keeps standard error open.
TEST(Child, CollectsRecordsAndReportsSignals) {
  auto child = Child::Start(
      Command{"/bin/sh",
              {"-c", R"(echo '{"level":"info","message":"one"}' >&2; echo plain >&2;)"
                     R"( printf '{"level":"info","message":"two"}' >&2; exec sleep 30)"},
              {}});
  ASSERT_TRUE(child) << child.error().Text();
  Child& c = **child;
  const auto two = c.WaitForMessage("two", 1s);
  // While stderr stays open, "two" remains a partial line and yields no record.
  EXPECT_FALSE(two) << "a line without its line break is not complete yet";
  ASSERT_TRUE(c.WaitForMessage("one"));
  EXPECT_TRUE(c.Signal(SIGTERM));
  const auto status = c.Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGTERM);
  // Once the streams end, the pending "two" line is completed. That gives three stderr lines but
  // two records.
  ASSERT_TRUE(c.WaitForOutputEnd());
  const auto records = c.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].Message(), "two");
  // "two" is the third stderr line but the second record, so index 1 counts records only.
  EXPECT_EQ(records[1].index, 1u);
  EXPECT_EQ(c.StderrLines().size(), 3u);
  // Wait has reaped the child, so Signal refuses.
  EXPECT_FALSE(c.Signal(SIGTERM)) << "a reaped child must not be signalled";
}

TEST(Child, ReportsAProgramThatCannotStart) {
  auto child = Child::Start(Command{"/nonexistent/program", {}, {}});
  ASSERT_FALSE(child);
  // The exec failure's reason comes back as Start's error rather than as a child that exits.
  EXPECT_NE(child.error().Text().find("No such file or directory"), std::string::npos);
}

using SandboxTest = SandboxedTest;

TEST_F(SandboxTest, FoldersAreMountedOverTheFixedPaths) {
  { std::ofstream(box_->Masterdata() / "from-host.xml") << "x"; }
  auto child = box_->Start(
      Command{"/bin/sh",
              {"-c",
               "cat /opt/share/masterdata/from-host.xml && ls /usr/share/snmp/mibs | wc -l &&"
               " echo inside > /var/lib/check_mk_agent/spool/position.txt"},
              {}});
  ASSERT_TRUE(child) << child.error().Text();
  const auto status = (*child)->Wait();
  ASSERT_TRUE(status && status->Exited(0)) << (*child)->Stderr();
  ASSERT_TRUE((*child)->WaitForOutputEnd());
  // cat prints "x" with no line break and wc prints 0, so the two outputs join as "x0\n".
  EXPECT_EQ((*child)->Stdout(), "x0\n");  // the host's MIB files are hidden
  std::ifstream spool(box_->Spool() / "position.txt");
  std::string line;
  std::getline(spool, line);
  EXPECT_EQ(line, "inside");
}

TEST_F(SandboxTest, NetworkIsPrivateAndSharedByItsProcesses) {
  // A server inside on an unusual port: reachable from inside, not from the host.
  auto server = box_->Start(Command{"/usr/bin/python3",
                                    {"-c",
                                     "import socket,sys\n"
                                     "s=socket.socket(); s.bind(('127.0.0.1', 18080)); s.listen()\n"
                                     "print('listening', file=sys.stderr, flush=True)\n"
                                     "c,_=s.accept(); c.sendall(b'HTTP/1.1 204 No Content\\r\\n"
                                     "Connection: close\\r\\n\\r\\n'); c.close()\n"},
                                    {}});
  ASSERT_TRUE(server) << server.error().Text();
  // The server prints "listening" only after listen(), so the connections below cannot race its
  // start.
  ASSERT_TRUE((*server)->WaitForStderrLine([](const std::string& l) { return l == "listening"; }))
      << (*server)->Stderr();

  const int outside = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(18080);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The host's loopback has no listener on 18080; the server's socket lives on the sandbox's
  // loopback.
  EXPECT_NE(::connect(outside, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(outside);

  // Request connects through InNetwork, so it reaches the server on the sandbox's loopback.
  auto answer = Request(*box_, 18080, "GET", "/");
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(answer->status, 204);
  EXPECT_TRUE(answer->closed);
  // The server exits after answering one connection, so Wait returns a status.
  EXPECT_TRUE((*server)->Wait());
}

}  // namespace
}  // namespace position::process
