// The AMQP layer against a stand-in broker written with Proton (testsupport/amqpbroker): the
// outcomes RabbitMQ cannot produce (rejected, released, modified, never settled), what the client
// presents on the wire (container id, SASL mechanism, open frame, source capability, one link per
// address), sends that reach their deadline without credit or without an outcome, closing what a
// lost connection left, and the failures of connecting.
#include "shared/amqp/connection.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "shared/amqp/message_builder.h"
#include "shared/amqp/proton_client.h"
#include "testsupport/amqpbroker/stand_in_broker.h"
#include "testsupport/eventually/eventually.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::amqp {
namespace {

using namespace std::chrono_literals;
using amqpbroker::Outcome;
using amqpbroker::StandInBroker;
using logcapture::LogCapture;

Config Anonymous(const std::string& url) {
  return Config{.url = url,
                .authentication = "SASL",
                .credential = "",
                .secret = "",
                .identifier = "zerdin-position"};
}

Message TextMessage(const std::string& text) {
  Message m = MessageBuilder().WithCreationTimestamp().WithExpiration(120s).Build();
  m.value = text;
  return m;
}

using eventually::Eventually;

// A client with its sender on "pubsub.position", connected to the stand-in.
void Attach(ProtonClient& client, const StandInBroker& broker) {
  ConnectSettings settings;
  settings.url = broker.Url();
  settings.sasl = SaslMode::Anonymous;
  ASSERT_TRUE(client.Connect(settings, 10s));
  ASSERT_TRUE(client.BeginSession(10s));
  ASSERT_TRUE(client.OpenSender("pubsub.position", {"topic"}, 10s));
}

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

TEST(StandInConnection, OutcomeDecidesTheSendResult) {
  struct Case {
    Outcome outcome;
    bool ok;
    const char* text;
    errors::Kind kind;
  };
  const Case cases[] = {
      {Outcome::Accept, true, "", errors::Kind::kNone},
      {Outcome::Reject, false, "message rejected by the broker", errors::Kind::kRefusedByPeer},
      {Outcome::Release, false, "message released by the broker", errors::Kind::kRefusedByPeer},
      {Outcome::Modify, false, "message modified by the broker", errors::Kind::kRefusedByPeer},
      {Outcome::DetachLink, false, "link detached", errors::Kind::kConnectionLost},
      {Outcome::CloseConnection, false, "connection lost", errors::Kind::kConnectionLost},
  };
  for (const auto& c : cases) {
    StandInBroker broker;
    broker.SetOutcome(c.outcome);
    auto conn = OpenConnection(Anonymous(broker.Url()));
    ASSERT_TRUE(conn) << conn.error().Text();
    auto sender = (*conn)->GetSender("pubsub.position");
    ASSERT_TRUE(sender) << sender.error().Text();

    auto result = (*sender)->Send(TextMessage("one"));
    EXPECT_EQ(result.has_value(), c.ok) << c.text;
    if (!c.ok && !result) {
      EXPECT_NE(result.error().Text().find(c.text), std::string::npos) << result.error().Text();
      EXPECT_EQ(result.error().Kind(), c.kind) << c.text;
      EXPECT_EQ(IsConnectionLost(result.error()), c.kind == errors::Kind::kConnectionLost);
    }
    (*conn)->Close();
  }
}

TEST(StandInConnection, UnsettledDeliveryFailsAtTheDeadline) {
  StandInBroker broker;
  broker.SetOutcome(Outcome::NeverSettle);
  auto conn = OpenConnection(Anonymous(broker.Url()));
  ASSERT_TRUE(conn) << conn.error().Text();
  auto sender = (*conn)->GetSender("pubsub.position");
  ASSERT_TRUE(sender);

  auto result = (*sender)->Send(TextMessage("held"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(), "send: deadline exceeded");
  EXPECT_EQ(result.error().Kind(), errors::Kind::kDeadlineExceeded);
  EXPECT_EQ(broker.Messages().size(), 1u);  // it did reach the broker
  // The connection stays usable once the broker answers again.
  broker.SetOutcome(Outcome::Accept);
  EXPECT_TRUE((*sender)->Send(TextMessage("next")));
  (*conn)->Close();
}

TEST(StandInConnection, WhatTheClientPresents) {
  StandInBroker broker;
  auto conn = OpenConnection(Anonymous(broker.Url()));
  ASSERT_TRUE(conn) << conn.error().Text();
  auto first = (*conn)->GetSender("pubsub.position");
  auto second = (*conn)->GetSender("pubsub.position");
  auto plain = (*conn)->GetSender("position.other");
  ASSERT_TRUE(first && second && plain);
  ASSERT_TRUE((*first)->Send(TextMessage("{\"a\":1}")));
  ASSERT_TRUE((*second)->Send(TextMessage("{\"a\":2}")));
  ASSERT_TRUE((*plain)->Send(TextMessage("{\"a\":3}")));
  (*conn)->Close();

  ASSERT_EQ(broker.Connections().size(), 1u);
  EXPECT_EQ(broker.Connections()[0].containerId, "zerdin-position");
  EXPECT_EQ(broker.Connections()[0].saslMechanism, "ANONYMOUS");
  // The open frame: frames of 64 KiB, an idle time-out of 60 s, and the most channels Proton
  // allows (it caps 65535 to 32767).
  EXPECT_EQ(broker.Connections()[0].maxFrameSize, 65536u);
  EXPECT_EQ(broker.Connections()[0].idleTimeoutMs, 60000u);
  EXPECT_EQ(broker.Connections()[0].channelMax, 32767u);

  // One link per address, however often it is asked for; "topic" only for pubsub addresses.
  const auto links = broker.Links();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].targetAddress, "pubsub.position");
  EXPECT_EQ(links[0].sourceCapabilities, std::vector<std::string>{"topic"});
  EXPECT_EQ(links[1].targetAddress, "position.other");
  EXPECT_TRUE(links[1].sourceCapabilities.empty());

