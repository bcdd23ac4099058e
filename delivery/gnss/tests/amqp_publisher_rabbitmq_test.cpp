// The position publisher against a real RabbitMQ with its AMQP 1.0 plugin
// (testsupport/amqpbroker): what reaches a consumer, SASL PLAIN with a user made for the test, a
// wrong password, a broker that is down at the first position and comes up later, and a broker
// restart while the publisher runs, and lists of brokers: one refusing connections, and a second
// live one taking over when RabbitMQ stops; then, on a broker that takes no anonymous login, the
// user information of AMQP_URL as the login. No secret may appear in any log line of either suite.
#include <gtest/gtest.h>

#include <thread>

#include "delivery/gnss/amqp_publisher.h"
#include "delivery/gnss/tests/publisher_fixtures.h"
#include "shared/amqp/endpoint.h"
#include "testsupport/amqpbroker/rabbitmq.h"
#include "testsupport/amqpbroker/stand_in_broker.h"
#include "testsupport/amqpbroker/test_receiver.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::gnss {
namespace {

using namespace std::chrono_literals;
using amqpbroker::RabbitMQ;
using amqpbroker::TestReceiver;
using logcapture::LogCapture;
using testing::Fix;
using testing::FixJson;
using testing::GpsItems;
using testing::MakePublisher;
using testing::MasterdataFolder;

constexpr const char* kUser = "position";
constexpr const char* kPassword = "publisher-Secret:@/%9";
constexpr const char* kWrongPassword = "not-the-Secret-77";

class RabbitMQPublisher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    logs_ = new LogCapture();
    broker_ = new RabbitMQ();
    auto started = broker_->StartWithUser(kUser, kPassword);
    ASSERT_TRUE(started) << started.error().Text();
  }
  static void TearDownTestSuite() {
    delete broker_;
    broker_ = nullptr;
    for (const auto& line : logs_->Lines()) {
      EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
      EXPECT_EQ(line.find("publisher-Secret"), std::string::npos) << line;
      EXPECT_EQ(line.find(kWrongPassword), std::string::npos) << line;
    }
    delete logs_;
    logs_ = nullptr;
  }

  std::unique_ptr<AmqpPublisher> Make(const char* credential, const char* secret) {
    auto p = MakePublisher(masterdata_.Path(), broker_->Url().c_str(), credential, secret);
    p->reconnect_.interval = 1s;
    return p;
  }

  static std::unique_ptr<TestReceiver> Receiver() {
    auto r = std::make_unique<TestReceiver>(broker_->Url());
    EXPECT_TRUE(r->WaitReady(20s)) << r->Error();
    return r;
  }

  // Sends every 300 ms until a position is delivered or the time is up; the publisher sets up
  // again at most once a second here.
  static bool SendUntilDelivered(AmqpPublisher& p, const std::string& antenna,
                                 std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      SendResult r = p.Send(Fix(antenna));
      if (r && p.sender_) return true;  // without a sender nothing went out
      std::this_thread::sleep_for(300ms);
    }
    return false;
  }

  static RabbitMQ* broker_;
  static LogCapture* logs_;
  MasterdataFolder masterdata_{GpsItems{{"1", "2.5"}, {"2", "0.8"}}};
};
RabbitMQ* RabbitMQPublisher::broker_ = nullptr;
LogCapture* RabbitMQPublisher::logs_ = nullptr;

TEST_F(RabbitMQPublisher, AnonymousAndPlainReachAConsumer) {
  auto receiver = Receiver();
  auto anonymous = Make(nullptr, nullptr);
  auto plain = Make(kUser, kPassword);
  const auto before = std::chrono::system_clock::now();
  SendResult a = anonymous->Send(Fix("GNSS2"));
  ASSERT_TRUE(a) << a.error().Text();
  SendResult b = plain->Send(Fix("GNSS1"));
  ASSERT_TRUE(b) << b.error().Text();

  ASSERT_TRUE(receiver->WaitForMessages(2, 10s));
  const auto messages = receiver->Messages();
  EXPECT_TRUE(messages[0].bodyIsString);
  EXPECT_EQ(messages[0].body, FixJson(true));
  EXPECT_EQ(messages[1].body, FixJson(false));
  for (const auto& m : messages) {
    EXPECT_EQ(m.absoluteExpiryTimeMs - m.creationTimeMs, 120000);
    EXPECT_GE(
        m.creationTimeMs,
        std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count() -
            1);
  }
}

