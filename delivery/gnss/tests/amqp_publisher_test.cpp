// The position publisher without RabbitMQ: its message, the preferred-antenna rule, its settings,
// and, against the stand-in broker written with Proton
// (testsupport/amqpbroker; RabbitMQ cannot reject or release a delivery), how send failures are
// logged and when it sets up again (on a clock and random draws the test drives).
#include "delivery/gnss/amqp_publisher.h"

#include <gtest/gtest.h>

#include "delivery/gnss/tests/publisher_fixtures.h"
#include "shared/streamstatus/status.h"
#include "testsupport/amqpbroker/stand_in_broker.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::gnss {
namespace {

using namespace std::chrono_literals;
using amqpbroker::Outcome;
using amqpbroker::StandInBroker;
using logcapture::LogCapture;
using testing::Fix;
using testing::FixJson;
using testing::GpsItems;
using testing::MakePublisher;
using testing::MasterdataFolder;

masterdata::RsiRecord Antenna(const std::string& name, float accuracyMoving) {
  masterdata::RsiRecord r;
  r.rsu = testing::kRsu;
  r.type = "GPS";
  r.antenna = name;
  r.accuracyMoving = accuracyMoving;
  return r;
}

TEST(PreferredAntenna, LowestMovingAccuracyBelow1000Wins) {
  struct Case {
    std::vector<masterdata::RsiRecord> antennas;
    const char* want;
  };
  const Case cases[] = {
      {{Antenna("GNSS1", 2.5f), Antenna("GNSS2", 0.8f)}, "GNSS2"},
      {{Antenna("GNSS2", 0.8f), Antenna("GNSS1", 2.5f)}, "GNSS2"},
      {{Antenna("GNSS2", 1.0f), Antenna("GNSS1", 1.0f)}, "GNSS2"},  // a tie keeps the first
      {{Antenna("GNSS2", 1500)}, "GNSS1"},
      {{Antenna("GNSS2", 1000)}, "GNSS1"},
      {{Antenna("GNSS2", 999.9f)}, "GNSS2"},
      {{}, "GNSS1"},
  };
  for (const auto& c : cases) EXPECT_EQ(PreferredAntenna(c.antennas), c.want);
}

TEST(Publisher, WithoutUrlNothingIsPublishedOrLogged) {
  LogCapture logs;
  MasterdataFolder masterdata(GpsItems{{"1", "2.5"}, {"2", "0.8"}});
  auto p = MakePublisher(masterdata.Path(), nullptr);
  p->reconnect_.interval = 0s;
  EXPECT_EQ(logs.Matching({"\"level\":\"debug\"", "No AMQP_URL defined in environment"}).size(),
            1u);
  logs.Clear();

  for (const char* antenna : {"GNSS1", "GNSS2", "gnss2"}) {
    SendResult r = p->Send(Fix(antenna));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->preferred, std::string(antenna) == "GNSS2") << antenna;  // case matters
    EXPECT_EQ(r->latitude, 52);
    EXPECT_EQ(r->longitude, 4.891234567);
    EXPECT_EQ(r->heading, 87.5);
    EXPECT_EQ(r->speed, 101.25);
    EXPECT_EQ(r->timestamp, Fix(antenna).headingSpeed.dateTime);
  }
  EXPECT_TRUE(logs.Lines().empty());
}

TEST(Publisher, MasterdataWithoutPreferredCandidates) {
  MasterdataFolder slow(GpsItems{{"2", "1500"}});
  EXPECT_TRUE(MakePublisher(slow.Path(), nullptr)->Send(Fix("GNSS1"))->preferred);
  EXPECT_FALSE(MakePublisher(slow.Path(), nullptr)->Send(Fix("GNSS2"))->preferred);
  EXPECT_TRUE(MakePublisher("/nonexistent/masterdata", nullptr)->Send(Fix("GNSS1"))->preferred);
}

