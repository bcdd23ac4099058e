// The AMQP layer against a real RabbitMQ with its AMQP 1.0 plugin (testsupport/amqpbroker): SASL
// ANONYMOUS and PLAIN, a wrong password, Azure-style credentials in the URL, and TLS with a
// certificate the client trusts, one it does not, and a host name that does not match; then, on a
// broker that takes no anonymous login, the URL's user information as the login.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shared/amqp/connection.h"
#include "shared/amqp/endpoint.h"
#include "shared/amqp/message_builder.h"
#include "testsupport/amqpbroker/rabbitmq.h"
#include "testsupport/amqpbroker/test_receiver.h"
#include "testsupport/logcapture/log_capture.h"
#include "testsupport/scopedenv/scoped_env.h"

namespace position::amqp {
namespace {

using namespace std::chrono_literals;
using amqpbroker::RabbitMQ;
using amqpbroker::TestReceiver;
using logcapture::LogCapture;

constexpr const char* kUser = "posuser";
constexpr const char* kPassword = "pos-Secret:/@%?";  // characters that need care in a URL

// Sends one message on "pubsub.position" over a new connection and returns the send result.
errors::Result<void> SendOne(const Config& config, const std::string& body) {
  auto conn = OpenConnection(config);
  if (!conn) return conn.error();
  auto sender = (*conn)->GetSender("pubsub.position");
  if (!sender) {
    (*conn)->Close();
    return sender.error();
  }
  Message m = MessageBuilder().WithCreationTimestamp().WithExpiration(120s).Build();
  m.value = body;
  auto result = (*sender)->Send(m);
  (*conn)->Close();
  return result;
}

class RabbitMQConnection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    broker_ = new RabbitMQ();
    auto started = broker_->StartWithUser(kUser, kPassword);
    ASSERT_TRUE(started) << started.error().Text();
  }
  static void TearDownTestSuite() {
    delete broker_;
    broker_ = nullptr;
  }
  // Points SSL_CERT_FILE at `file` for this test; the old value is back after it.
  void TrustOnly(const std::string& file) {
    certFile_.reset();
    certFile_.emplace("SSL_CERT_FILE", file);
  }

  static RabbitMQ* broker_;
  std::optional<ScopedEnv> certFile_;
};
RabbitMQ* RabbitMQConnection::broker_ = nullptr;

TEST_F(RabbitMQConnection, AnonymousAndPlainDeliver) {
  TestReceiver receiver(broker_->Url());
  ASSERT_TRUE(receiver.WaitReady(10s)) << receiver.Error();

  auto anonymous = SendOne(Config{broker_->Url(), "SASL", "", "", "zerdin-position"}, "anonymous");
  EXPECT_TRUE(anonymous) << anonymous.error().Text();
  auto plain =
      SendOne(Config{broker_->Url(), "SASL", kUser, kPassword, "zerdin-position"}, "plain");
  EXPECT_TRUE(plain) << plain.error().Text();

  ASSERT_TRUE(receiver.WaitForMessages(2, 10s));
  const auto messages = receiver.Messages();
  EXPECT_EQ(messages[0].body, "anonymous");
  EXPECT_EQ(messages[1].body, "plain");
  EXPECT_TRUE(messages[1].bodyIsString);
  EXPECT_EQ(messages[1].absoluteExpiryTimeMs - messages[1].creationTimeMs, 120000);
}

TEST_F(RabbitMQConnection, WrongPasswordIsRefusedAndNotLogged) {
  LogCapture logs;
  auto conn = OpenConnection(Config{broker_->Url(), "SASL", kUser, "wrong-password-123", ""});
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().Text(), "connection failed to " + broker_->Url());
  EXPECT_EQ(logs.Matching({"\"level\":\"error\"", "Failed dialing AMQP server"}).size(), 1u);
  for (const auto& line : logs.Lines()) {
    EXPECT_EQ(line.find("wrong-password-123"), std::string::npos) << line;
  }
  // A refused login is told apart from a broker that is away.
  EXPECT_TRUE(IsAuthenticationFailure(conn.error()));
}

