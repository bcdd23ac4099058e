// The real `position` executable, run inside a private mount and network namespace so that it
// binds the real port 80: start-up lines, the health endpoint, signals, exit statuses and the
// command line.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/process/http_probe.h"
#include "testsupport/process/position.h"
#include "testsupport/process/sandboxed_test.h"

namespace position {

namespace {

using namespace std::chrono_literals;
using process::Child;
using process::LogRecord;
using Env = std::map<std::string, std::string>;

constexpr const char* kStarted = "Zerdin Position service started.";
constexpr const char* kShuttingDown = "Zerdin Position service shutting down.";
constexpr const char* kHealthStarted = "Health check service started on port 80";
// The exact texts the tests wait for or compare with; a change in the service's wording must be
// mirrored here. The page body is 46 bytes ("<h1>" 4, "Position Service is Alive and kicking" 37,
// "</h1>" 5), the length the HEAD probe below expects.
constexpr const char* kAlive = "<h1>Position Service is Alive and kicking</h1>";

// A unit with both clients disabled: it starts only what needs no peer.
Env QuietUnit() {
  // JSON records so that Records() can parse standard error; the type is given in lower case, and
  // the type line shows it as "FLIRT_A". With both clients disabled the service logs two warnings
  // instead of dialling a peer.
  return {{"LOG_JSON", "true"},
          {"VESK_RSU_TYPE", "flirt_a"},
          {"VESK_RSU_NR", "93"},
          {"DISABLE_CCUCLIENT", "true"},
          {"DISABLE_FLIRTTCMSCLIENT", "true"}};
}

// Runs one service at a time in the fixture's sandbox through `service_`: Start ends any previous
// one, TearDown ends the last, so tests that loop over cases can start a fresh service on each
// pass.
class PositionProcess : public process::SandboxedTest {
 protected:
  void TearDown() override { EndService(); }

  // Kills the service if it still runs; in the sanitizer builds, fails on any report it wrote.
  void EndService() { SandboxedTest::EndService(service_); }

  // Starts the service; the previous one, if any, is ended first.
  Child& Start(const Env& env, const std::vector<std::string>& args = {}) {
    // Ending the old service first keeps two services from running in the same sandbox and
    // network, where both would want port 80.
    EndService();
    auto started = box_->Start(process::PositionCommand(env, args));
    // GoogleTest reports the exception as the test's failure and still tears the sandbox down.
    if (!started) throw std::runtime_error(started.error().Text());
    service_ = std::move(*started);
    return *service_;
  }

  // Runs the service to its end and returns its exit status (the test fails if it keeps running).
  process::ExitStatus RunToEnd(const Env& env, const std::vector<std::string>& args = {}) {
    // Wait returns nothing while the process still runs; value_or then yields a default status, so
    // the callers' Exited checks fail instead of the test crashing on an empty result.
    Child& c = Start(env, args);
    auto status = c.Wait(20s);
    EXPECT_TRUE(status) << "still running; stderr:\n" << c.Stderr();
    // Callers read Records() and StderrLines() right after this returns, so the output is drained
    // before that.
    EXPECT_TRUE(c.WaitForOutputEnd());
    return status.value_or(process::ExitStatus{});
  }

  // Waits until the endpoint on port 80 answers: it announces itself just before it listens.
  process::HttpAnswer AskWhenListening(const std::string& method, const std::string& target) {
    // Retries every 20 ms for up to 10 s, because a request sent right after the announcement may
    // find nothing listening yet; a failure is reported only at the deadline, and callers then get
    // an empty answer.
    const auto end = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      auto answer = process::Request(*box_, 80, method, target);
      if (answer || std::chrono::steady_clock::now() > end) {
        EXPECT_TRUE(answer) << answer.error().Text();
        return answer ? *answer : process::HttpAnswer{};
      }
      std::this_thread::sleep_for(20ms);
    }
  }

  // Each record as "level: message", e.g. "info: Zerdin Position service started.", so whole lines
  // can be compared in order.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& r : service_->Records()) out.push_back(r.Level() + ": " + r.Message());
    return out;
  }