// Each of the three settings that is not there is named in a debug line; an empty one is there.
TEST(Publisher, SettingsThatAreNotThereAreLoggedEmptyOnesAreNot) {
  struct Case {
    const char* url;
    const char* credential;
    const char* secret;
    std::vector<std::string> want;  // the names logged, in this order
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, {"AMQP_URL", "AMQP_SECRET", "AMQP_CREDENTIAL"}},
      {"", "", "", {}},
      {nullptr, "someone", "", {"AMQP_URL"}},
      {"", nullptr, "secret", {"AMQP_CREDENTIAL"}},
      {"", "someone", nullptr, {"AMQP_SECRET"}},
  };
  MasterdataFolder masterdata(GpsItems{});
  for (const auto& c : cases) {
    LogCapture logs;
    (void)MakePublisher(masterdata.Path(), c.url, c.credential, c.secret);
    std::vector<std::string> logged;
    for (const auto& line : logs.Matching({"\"level\":\"debug\"", " defined in environment"})) {
      for (const char* name : {"AMQP_URL", "AMQP_SECRET", "AMQP_CREDENTIAL"}) {
        if (line.find(std::string("No ") + name + " defined in environment") != std::string::npos) {
          logged.push_back(name);
        }
      }
    }
    EXPECT_EQ(logged, c.want) << "case " << &c - cases;
  }
}

class StandInPublisher : public ::testing::Test {
 protected:
  std::unique_ptr<AmqpPublisher> Make(const char* credential = nullptr,
                                      const char* secret = nullptr) {
    return MakePublisher(masterdata_.Path(), broker_.Url().c_str(), credential, secret);
  }

  StandInBroker broker_;
  MasterdataFolder masterdata_{GpsItems{{"1", "2.5"}, {"2", "0.8"}}};
};

TEST_F(StandInPublisher, PublishesTheMessageOnTheWire) {
  auto p = Make();
  const auto before =
      std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  SendResult r = p->Send(Fix("GNSS2"));
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_TRUE(r->preferred);
  EXPECT_TRUE(p->Send(Fix("GNSS1")));
  const auto after = std::chrono::system_clock::now();

  ASSERT_TRUE(broker_.WaitForMessages(2, 5s));
  const auto messages = broker_.Messages();
  EXPECT_TRUE(messages[0].bodyIsString);
  EXPECT_EQ(messages[0].body, FixJson(true));
  EXPECT_EQ(messages[1].body, FixJson(false));
  for (const auto& m : messages) {
    EXPECT_EQ(m.absoluteExpiryTimeMs - m.creationTimeMs, 120000);
    EXPECT_GE(m.creationTimeMs, before.time_since_epoch().count());
    EXPECT_LE(
        m.creationTimeMs,
        std::chrono::duration_cast<std::chrono::milliseconds>(after.time_since_epoch()).count());
    EXPECT_FALSE(m.hasMessageId);
    EXPECT_FALSE(m.durable);
  }
  ASSERT_EQ(broker_.Connections().size(), 1u);
  EXPECT_EQ(broker_.Connections()[0].containerId, "zerdin-position");
  EXPECT_EQ(broker_.Connections()[0].saslMechanism, "ANONYMOUS");
  ASSERT_EQ(broker_.Links().size(), 1u);
  EXPECT_EQ(broker_.Links()[0].targetAddress, "pubsub.position");
  EXPECT_EQ(broker_.Links()[0].sourceCapabilities, std::vector<std::string>{"topic"});
}

TEST_F(StandInPublisher, RefusedDeliveriesAreLoggedAsOneOutageAndKeepTheConnection) {
  auto p = Make();
  p->reconnect_.interval = 0s;
  LogCapture logs;
  broker_.SetOutcome(Outcome::Reject);
  for (int i = 0; i < 6; ++i) {
    SendResult r = p->Send(Fix("GNSS1"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "message rejected by the broker");
  }
  broker_.SetOutcome(Outcome::Release);
  SendResult released = p->Send(Fix("GNSS1"));
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error().Text(), "message released by the broker");

  // The first failure at error level, with the message and the error; the 5th repeat at warning
  // level; whatever the cause, later failures count as repeats of the first.
  const auto first = logs.Matching({"\"level\":\"error\""});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NE(first[0].find("\"message\":\"\""), std::string::npos) << first[0];
  EXPECT_NE(first[0].find("\"error\":\"message rejected by the broker\""), std::string::npos);
  EXPECT_NE(first[0].find("\"amqp\":\"" + broker_.Url() + "\""), std::string::npos) << first[0];
  EXPECT_NE(first[0].find("\\\"preferred\\\":false"), std::string::npos) << first[0];
  EXPECT_NE(first[0].find("\"measurement\":{"), std::string::npos) << first[0];
  const auto warnings = logs.Matching({"\"level\":\"warning\""});
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("(repeated 5x)"), std::string::npos) << warnings[0];
  EXPECT_EQ(broker_.Connections().size(), 1u);  // outcomes are not a reason to reconnect
  EXPECT_EQ(broker_.Messages().size(), 7u);
}