TEST_F(RabbitMQConnection, AzureModePutsEncodedCredentialsInTheUrl) {
  LogCapture logs;
  auto sent = SendOne(Config{broker_->Url(), "AZURESB", kUser, kPassword, ""}, "azure");
  EXPECT_TRUE(sent) << sent.error().Text();
  auto wrong = SendOne(Config{broker_->Url(), "AZURESB", kUser, "not-it", ""}, "azure");
  EXPECT_FALSE(wrong);
  for (const auto& line : logs.Lines()) {
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    EXPECT_EQ(line.find("pos-Secret"), std::string::npos) << line;
  }
}

TEST_F(RabbitMQConnection, TlsWithATrustedCertificate) {
  TrustOnly(broker_->CertFile());
  const std::string port = std::to_string(RabbitMQ::kTlsPort);
  for (const std::string scheme : {"amqps", "amqp+ssl"}) {
    auto sent =
        SendOne(Config{scheme + "://localhost:" + port, "SASL", kUser, kPassword, ""}, "tls");
    EXPECT_TRUE(sent) << scheme << ": " << sent.error().Text();
  }
}

TEST_F(RabbitMQConnection, TlsRefusesAnUntrustedCertificateOrAnotherName) {
  const std::string port = std::to_string(RabbitMQ::kTlsPort);
  // The broker's self-signed certificate is not among those the client trusts.
  TrustOnly(broker_->OtherCertFile());
  EXPECT_FALSE(SendOne(Config{"amqps://localhost:" + port, "SASL", "", "", ""}, "untrusted"));
  // Trusted, but issued for "localhost", not for the address dialled.
  TrustOnly(broker_->CertFile());
  EXPECT_FALSE(SendOne(Config{"amqps://127.0.0.1:" + port, "SASL", "", "", ""}, "wrong name"));
  // Plain AMQP on the TLS port is no way around it either.
  EXPECT_FALSE(SendOne(Config{"amqp://localhost:" + port, "SASL", "", "", ""}, "plain on tls"));
}

// A broker where every AMQP 1.0 client must log in.
class RabbitMQLoginRequired : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    broker_ = new RabbitMQ();
    ASSERT_TRUE(broker_->RequireLogin());
    auto started = broker_->StartWithUser(kUser, kPassword);
    ASSERT_TRUE(started) << started.error().Text();
  }
  static void TearDownTestSuite() {
    delete broker_;
    broker_ = nullptr;
  }

  // amqp://user:password@127.0.0.1:port, both percent-encoded.
  static std::string UrlWith(const std::string& user, const std::string& password) {
    return "amqp://" + EncodeUserInfo(user) + ":" + EncodeUserInfo(password) +
           "@127.0.0.1:" + std::to_string(RabbitMQ::kPort);
  }

  static RabbitMQ* broker_;
};
RabbitMQ* RabbitMQLoginRequired::broker_ = nullptr;

TEST_F(RabbitMQLoginRequired, UrlUserInformationIsTheLoginUnlessAUserIsConfigured) {
  TestReceiver receiver(UrlWith(kUser, kPassword));
  ASSERT_TRUE(receiver.WaitReady(10s)) << receiver.Error();
  LogCapture logs;
  struct Case {
    std::string url;
    const char* credential;
    const char* secret;
    bool delivered;
  };
  const std::string right = UrlWith(kUser, kPassword);
  const std::string wrong = UrlWith(kUser, "url-Wrong-55");
  const Case cases[] = {
      {broker_->Url(), "", "", false},  // ANONYMOUS: refused here
      {right, "", "", true},
      {right, "anonymous", "", true},
      {wrong, "", "", false},
      {wrong, kUser, kPassword, true},              // the configured user wins
      {right, "nobody", "config-Wrong-66", false},  // even when the URL's would do
      {"amqp://" + std::string(kUser) + "@127.0.0.1:" + std::to_string(RabbitMQ::kPort), "", "",
       false},  // a user without a password
  };
  std::size_t delivered = 0;
  for (const auto& c : cases) {
    auto sent = SendOne(Config{c.url, "SASL", c.credential, c.secret, ""}, "case");
    EXPECT_EQ(sent.has_value(), c.delivered)
        << RedactUrl(c.url) << " / " << c.credential << ": " << (sent ? "" : sent.error().Text());
    if (sent) ++delivered;
  }
  ASSERT_TRUE(receiver.WaitForMessages(delivered, 10s));
  EXPECT_EQ(receiver.Messages().size(), delivered);
  for (const auto& line : logs.Lines()) {
    for (const char* secret : {"pos-Secret", "url-Wrong-55", "config-Wrong-66"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace position::amqp