  const auto messages = broker.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_TRUE(messages[0].bodyIsString);
  EXPECT_EQ(messages[0].body, "{\"a\":1}");
  EXPECT_EQ(messages[0].absoluteExpiryTimeMs - messages[0].creationTimeMs, 120000);
  EXPECT_FALSE(messages[0].hasMessageId);
  EXPECT_FALSE(messages[0].durable);
  EXPECT_TRUE(messages[0].subject.empty());
  EXPECT_TRUE(messages[0].contentType.empty());
}

TEST(StandInConnection, AuthenticationModes) {
  struct Case {
    const char* authentication;
    const char* credential;
    const char* secret;
    const char* identifier;
    bool connects;
    const char* mechanism;
  };
  // The stand-in offers ANONYMOUS only: a client that insists on PLAIN cannot connect to it.
  const Case cases[] = {
      {"SASL", "", "", "", true, "ANONYMOUS"},
      {"SASL", "anonymous", "ignored-secret", "", true, "ANONYMOUS"},
      {"SASL", "Anonymous", "secret", "", false, ""},  // any other credential means PLAIN
      {"SASL", "user", "secret", "", false, ""},
      {"sasl", "user", "secret", "", true, "ANONYMOUS"},  // compared exactly: no SASL set-up here
      {"", "", "", "", true, "ANONYMOUS"},
  };
  for (const auto& c : cases) {
    StandInBroker broker;
    auto conn = OpenConnection(Config{.url = broker.Url(),
                                      .authentication = c.authentication,
                                      .credential = c.credential,
                                      .secret = c.secret,
                                      .identifier = c.identifier});
    EXPECT_EQ(conn.has_value(), c.connects) << c.authentication << "/" << c.credential;
    if (!conn) continue;
    (*conn)->Close();
    ASSERT_EQ(broker.Connections().size(), 1u);
    EXPECT_EQ(broker.Connections()[0].saslMechanism, c.mechanism);
    // Without an identifier the client presents its own generated one.
    EXPECT_FALSE(broker.Connections()[0].containerId.empty());
    EXPECT_NE(broker.Connections()[0].containerId, "zerdin-position");
  }
}