TEST_F(StandInPublisher, LostLinkIsSetUpAgainOnALaterSend) {
  auto p = Make();
  p->reconnect_.interval = 0s;
  LogCapture logs;
  broker_.SetOutcome(Outcome::DetachLink);
  SendResult lost = p->Send(Fix("GNSS1"));
  ASSERT_FALSE(lost);
  EXPECT_TRUE(amqp::IsConnectionLost(lost.error())) << lost.error().Text();

  broker_.SetOutcome(Outcome::Accept);
  SendResult next = p->Send(Fix("GNSS2"));
  EXPECT_TRUE(next) << next.error().Text();
  EXPECT_EQ(broker_.Connections().size(), 2u);
  ASSERT_EQ(broker_.Messages().size(), 2u);
  EXPECT_EQ(broker_.Messages()[1].body, FixJson(true));
  EXPECT_EQ(logs.Matching({"\"level\":\"info\"", "Setting up the AMQP connection again"}).size(),
            1u);
  EXPECT_EQ(logs.Matching({"\"level\":\"info\"", "Session established with"}).size(), 1u);
}

// The AMQP record: a publication dates the last one; a lost link makes it not connected, and the
// set-up on a later send connected again.
TEST_F(StandInPublisher, ReportsTheConnectionAndThePublications) {
  LogCapture logs;
  auto p = Make();
  p->reconnect_.interval = 0s;
  streamstatus::AmqpRecord record;
  p->status_ = &record;
  const auto before = streamstatus::Clock::now();
  ASSERT_TRUE(p->Send(Fix("GNSS1")));
  ASSERT_TRUE(record.Read().lastPublication.has_value());
  EXPECT_GE(*record.Read().lastPublication, before);
  const auto published = record.Read().lastPublication;

  broker_.SetOutcome(Outcome::DetachLink);
  ASSERT_FALSE(p->Send(Fix("GNSS1")));
  EXPECT_TRUE(record.Read().tried);
  EXPECT_FALSE(record.Read().connected);
  EXPECT_EQ(record.Read().lastPublication, published);

  broker_.SetOutcome(Outcome::Accept);
  ASSERT_TRUE(p->Send(Fix("GNSS1")));
  EXPECT_TRUE(record.Read().connected);
  EXPECT_GE(*record.Read().lastPublication, *published);
}

TEST_F(StandInPublisher, SetsUpAgainAtMostOncePerInterval) {
  auto broker2 = std::make_unique<StandInBroker>();
  auto p = MakePublisher(masterdata_.Path(), broker2->Url().c_str());
  p->reconnect_.interval = 1h;
  ASSERT_TRUE(p->Send(Fix("GNSS1")));
  broker2.reset();  // the broker goes away

  LogCapture logs;
  SendResult lost = p->Send(Fix("GNSS1"));
  ASSERT_FALSE(lost);
  EXPECT_TRUE(amqp::IsConnectionLost(lost.error())) << lost.error().Text();
  // The last set-up was just now: the next sends are skipped without a word or an attempt.
  logs.Clear();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(p->Send(Fix("GNSS1")));
  EXPECT_TRUE(logs.Lines().empty());

  // Once the interval has passed, the next send tries again; the broker is still away.
  p->lastSetUp_ -= 2h;
  EXPECT_TRUE(p->Send(Fix("GNSS1")));
  EXPECT_EQ(logs.Matching({"Setting up the AMQP connection again"}).size(), 1u);
  EXPECT_EQ(
      logs.Matching({"\"level\":\"error\"", "AMQP connect failed connection failed to"}).size(),
      1u);
  // An attempt resets the interval.
  logs.Clear();
  EXPECT_TRUE(p->Send(Fix("GNSS1")));
  EXPECT_TRUE(logs.Lines().empty());
}