TEST_F(RabbitMQPublisher, WrongPasswordSkipsPublishingWithLogLines) {
  auto receiver = Receiver();
  logs_->Clear();
  auto p = Make(kUser, kWrongPassword);
  EXPECT_FALSE(p->sender_);
  // One error line for the failed attempt, naming the broker; the cause beside it as a warning.
  EXPECT_EQ(logs_->Matching({"\"level\":\"warning\"", "Failed dialing AMQP server", "unauthorized"})
                .size(),
            1u);
  EXPECT_EQ(logs_
                ->Matching({"\"level\":\"error\"",
                            "AMQP connect failed connection failed to " + broker_->Url()})
                .size(),
            1u);
  EXPECT_EQ(logs_->Matching({"\"level\":\"error\""}).size(), 1u);
  // Publishing is skipped: no error for the caller, nothing at the consumer, no crash.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(p->Send(Fix("GNSS1")));
  // The next attempt (once its pause has passed) fails the same way: a repeat, not a new error
  // line; the broker's refusal counts as a refused login, which lengthens the pauses.
  p->lastSetUp_ -= 1h;
  EXPECT_TRUE(p->Send(Fix("GNSS1")));
  EXPECT_EQ(p->refusedLogins_, 2);
  EXPECT_EQ(logs_->Matching({"\"level\":\"error\"", "AMQP connect failed"}).size(), 1u);
  EXPECT_EQ(logs_->Matching({"\"level\":\"info\"", "Setting up the AMQP connection again"}).size(),
            1u);
  EXPECT_FALSE(receiver->WaitForMessages(1, 1s));
}

TEST_F(RabbitMQPublisher, BrokerDownAtTheFirstPositionThenUp) {
  ASSERT_TRUE(broker_->Stop());
  logs_->Clear();
  auto p = Make(kUser, kPassword);
  EXPECT_FALSE(p->sender_);
  EXPECT_TRUE(p->Send(Fix("GNSS1")));
  EXPECT_EQ(logs_->Matching({"\"level\":\"error\"", "AMQP connect failed"}).size(), 1u);

  auto started = broker_->Start();
  ASSERT_TRUE(started) << started.error().Text();
  auto receiver = Receiver();
  ASSERT_TRUE(SendUntilDelivered(*p, "GNSS2", 30s));
  ASSERT_TRUE(receiver->WaitForMessages(1, 10s));
  EXPECT_EQ(receiver->Messages()[0].body, FixJson(true));
  EXPECT_GE(
      logs_->Matching({"\"level\":\"info\"", "Session established with " + broker_->Url()}).size(),
      1u);
}

TEST_F(RabbitMQPublisher, BrokerRestartWhileRunning) {
  auto receiver = Receiver();
  auto p = Make(nullptr, nullptr);
  ASSERT_TRUE(p->Send(Fix("GNSS1")));
  ASSERT_TRUE(receiver->WaitForMessages(1, 10s));
  receiver.reset();

  logs_->Clear();
  ASSERT_TRUE(broker_->Stop());
  SendResult lost = p->Send(Fix("GNSS1"));
  ASSERT_FALSE(lost);
  EXPECT_TRUE(amqp::IsConnectionLost(lost.error())) << lost.error().Text();
  EXPECT_EQ(logs_->Matching({"\"level\":\"error\"", "\"message\":\"\""}).size(), 1u);

  auto started = broker_->Start();
  ASSERT_TRUE(started) << started.error().Text();
  receiver = Receiver();  // the queue did not outlive the broker
  ASSERT_TRUE(SendUntilDelivered(*p, "GNSS2", 30s));
  ASSERT_TRUE(receiver->WaitForMessages(1, 10s));
  EXPECT_EQ(receiver->Messages().back().body, FixJson(true));
  // Closing what the lost connection left is no failure of its own.
  EXPECT_TRUE(logs_->Matching({"\"level\":\"error\"", "Failed to close AMQP"}).empty());
  EXPECT_EQ(logs_->Matching({"\"level\":\"debug\"", "Failed to close AMQP session"}).size(), 1u);
}