  std::unique_ptr<Child> service_;
};

TEST_F(PositionProcess, LogsTheStartUpLinesInOrderAndStopsOnSigterm) {
  Child& c = Start(QuietUnit());
  ASSERT_TRUE(c.WaitForMessage(kStarted)) << c.Stderr();
  ASSERT_TRUE(c.WaitForMessage(kHealthStarted)) << c.Stderr();
  ASSERT_TRUE(c.Signal(SIGTERM));
  const auto status = c.Wait(20s);
  ASSERT_TRUE(status) << c.Stderr();
  EXPECT_TRUE(status->Exited(0)) << status->Describe() << "\n" << c.Stderr();
  ASSERT_TRUE(c.WaitForOutputEnd());

  // The health task announces itself on its own thread, at some point after it is started.
  std::vector<std::string> messages = Messages();
  const auto health =
      std::find(messages.begin(), messages.end(), std::string("info: ") + kHealthStarted);
  ASSERT_NE(health, messages.end());
  // The index must be at least 5: the health line comes after the start-up lines up to the two
  // disabled-client warnings at indices 3 and 4.
  EXPECT_GT(health - messages.begin(), 4) << "announced before the health task was started";
  // Removed so that the seven remaining lines can be compared by position wherever the health line
  // landed.
  messages.erase(health);

  // Five start-up lines, the started line and the shutting-down line.
  ASSERT_EQ(messages.size(), 7u) << c.Stderr();
  EXPECT_EQ(messages[0], "info: Logging from info level.");
  EXPECT_TRUE(std::regex_match(
      messages[1],
      std::regex(
          R"(info: Starting Zerdin Position service\. Version: '[0-9]+\.[0-9]+\.[0-9]+'\. Build date: '[0-9]{8}'\.)")))
      << messages[1];
  EXPECT_EQ(messages[2], "info: Rolling stock type: FLIRT_A ");
  EXPECT_EQ(messages[3], "warning: CCU client is disabled.");
  EXPECT_EQ(messages[4], "warning: FLIRT TCMS client is disabled.");
  EXPECT_EQ(messages[5], std::string("info: ") + kStarted);
  EXPECT_EQ(messages[6], std::string("info: ") + kShuttingDown);

  // Every record is exactly the three members, with a local RFC 3339 time to the second.
  for (const LogRecord& r : c.Records()) {
    EXPECT_EQ(r.members.size(), 3u) << r.line;
    EXPECT_TRUE(std::regex_match(r.Get("@timestamp"),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
        << r.line;
  }
  // Nothing but records on standard error.
  EXPECT_EQ(c.StderrLines().size(), c.Records().size()) << c.Stderr();
}

TEST_F(PositionProcess, EndsWithStatusZeroOnSigtermAndOnSigint) {
  // Start ends the previous pass's service, so each signal gets a fresh process.
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    Child& c = Start(QuietUnit());
    ASSERT_TRUE(c.WaitForMessage(kStarted)) << c.Stderr();
    ASSERT_TRUE(c.Signal(signal));
    const auto status = c.Wait(20s);
    ASSERT_TRUE(status) << c.Stderr();
    EXPECT_TRUE(status->Exited(0)) << status->Describe();
    ASSERT_TRUE(c.WaitForOutputEnd());
    // The health task logs from its own thread, so its line may come after the shutdown line.
    const auto records = c.Records();
    // Searched for rather than taken as the last record, since the health line may come after it.
    const auto shutdown = std::find_if(records.begin(), records.end(),
                                       [](const auto& r) { return r.Message() == kShuttingDown; });
    ASSERT_NE(shutdown, records.end()) << c.Stderr();
    EXPECT_EQ(shutdown->Level(), "info");
  }
}

TEST_F(PositionProcess, AnswersTheProbesOnPort80) {
  Child& c = Start(QuietUnit());
  ASSERT_TRUE(c.WaitForMessage(kStarted)) << c.Stderr();

  struct Probe {
    const char* method;
    const char* target;
    int status;
    const char* contentType;  // nullptr: none at all
    const char* body;
  };
  // BREW on /readyz still gets 200, so the method is not checked there; "/livez/" is 404, so paths
  // are matched exactly; /metricz answers 204 with no type or length header.
  const Probe probes[] = {
      {"GET", "/livez", 200, "text/html", kAlive},
      {"GET", "/readyz", 200, "text/html", kAlive},
      {"POST", "/readyz", 200, "text/html", kAlive},
      {"BREW", "/readyz", 200, "text/html", kAlive},
      {"GET", "/metricz", 204, nullptr, ""},
      {"GET", "/health", 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"GET", "/livez/", 404, "text/plain; charset=utf-8", "404 page not found\n"},
  };
  for (const auto& p : probes) {
    SCOPED_TRACE(std::string(p.method) + " " + p.target);
    const auto a = AskWhenListening(p.method, p.target);
    EXPECT_EQ(a.status, p.status) << a.raw;
    if (p.contentType) {
      EXPECT_EQ(a.Header("content-type"), p.contentType);
      // The length must match the body: 46 for the alive page, 19 for "404 page not found\n".
      EXPECT_EQ(a.Header("content-length"), std::to_string(std::string_view(p.body).size()));
    } else {
      EXPECT_FALSE(a.HasHeader("content-type")) << a.raw;
      EXPECT_FALSE(a.HasHeader("content-length")) << a.raw;
    }
    EXPECT_EQ(a.body, p.body);
  }

  const auto head = AskWhenListening("HEAD", "/livez");
  EXPECT_EQ(head.status, 200);
  // HEAD reports the GET body's length, 46, but carries no body.
  EXPECT_EQ(head.Header("content-length"), "46");
  EXPECT_EQ(head.body, "");

  // A single header of 1100 KiB (1,126,400 bytes); the endpoint must reject it with 431 rather
  // than hang or end the service.
  const std::string filler(1100 * 1024, 'h');
  auto big = process::Exchange(
      *box_, 80, "GET /livez HTTP/1.1\r\nHost: localhost\r\nX-Filler: " + filler + "\r\n\r\n");
  ASSERT_TRUE(big) << big.error().Text();
  EXPECT_EQ(big->status, 431) << big->raw.substr(0, 200);

  // The service is untouched by all of it.
  EXPECT_FALSE(c.Wait(0ms));
}

TEST_F(PositionProcess, KeepsRunningWhenPort80IsTaken) {
  int holder = -1;
  // The port is taken inside the sandbox's network before the service starts, so its health
  // endpoint finds it in use.
  ASSERT_TRUE(box_->InNetwork([&] {
    holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(80);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // On failure `holder` is set to -1 and the assertion below stops the test.
    if (::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(holder, 1) != 0) {
      ::close(holder);
      holder = -1;
    }
  }));
  ASSERT_GE(holder, 0);

  Child& c = Start(QuietUnit());
  ASSERT_TRUE(c.WaitForMessage(kHealthStarted)) << c.Stderr();
  const auto failed = c.WaitForMessage("Health check service cannot listen on port 80.");
  ASSERT_TRUE(failed) << c.Stderr();
  EXPECT_EQ(failed->Level(), "error");
  // The error member carries the socket error as the service reports it.
  EXPECT_EQ(failed->Get("error"), "listen tcp :80: bind: Address already in use");
  ASSERT_TRUE(c.WaitForMessage(kStarted)) << c.Stderr();
  // Half a second after failing to listen the service must still be running, and it then stops
  // cleanly on SIGTERM.
  EXPECT_FALSE(c.Wait(500ms)) << "the service ended: " << c.Stderr();
  ASSERT_TRUE(c.Signal(SIGTERM));
  const auto status = c.Wait(20s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Exited(0)) << status->Describe();
  ::close(holder);
}

TEST_F(PositionProcess, MissingIdentityEndsWithStatusOne) {
  struct Case {
    const char* name;
    Env env;
    const char* fatal;
    bool typeLine;
  };
  Env noType = QuietUnit();
  noType.erase("VESK_RSU_TYPE");
  Env noNumber = QuietUnit();
  noNumber.erase("VESK_RSU_NR");
  Env emptyNumber = QuietUnit();
  emptyNumber["VESK_RSU_NR"] = "";
  Env blankNumber = QuietUnit();
  // Blank values, spaces and a tab, count as missing, just like unset or empty ones.
  blankNumber["VESK_RSU_NR"] = "  \t ";
  Env emptyType = QuietUnit();
  emptyType["VESK_RSU_TYPE"] = "";
  Env blankType = QuietUnit();
  blankType["VESK_RSU_TYPE"] = "   ";
  const Case cases[] = {
      {"type unset", noType, "no VESK_RSU_TYPE defined", false},
      {"type empty", emptyType, "no VESK_RSU_TYPE defined", false},
      {"type blank", blankType, "no VESK_RSU_TYPE defined", false},
      {"number unset", noNumber,
       "VESK_RSU_NR environment variable is not set. Cannot start any client.", true},
      {"number empty", emptyNumber,
       "VESK_RSU_NR environment variable is not set. Cannot start any client.", true},
      {"number blank", blankNumber,
       "VESK_RSU_NR environment variable is not set. Cannot start any client.", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto status = RunToEnd(k.env);
    EXPECT_TRUE(status.Exited(1)) << status.Describe();
    const auto records = service_->Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().Level(), "fatal");
    EXPECT_EQ(records.back().Message(), k.fatal);
    // A missing type stops the service before the type line is logged; a missing number stops it
    // only after that line.
    EXPECT_EQ(service_->WaitForMessage("Rolling stock type: FLIRT_A ", 0ms).has_value(),
              k.typeLine);
    EXPECT_FALSE(service_->WaitForMessage(kHealthStarted, 0ms)) << "something was started";
  }
}

TEST_F(PositionProcess, BadBooleanSettingEndsWithStatusTwo) {
  struct Case {
    const char* variable;
    const char* value;
  };
  const Case cases[] = {
      {"LOG_JSON", "maybe"},
      {"DISABLE_CCUCLIENT", "maybe"},
      {"DISABLE_CCUCLIENT", ""},
      {"DISABLE_FLIRTTCMSCLIENT", "On"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.variable) + "=" + k.value);
    Env env = QuietUnit();
    env[k.variable] = k.value;
    const auto status = RunToEnd(env);
    // Status 2, and the last line on standard error is plain text rather than a record; an empty
    // value is rejected here too.
    EXPECT_TRUE(status.Exited(2)) << status.Describe();
    const auto lines = service_->StderrLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string("Found wrong value for ") + k.variable +
                                ". Expected YES, NO, TRUE, FALSE");
    EXPECT_FALSE(service_->WaitForMessage(kStarted, 0ms));
  }
}