TEST_F(StandInPublisher, SecretsNeverReachTheLog) {
  // A password in the URL without a user, and AMQP_SECRET: the login is anonymous, which the
  // stand-in takes, so the connection stands and failures are logged with the URL.
  const std::string port = std::to_string(broker_.Port());
  const std::string anonymousUrl = "amqp://:url-password-1@127.0.0.1:" + port;
  LogCapture logs;
  auto p = MakePublisher(masterdata_.Path(), anonymousUrl.c_str(), "anonymous", "amqp-secret-2");
  broker_.SetOutcome(Outcome::Reject);
  EXPECT_FALSE(p->Send(Fix("GNSS1")));
  // PLAIN, with the configured user or the URL's, which the stand-in cannot take: the connect
  // failures are logged.
  const std::string url = "amqp://urluser:url-password-1@127.0.0.1:" + port;
  auto plain = MakePublisher(masterdata_.Path(), url.c_str(), "someone", "amqp-secret-2");
  auto fromUrl = MakePublisher(masterdata_.Path(), url.c_str());

  EXPECT_EQ(logs.Matching({"\"amqp\":\"amqp://:xxxxx@127.0.0.1:"}).size(), 1u);
  EXPECT_EQ(
      logs.Matching({"AMQP connect failed connection failed to amqp://urluser:xxxxx@"}).size(), 2u);
  ASSERT_FALSE(logs.Lines().empty());
  for (const auto& line : logs.Lines()) {
    EXPECT_EQ(line.find("url-password-1"), std::string::npos) << line;
    EXPECT_EQ(line.find("amqp-secret-2"), std::string::npos) << line;
  }
}

TEST_F(StandInPublisher, ALostConnectionIsOneErrorLine) {
  auto gone = std::make_unique<StandInBroker>();
  auto p = MakePublisher(masterdata_.Path(), gone->Url().c_str());
  p->reconnect_.interval = 1h;
  ASSERT_TRUE(p->Send(Fix("GNSS1")));
  LogCapture logs;
  gone.reset();  // the broker goes away
  ASSERT_FALSE(p->Send(Fix("GNSS1")));
  // The failed send is the one line above debug; closing what is left says nothing more.
  const auto errors = logs.Matching({"\"level\":\"error\""});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("\"message\":\"\""), std::string::npos) << errors[0];
  EXPECT_TRUE(logs.Matching({"\"level\":\"warning\""}).empty());
  EXPECT_EQ(logs.Matching({"\"level\":\"debug\"", "Failed to close AMQP"}).size(), 2u);
}

TEST(ReconnectDelay, JitterAroundTheIntervalAndDoublingAfterRefusedLogins) {
  // 10 s, +-20 %, doubled per refused login up to 5 minutes.
  struct Case {
    int refusedLogins;
    double draw;
    std::chrono::milliseconds want;
  };
  const Case cases[] = {
      {0, 0.5, 10s},   {0, 0.0, 8s},   {0, 0.75, 11s},       {0, 0.999, 11996ms}, {1, 0.5, 20s},
      {2, 0.5, 40s},   {3, 0.5, 80s},  {4, 0.5, 160s},       {5, 0.5, 300s},      {6, 0.5, 300s},
      {40, 0.5, 300s}, {5, 0.0, 240s}, {5, 0.999, 359880ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::chrono::round<std::chrono::milliseconds>(
                  ReconnectDelay(ReconnectSettings{}, c.refusedLogins, c.draw)),
              c.want)
        << c.refusedLogins << " refused, draw " << c.draw;
  }
}

// A clock and a random source the test drives: no real waiting.
struct DrivenTiming {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1000h;
  std::vector<double> draws;  // used in turn; the last one repeats
  std::size_t next = 0;

  ReconnectSettings Settings() {
    ReconnectSettings s;
    s.now = [this] { return now; };
    s.random = [this] { return draws[std::min(next++, draws.size() - 1)]; };
    return s;
  }
};

// Advances the clock in steps of one delivery period until the publisher dials the broker again;
// returns the time that took, or 24 h when it never did.
std::chrono::seconds UntilSetUpAgain(AmqpPublisher& p, DrivenTiming& timing,
                                     const StandInBroker& broker) {
  const std::size_t before = broker.Accepted();
  for (std::chrono::seconds waited{0}; waited < 24h; waited += 1s) {
    (void)p.Send(Fix("GNSS1"));
    if (broker.Accepted() > before) return waited;
    timing.now += 1s;
  }
  return 24h;
}