TEST(Connect, RefusedPortIsAnErrorAndALogLine) {
  LogCapture logs;
  const std::string url = "amqp://127.0.0.1:" + std::to_string(ClosedPort());
  auto conn = OpenConnection(Anonymous(url));
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().Text(), "connection failed to " + url);
  EXPECT_FALSE(IsAuthenticationFailure(conn.error()));
  const auto lines = logs.Matching({"\"level\":\"error\"", "Failed dialing AMQP server"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"error\":"), std::string::npos) << lines[0];
}

TEST(Connect, UnknownHostIsAnError) {
  auto conn = OpenConnection(Anonymous("amqp://no-such-host.invalid:5672"));
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().Text(), "connection failed to amqp://no-such-host.invalid:5672");
}

TEST(Connect, AzureWithAnUnreadableUrl) {
  LogCapture logs;
  auto conn = OpenConnection(Config{.url = "sb//namespace",
                                    .authentication = "AZURESB",
                                    .credential = "RootManageSharedAccessKey",
                                    .secret = "azure-secret",
                                    .identifier = ""});
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().Text(), "azuresb configuration failed");
  EXPECT_EQ(logs.Matching({"\"level\":\"error\"", "Failed to parse AMQP Url sb//namespace"}).size(),
            1u);
}

TEST(Connect, UrlPasswordNeverReachesTheLog) {
  LogCapture logs;
  const std::string url = "amqp://user:url-secret@127.0.0.1:" + std::to_string(ClosedPort());
  auto conn = OpenConnection(Config{.url = url,
                                    .authentication = "AZURESB",
                                    .credential = "user",
                                    .secret = "config-secret",
                                    .identifier = ""});
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().Text().find("url-secret"), std::string::npos);
  ASSERT_FALSE(logs.Lines().empty());
  for (const auto& line : logs.Lines()) {
    EXPECT_EQ(line.find("url-secret"), std::string::npos) << line;
    EXPECT_EQ(line.find("config-secret"), std::string::npos) << line;
  }
}