// The chain monitoring flush task is stopped on that way out too, before the process ends.
TEST_F(PositionProcess, ABadBooleanSettingStopsChainMonitoringFirst) {
  Env env = QuietUnit();
  env["ENV"] = "development";  // the start and stop lines of chain monitoring are at debug level
  env["DISABLE_FLIRTTCMSCLIENT"] = "maybe";
  const auto status = RunToEnd(env);
  EXPECT_TRUE(status.Exited(2)) << status.Describe();
  const std::vector<std::string> messages = Messages();
  const auto started =
      std::find(messages.begin(), messages.end(), "debug: Starting Chain Monitoring client");
  const auto stopped =
      std::find(messages.begin(), messages.end(), "debug: Stopping Chain Monitoring client");
  EXPECT_NE(started, messages.end()) << service_->Stderr();
  // If "stopped" were not found it would equal end() and still pass this check, hence the separate
  // check on the next line.
  EXPECT_GT(stopped, started) << service_->Stderr();
  EXPECT_NE(stopped, messages.end()) << service_->Stderr();
  EXPECT_EQ(service_->StderrLines().back(),
            "Found wrong value for DISABLE_FLIRTTCMSCLIENT. Expected YES, NO, TRUE, FALSE");
}

// Without the spool directory chain monitoring cannot start; the service says so and starts all
// the same.
TEST_F(PositionProcess, ChainMonitoringThatCannotStartIsReportedAndStartUpGoesOn) {
  // The folder above the spool directory is replaced by an empty one inside the sandbox.
  process::Command command = process::PositionCommand(QuietUnit());
  // sh runs the mount and then execs the service: the program placed after the script becomes $0
  // and the original arguments become "$@", so the service runs with its usual command line.
  command.args.insert(command.args.begin(), {"-c",
                                             "/bin/mount -t tmpfs none /var/lib/check_mk_agent "
                                             "&& exec \"$0\" \"$@\"",
                                             command.program});
  command.program = "/bin/sh";
  // Start is bypassed here, so the previous service is ended by hand.
  EndService();
  auto started = box_->Start(command);
  ASSERT_TRUE(started) << started.error().Text();
  service_ = std::move(*started);
  ASSERT_TRUE(service_->WaitForMessage(kStarted)) << service_->Stderr();
  // A zero wait only looks at lines already read; since the started line has been seen, the
  // warning must come before it.
  const auto cannot = service_->WaitForMessage("Cannot start Chainmonitoring client.", 0ms);
  ASSERT_TRUE(cannot) << service_->Stderr();
  EXPECT_EQ(cannot->Level(), "warning");
  EXPECT_EQ(cannot->Get("error"), "spool directory does not exist");
}