TEST(PublisherReconnect, PausesAreJitteredWhileTheBrokerIsAway) {
  DrivenTiming timing;
  timing.draws = {0.0, 0.9, 0.25, 0.5};  // 8 s, 11.6 s (the 12th second), 9 s, 10 s
  MasterdataFolder masterdata(GpsItems{});
  StandInBroker broker;
  broker.SetRefuseConnections(true);  // up, but it closes every connection: not a login failure
  auto p =
      MakePublisher(masterdata.Path(), broker.Url().c_str(), nullptr, nullptr, timing.Settings());
  ASSERT_FALSE(p->sender_);
  EXPECT_EQ(UntilSetUpAgain(*p, timing, broker), 8s);
  EXPECT_EQ(UntilSetUpAgain(*p, timing, broker), 12s);
  EXPECT_EQ(UntilSetUpAgain(*p, timing, broker), 9s);
  EXPECT_EQ(UntilSetUpAgain(*p, timing, broker), 10s);
}

TEST(PublisherReconnect, RefusedLoginsBackOffToFiveMinutes) {
  DrivenTiming timing;
  timing.draws = {0.5};  // no jitter: the nominal pauses
  MasterdataFolder masterdata(GpsItems{});
  StandInBroker broker;  // takes no PLAIN login: every attempt is refused
  auto p = MakePublisher(masterdata.Path(), broker.Url().c_str(), "position", "wrong",
                         timing.Settings());
  ASSERT_FALSE(p->sender_);
  for (const std::chrono::seconds want : {20s, 40s, 80s, 160s, 300s, 300s}) {
    EXPECT_EQ(UntilSetUpAgain(*p, timing, broker), want);
  }

  // A day with a wrong password: 288 attempts at five-minute pauses, where a pause of 10 s would
  // make 8,640.
  const std::size_t before = broker.Accepted();
  for (int second = 0; second < 24 * 3600; ++second) {
    timing.now += 1s;
    (void)p->Send(Fix("GNSS1"));
  }
  EXPECT_EQ(broker.Accepted() - before, 288u);
  EXPECT_TRUE(broker.Connections().empty());  // no login ever got through

  // A login that works ends the doubling: after the next loss the pause is 10 s again.
  p->credential_ = "anonymous";
  EXPECT_LE(UntilSetUpAgain(*p, timing, broker), 300s);
  ASSERT_TRUE(p->sender_);
  broker.SetOutcome(Outcome::DetachLink);
  ASSERT_FALSE(p->Send(Fix("GNSS1")));
  broker.SetOutcome(Outcome::Accept);
  EXPECT_EQ(UntilSetUpAgain(*p, timing, broker), 10s);
}

// Brokers of AMQP_URL for the failover tests: stand-ins that take the connection or close it at
// once, named A, B, C... in list order.
class Brokers {
 public:
  enum Kind { kLive, kRefusing };
  explicit Brokers(const std::vector<Kind>& kinds) {
    for (Kind k : kinds) {
      brokers_.push_back(std::make_unique<StandInBroker>());
      brokers_.back()->SetRefuseConnections(k == kRefusing);
    }
  }
  // Each URL with a password of its own in its user information (no user: the login stays
  // anonymous, which the stand-in takes).
  std::vector<std::string> Urls() const {
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < brokers_.size(); ++i) urls.push_back(UrlOf(i));
    return urls;
  }
  std::string UrlOf(std::size_t i) const {
    return "amqp://:" + Password(i) + "@127.0.0.1:" + std::to_string(brokers_[i]->Port());
  }
  static std::string Password(std::size_t i) { return "pw-of-broker-" + std::to_string(i); }
  // The letters of the brokers dialled since the last call, in list order (not in the order
  // dialled), "." for none.
  std::string Dialled() {
    std::string letters;
    for (std::size_t i = 0; i < brokers_.size(); ++i) {
      const std::size_t accepted = brokers_[i]->Accepted();
      if (seen_.size() <= i) seen_.push_back(0);
      for (; seen_[i] < accepted; ++seen_[i]) letters += static_cast<char>('A' + i);
    }
    return letters.empty() ? "." : letters;
  }
  StandInBroker& operator[](std::size_t i) { return *brokers_[i]; }

 private:
  std::vector<std::unique_ptr<StandInBroker>> brokers_;
  std::vector<std::size_t> seen_;
};