// AMQP_URL with RabbitMQ and an address that refuses connections (a closed port), in both orders:
// the unit publishes through RabbitMQ, dialling the closed port at most once.
TEST_F(RabbitMQPublisher, FailoverPublishesThroughTheBrokerThatAnswers) {
  const std::string closed = "amqp://127.0.0.1:1";
  struct Case {
    std::vector<std::string> urls;
    std::size_t connectFailures;  // error lines for the closed port
  };
  const Case cases[] = {
      {{closed, broker_->Url()}, 1},
      {{broker_->Url(), closed}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.urls[0]);
    auto receiver = Receiver();
    logs_->Clear();
    auto p = MakePublisher(masterdata_.Path(), c.urls, kUser, kPassword);
    p->reconnect_.interval = 1s;
    ASSERT_TRUE(SendUntilDelivered(*p, "GNSS2", 30s));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(p->Send(Fix("GNSS1")));
    ASSERT_TRUE(receiver->WaitForMessages(4, 10s));
    EXPECT_EQ(receiver->Messages()[0].body, FixJson(true));
    EXPECT_EQ(receiver->Messages()[3].body, FixJson(false));
    EXPECT_EQ(logs_->Matching({"\"level\":\"error\"", "connection failed to " + closed}).size(),
              c.connectFailures);
    EXPECT_EQ(logs_->Matching({"\"level\":\"info\"", "Session established with " + broker_->Url()})
                  .size(),
              1u);
  }
}

// Two live brokers, RabbitMQ first: the unit publishes through RabbitMQ until it stops, then
// through the second broker (a stand-in), which it had never dialled before.
TEST_F(RabbitMQPublisher, LosingTheBrokerInUseMovesToTheNextLiveOne) {
  amqpbroker::StandInBroker second;
  auto receiver = Receiver();
  auto p = MakePublisher(masterdata_.Path(), std::vector<std::string>{broker_->Url(), second.Url()},
                         nullptr, nullptr);
  p->reconnect_.interval = 1s;
  ASSERT_TRUE(p->Send(Fix("GNSS1")));
  ASSERT_TRUE(receiver->WaitForMessages(1, 10s));
  receiver.reset();
  EXPECT_EQ(second.Accepted(), 0u);

  ASSERT_TRUE(broker_->Stop());
  SendResult lost = p->Send(Fix("GNSS1"));
  ASSERT_FALSE(lost);
  EXPECT_TRUE(amqp::IsConnectionLost(lost.error())) << lost.error().Text();
  ASSERT_TRUE(SendUntilDelivered(*p, "GNSS2", 30s));
  ASSERT_TRUE(second.WaitForMessages(1, 10s));
  EXPECT_EQ(second.Messages()[0].body, FixJson(true));
  EXPECT_EQ(second.Connections().size(), 1u);

  auto started = broker_->Start();  // for the tests after this one
  ASSERT_TRUE(started) << started.error().Text();
}

// A broker where every AMQP 1.0 client must log in.
class RabbitMQLoginRequired : public RabbitMQPublisher {
 protected:
  static void SetUpTestSuite() {
    logs_ = new LogCapture();
    broker_ = new RabbitMQ();
    ASSERT_TRUE(broker_->RequireLogin());
    auto started = broker_->StartWithUser(kUser, kPassword);
    ASSERT_TRUE(started) << started.error().Text();
  }

  // amqp://user:password@127.0.0.1:port, both percent-encoded.
  static std::string UrlWith(const std::string& user, const std::string& password) {
    return "amqp://" + amqp::EncodeUserInfo(user) + ":" + amqp::EncodeUserInfo(password) +
           "@127.0.0.1:" + std::to_string(RabbitMQ::kPort);
  }
};

TEST_F(RabbitMQLoginRequired, UrlUserInformationLogsInUnlessAUserIsConfigured) {
  const std::string right = UrlWith(kUser, kPassword);
  auto receiver = std::make_unique<TestReceiver>(right);
  ASSERT_TRUE(receiver->WaitReady(20s)) << receiver->Error();
  struct Case {
    std::string url;
    const char* credential;  // nullptr: AMQP_CREDENTIAL unset
    const char* secret;
    bool delivered;
  };
  const Case cases[] = {
      {broker_->Url(), nullptr, nullptr, false},  // anonymous: refused by this broker
      {right, nullptr, nullptr, true},
      {right, "", nullptr, true},
      {right, "anonymous", "ignored", true},
      {UrlWith(kUser, kWrongPassword), kUser, kPassword, true},  // AMQP_CREDENTIAL wins
      {right, kUser, kWrongPassword, false},                     // also when it is wrong
  };
  std::size_t delivered = 0;
  for (const auto& c : cases) {
    auto p = MakePublisher(masterdata_.Path(), c.url.c_str(), c.credential, c.secret);
    SendResult r = p->Send(Fix("GNSS2"));
    const bool published = r && p->sender_;
    EXPECT_EQ(published, c.delivered)
        << amqp::RedactUrl(c.url) << " / " << (c.credential ? c.credential : "(unset)");
    if (published) ++delivered;
  }
  ASSERT_TRUE(receiver->WaitForMessages(delivered, 10s));
  EXPECT_EQ(receiver->Messages().size(), delivered);
}

}  // namespace
}  // namespace position::gnss