// Only unit types that begin with FLIRT (in any case) poll the TCMS.
TEST_F(PositionProcess, OnlyFlirtUnitsPollTheTcms) {
  struct Case {
    const char* type;
    bool polls;
  };
  const Case cases[] = {
      {"FLIRT3", true},  {"flirt_a", true}, {"FLIRT", true},
      {"XFLIRT", false}, {"FLIR", false},   {"SNG", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    Env env = QuietUnit();
    env["VESK_RSU_TYPE"] = k.type;
    // QuietUnit disables the TCMS client, so it is enabled explicitly; IM_HOST gives the host
    // named in the expected line.
    env["DISABLE_FLIRTTCMSCLIENT"] = "false";
    env["IM_HOST"] = "127.0.0.1";
    Child& c = Start(env);
    ASSERT_TRUE(c.WaitForMessage(kStarted)) << c.Stderr();
    // The client announces itself before the service reports that it has started.
    EXPECT_EQ(c.WaitForMessage("Starting FLIRT TCMS client. Connecting to host [127.0.0.1].", 0ms)
                  .has_value(),
              k.polls)
        << c.Stderr();
  }
}

TEST_F(PositionProcess, BooleanWordsAreReadLeniently) {
  Env env = QuietUnit();
  // Surrounding spaces and letter case are ignored in boolean words.
  env["DISABLE_CCUCLIENT"] = " yes";
  env["DISABLE_FLIRTTCMSCLIENT"] = "TRUE ";
  Child& c = Start(env);
  ASSERT_TRUE(c.WaitForMessage(kStarted)) << c.Stderr();
  EXPECT_TRUE(c.WaitForMessage("CCU client is disabled.", 0ms));
  EXPECT_TRUE(c.WaitForMessage("FLIRT TCMS client is disabled.", 0ms));
}

TEST_F(PositionProcess, TypeLineCarriesTheUpperCaseTypeAndTheWex2Marker) {
  struct Case {
    const char* name;
    std::optional<std::string> wex2;
    const char* line;
  };
  // Only "no" in any case, exactly, drops the marker: an empty value or " no" with a leading space
  // still gives WEX2, unlike the booleans, which are trimmed.
  const Case cases[] = {
      {"unset", std::nullopt, "Rolling stock type: FLIRT_A "},
      {"no", "no", "Rolling stock type: FLIRT_A "},
      {"nO", "nO", "Rolling stock type: FLIRT_A "},
      {"NO", "NO", "Rolling stock type: FLIRT_A "},
      {"empty", "", "Rolling stock type: FLIRT_A WEX2"},
      {"yes", "yes", "Rolling stock type: FLIRT_A WEX2"},
      {"blank no", " no", "Rolling stock type: FLIRT_A WEX2"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Env env = QuietUnit();
    if (k.wex2) env["VESK_RSU_WEX2"] = *k.wex2;
    Child& c = Start(env);
    ASSERT_TRUE(c.WaitForMessage(kStarted)) << c.Stderr();
    EXPECT_TRUE(c.WaitForMessage(k.line, 0ms)) << c.Stderr();
  }
}

TEST_F(PositionProcess, HelpAndUndefinedOptions) {
  // The usage text begins with the executable's path as the service was started.
  const std::string usage = process::PositionExecutable() +
                            ":\n  -p\tIndicate we are running in PaaS\n"
                            "  -version\tPrint the package version and the build date, and exit\n";
  for (const char* help : {"-h", "-help", "--help"}) {
    SCOPED_TRACE(help);
    const auto status = RunToEnd(QuietUnit(), {help});
    EXPECT_TRUE(status.Exited(0)) << status.Describe();
    EXPECT_TRUE(service_->Stderr().ends_with("Usage of " + usage)) << service_->Stderr();
    // Help ends the process before the settings are read, so no type line appears.
    EXPECT_FALSE(service_->WaitForMessage("Rolling stock type: FLIRT_A ", 0ms));
  }
  // An undefined flag ends with status 2, its message and then the same usage text.
  const auto status = RunToEnd(QuietUnit(), {"-x"});
  EXPECT_TRUE(status.Exited(2)) << status.Describe();
  EXPECT_TRUE(service_->Stderr().ends_with("flag provided but not defined: -x\nUsage of " + usage))
      << service_->Stderr();
  // The version line comes before the command line is read.
  EXPECT_TRUE(service_->WaitForRecord(
      [](const LogRecord& r) { return r.Message().starts_with("Starting Zerdin Position"); }, 0ms));
}

// The version and the build date on standard output, before any setting is read: a bad one does
// not stop it, and nothing is logged.
TEST_F(PositionProcess, PrintsTheVersionAndExits) {
  Env env = QuietUnit();
  // This value would end the service with status 2 if it were read; the version option must exit 0
  // with nothing on standard error.
  env["LOG_JSON"] = "maybe";
  for (const char* version : {"-version", "--version"}) {
    SCOPED_TRACE(version);
    const auto status = RunToEnd(env, {version});
    EXPECT_TRUE(status.Exited(0)) << status.Describe();
    EXPECT_TRUE(std::regex_match(
        service_->Stdout(),
        std::regex(R"(position [0-9]+\.[0-9]+\.[0-9]+ \(build date [0-9]{8}\)\n)")))
        << service_->Stdout();
    EXPECT_EQ(service_->Stderr(), "");
  }
}

TEST_F(PositionProcess, AcceptsTheOptionP) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-p"}, {"-p=false"}, {"-p=true", "ignored", "-x"}}) {
    SCOPED_TRACE(args.front());
    Child& c = Start(QuietUnit(), args);
    ASSERT_TRUE(c.WaitForMessage(kStarted)) << c.Stderr();
    ASSERT_TRUE(c.Signal(SIGTERM));
    const auto status = c.Wait(20s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->Exited(0)) << status->Describe();
  }
}

TEST_F(PositionProcess, WritesColouredTextLinesByDefault) {
  Env env = QuietUnit();
  // Without LOG_JSON the service writes text lines, so no record can be parsed from standard
  // error.
  env.erase("LOG_JSON");
  Child& c = Start(env);
  const auto line = c.WaitForStderrLine(
      [](const std::string& l) { return l.find(kStarted) != std::string::npos; });
  ASSERT_TRUE(line) << c.Stderr();
  // The level is wrapped in terminal colour escapes, followed by an opening bracket.
  EXPECT_TRUE(line->starts_with("\x1b[36mINFO\x1b[0m[")) << *line;
  EXPECT_TRUE(c.Records().empty());
}

}  // namespace

}  // namespace position