// The brokers dialled at the publisher's start, then at each send an hour apart (so that every
// pause, refused logins' included, has passed): after a failed attempt or a lost connection the
// next broker of the list, after the last the first; a broker that answers is kept.
TEST(PublisherFailover, RotationOrder) {
  using K = Brokers::Kind;
  struct Case {
    const char* name;
    std::vector<K> brokers;
    const char* credential;  // the stand-in takes no PLAIN login: every login is refused
    std::string want;        // the start, then one letter per send
  };
  const Case cases[] = {
      {"one broker away: it is the one dialled each time", {K::kRefusing}, nullptr, "AAAAA"},
      {"all away: in turn", {K::kRefusing, K::kRefusing, K::kRefusing}, nullptr, "ABCABCA"},
      {"the second answers and is kept",
       {K::kRefusing, K::kLive, K::kRefusing},
       nullptr,
       "AB....."},
      {"the first answers: no other is dialled", {K::kLive, K::kRefusing}, nullptr, "A....."},
      {"refused logins move on too", {K::kLive, K::kLive}, "position", "ABABA"},
  };
  MasterdataFolder masterdata(GpsItems{});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Brokers brokers(c.brokers);
    DrivenTiming timing;
    timing.draws = {0.5};
    auto p =
        MakePublisher(masterdata.Path(), brokers.Urls(), c.credential, "secret", timing.Settings());
    std::string dialled = brokers.Dialled();
    while (dialled.size() < c.want.size()) {
      timing.now += 1h;
      (void)p->Send(Fix("GNSS1"));
      dialled += brokers.Dialled();
    }
    EXPECT_EQ(dialled, c.want);
  }
}

// A unit stays on the broker it is connected to until the connection is lost, then publishes
// through the next one.
TEST(PublisherFailover, ALostConnectionMovesToTheNextBroker) {
  Brokers brokers({Brokers::kLive, Brokers::kLive});
  DrivenTiming timing;
  timing.draws = {0.5};
  MasterdataFolder masterdata(GpsItems{});
  auto p = MakePublisher(masterdata.Path(), brokers.Urls(), nullptr, nullptr, timing.Settings());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(p->Send(Fix("GNSS1")));
  EXPECT_EQ(brokers[0].Messages().size(), 3u);

  brokers[0].SetOutcome(Outcome::DetachLink);
  SendResult lost = p->Send(Fix("GNSS1"));
  ASSERT_FALSE(lost);
  EXPECT_TRUE(amqp::IsConnectionLost(lost.error())) << lost.error().Text();
  EXPECT_EQ(brokers.Dialled(), "A");

  // The pause after the last attempt (at the start) has long passed: the next send sets up again,
  // with B, and publishes there.
  timing.now += 1h;
  ASSERT_TRUE(p->Send(Fix("GNSS2")));
  ASSERT_TRUE(p->sender_);
  EXPECT_EQ(brokers.Dialled(), "B");
  ASSERT_EQ(brokers[1].Messages().size(), 1u);
  EXPECT_EQ(brokers[1].Messages()[0].body, FixJson(false));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(p->Send(Fix("GNSS1")));
  EXPECT_EQ(brokers[1].Messages().size(), 4u);
  EXPECT_EQ(brokers.Dialled(), ".");

  brokers[0].SetOutcome(Outcome::Accept);
  brokers[1].SetOutcome(Outcome::DetachLink);
  ASSERT_FALSE(p->Send(Fix("GNSS1")));
  timing.now += 1h;
  ASSERT_TRUE(p->Send(Fix("GNSS1")));
  EXPECT_EQ(brokers.Dialled(), "A");
  EXPECT_EQ(brokers[0].Connections().size(), 2u);
}