TEST(StandInConnection, SendAfterCloseFailsWithoutHarm) {
  StandInBroker broker;
  auto conn = OpenConnection(Anonymous(broker.Url()));
  ASSERT_TRUE(conn);
  auto sender = (*conn)->GetSender("pubsub.position");
  ASSERT_TRUE(sender);
  (*conn)->Close();
  (*conn)->Close();  // a second close does nothing
  auto result = (*sender)->Send(TextMessage("late"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(IsConnectionLost(result.error())) << result.error().Text();
}

TEST(StandInConnection, LostBrokerFailsEverySendAfterwards) {
  auto broker = std::make_unique<StandInBroker>();
  auto conn = OpenConnection(Anonymous(broker->Url()));
  ASSERT_TRUE(conn);
  auto sender = (*conn)->GetSender("pubsub.position");
  ASSERT_TRUE(sender);
  ASSERT_TRUE((*sender)->Send(TextMessage("before")));
  broker.reset();  // the peer goes away
  for (int i = 0; i < 3; ++i) {
    auto result = (*sender)->Send(TextMessage("after"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(IsConnectionLost(result.error())) << result.error().Text();
  }
  LogCapture logs;
  (*conn)->Close();  // closing what is left returns at once
  // The loss was reported by the failed send: closing the remains adds no line above debug.
  EXPECT_EQ(logs.Matching({"\"level\":\"debug\"", "Failed to close AMQP session"}).size(), 1u);
  EXPECT_EQ(logs.Matching({"\"level\":\"debug\"", "Failed to close AMQP client"}).size(), 1u);
  for (const auto& line : logs.Lines()) {
    EXPECT_NE(line.find("\"level\":\"debug\""), std::string::npos) << line;
  }
}

// A broker that keeps the connection but grants no credit for ten minutes: at one position per
// second, 600 sends reach their deadline. A short deadline stands in for the 5 s one so that the
// test takes seconds. The client must keep nothing of a send it gave up, and nothing given up may
// go out once credit comes.
TEST(StandInClient, NoCreditForTenMinutesLeavesNothingBehind) {
  StandInBroker broker;
  broker.SetGrantCredit(false);
  ProtonClient client;
  Attach(client, broker);
  std::size_t most = 0;
  for (int i = 0; i < 600; ++i) {
    auto sent = client.Send("pubsub.position", TextMessage("stale " + std::to_string(i)), 2ms);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().Kind(), errors::Kind::kDeadlineExceeded) << sent.error().Text();
    most = std::max(most, client.Outstanding());
  }
  EXPECT_EQ(most, 0u);

  broker.GrantCredit(10);
  EXPECT_TRUE(client.Send("pubsub.position", TextMessage("fresh"), 10s));
  // Deliveries on a link arrive in order: had a stale one been kept, it would be here first.
  const auto messages = broker.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].body, "fresh");
  client.Stop();
}

// A broker that takes every delivery and never settles one: each send the client gives up is
// settled by the client, so neither side keeps it.
TEST(StandInClient, UnsettledDeliveriesAreSettledAtTheDeadline) {
  StandInBroker broker;
  broker.SetOutcome(Outcome::NeverSettle);
  ProtonClient client;
  Attach(client, broker);
  constexpr std::size_t kSends = 50;
  for (std::size_t i = 0; i < kSends; ++i) {
    // Long enough for the delivery to reach the broker first.
    auto sent = client.Send("pubsub.position", TextMessage("held"), 50ms);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().Kind(), errors::Kind::kDeadlineExceeded) << sent.error().Text();
  }
  EXPECT_EQ(client.Outstanding(), 0u);
  EXPECT_TRUE(Eventually([&] { return broker.SettledByClient() == broker.Messages().size(); }))
      << broker.SettledByClient() << " of " << broker.Messages().size();
  EXPECT_GT(broker.Messages().size(), 0u);
  client.Stop();
}

// A broker that begins a session of its own and attaches a link to send to the client, with
// messages of 1 MiB each for as long as it gets credit. The client only sends: it ends both at
// once and grants no credit, so nothing the broker would push is held, and its own link works on.
TEST(StandInClient, SessionsAndLinksTheBrokerBeginsAreEndedWithoutCredit) {
  StandInBroker broker;
  broker.SetPushToClient(1 << 20);
  ProtonClient client;
  Attach(client, broker);
  EXPECT_TRUE(Eventually([&] { return broker.EndedByClient() == 2; })) << broker.EndedByClient();
  EXPECT_TRUE(client.Send("pubsub.position", TextMessage("still here"), 10s));
  EXPECT_EQ(broker.PushedMessages(), 0u);
  EXPECT_EQ(broker.EndedByClient(), 2u);
  ASSERT_EQ(broker.Messages().size(), 1u);
  EXPECT_EQ(broker.Messages()[0].body, "still here");
  client.Stop();
}

// Several tasks sharing one sender: every delivery gets its own outcome.
TEST(StandInConnection, ConcurrentSendsEachGetTheirOutcome) {
  StandInBroker broker;
  auto conn = OpenConnection(Anonymous(broker.Url()));
  ASSERT_TRUE(conn);
  auto sender = (*conn)->GetSender("pubsub.position");
  ASSERT_TRUE(sender);
  constexpr int kThreads = 4, kEach = 50;
  std::atomic<int> ok{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          if ((*sender)->Send(TextMessage(std::to_string(t * 1000 + i)))) ++ok;
        }
      });
    }
  }
  EXPECT_EQ(ok.load(), kThreads * kEach);
  EXPECT_EQ(broker.Messages().size(), static_cast<std::size_t>(kThreads * kEach));
  (*conn)->Close();
}

}  // namespace
}  // namespace position::amqp