// The error lines of each failed attempt while every broker is away, and no password in any line.
// Each attempt logs at most one error line, the publisher's "AMQP connect failed ..." for a broker
// not yet tried (the client's "Failed dialing AMQP server" beside it is a warning); once each has
// been tried, repeats are not errors.
TEST(PublisherFailover, AtMostOneErrorLinePerAttempt) {
  Brokers brokers({Brokers::kRefusing, Brokers::kRefusing, Brokers::kRefusing});
  DrivenTiming timing;
  timing.draws = {0.5};
  MasterdataFolder masterdata(GpsItems{});
  LogCapture logs;
  auto p = MakePublisher(masterdata.Path(), brokers.Urls(), nullptr, nullptr, timing.Settings());
  std::vector<std::size_t> errorLines{logs.Matching({"\"level\":\"error\""}).size()};
  for (int attempt = 1; attempt < 9; ++attempt) {
    logs.Clear();
    timing.now += 1h;
    (void)p->Send(Fix("GNSS1"));
    errorLines.push_back(logs.Matching({"\"level\":\"error\""}).size());
  }
  EXPECT_EQ(brokers.Dialled(), "AAABBBCCC");  // three each; RotationOrder shows the order
  EXPECT_EQ(errorLines, (std::vector<std::size_t>{1, 1, 1, 0, 0, 0, 0, 0, 0}));
  logs.Clear();
  for (int attempt = 0; attempt < 60; ++attempt) {
    timing.now += 1h;
    (void)p->Send(Fix("GNSS1"));
  }
  EXPECT_TRUE(logs.Matching({"\"level\":\"error\""}).empty());
  EXPECT_FALSE(logs.Matching({"\"level\":\"warning\"", "(repeated 5x)"}).empty());
}

TEST(PublisherFailover, NoPasswordOfAnyBrokerReachesTheLog) {
  Brokers brokers({Brokers::kRefusing, Brokers::kLive});
  DrivenTiming timing;
  timing.draws = {0.5};
  MasterdataFolder masterdata(GpsItems{});
  LogCapture logs;
  auto p = MakePublisher(masterdata.Path(), brokers.Urls(), nullptr, nullptr, timing.Settings());
  timing.now += 1h;
  ASSERT_TRUE(p->Send(Fix("GNSS1")));
  brokers[1].SetOutcome(Outcome::Reject);
  ASSERT_FALSE(p->Send(Fix("GNSS1")));
  const std::string shownA = "amqp://:xxxxx@127.0.0.1:" + std::to_string(brokers[0].Port());
  const std::string shownB = "amqp://:xxxxx@127.0.0.1:" + std::to_string(brokers[1].Port());
  EXPECT_EQ(logs.Matching({"AMQP connect failed connection failed to " + shownA}).size(), 1u);
  EXPECT_EQ(logs.Matching({"Session established with " + shownB}).size(), 1u);
  EXPECT_EQ(logs.Matching({"\"amqp\":\"" + shownB + "\"", "rejected"}).size(), 1u);
  for (const auto& line : logs.Lines()) {
    EXPECT_EQ(line.find("pw-of-broker"), std::string::npos) << line;
  }
}

// The login rule applies to each URL on its own: the user information of the first (PLAIN, which
// the stand-in refuses) is not carried over to the second, which has none and logs in anonymously.
TEST(PublisherFailover, EachUrlLogsInWithItsOwnUserInformation) {
  Brokers brokers({Brokers::kLive, Brokers::kLive});
  DrivenTiming timing;
  timing.draws = {0.5};
  MasterdataFolder masterdata(GpsItems{});
  const std::vector<std::string> urls = {
      "amqp://urluser:pw-of-a@127.0.0.1:" + std::to_string(brokers[0].Port()), brokers[1].Url()};
  auto p = MakePublisher(masterdata.Path(), urls, nullptr, nullptr, timing.Settings());
  EXPECT_FALSE(p->sender_);
  EXPECT_EQ(p->refusedLogins_, 1);
  timing.now += 1h;
  ASSERT_TRUE(p->Send(Fix("GNSS1")));
  ASSERT_TRUE(p->sender_);
  EXPECT_EQ(brokers.Dialled(), "AB");
  EXPECT_TRUE(brokers[0].Connections().empty());  // its login never got through
  ASSERT_EQ(brokers[1].Connections().size(), 1u);
  EXPECT_EQ(brokers[1].Connections()[0].saslMechanism, "ANONYMOUS");
  EXPECT_EQ(brokers[1].Messages().size(), 1u);
}

}  // namespace
}  // namespace position::gnss
