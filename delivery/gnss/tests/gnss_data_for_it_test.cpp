// The GNSS data message as it reaches a real local HTTP server: byte for byte for a table of
// measurements, and the delivery function's outcome and log lines.
#include "delivery/gnss/gnss_data_for_it.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "delivery/gnss/post_gnss_to_it.h"
#include "shared/datetimeutil/datetimeutil.h"
#include "testsupport/httpserver/httpserver.h"
#include "testsupport/logcapture/log_capture.h"
#include "testsupport/measurements/typical_measurement.h"

namespace position::gnss {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// The delivery to `url` without a proxy, logging as the flow does.
ItDelivery MakeDelivery(const std::string& url, std::shared_ptr<logging::LogDeduplicator> dedup =
                                                    std::make_shared<logging::LogDeduplicator>()) {
  return PostGnssDataToIt(itclient::Destination{url, {}}, std::move(dedup),
                          logging::Root().WithField("stream", "gnss"));
}

using measurements::Typical;

struct Case {
  std::string name;
  Measurement m;
  // Expected JSON for the case. It holds the placeholder GEN exactly once; the test replaces its
  // first occurrence with the time the server actually received, so each expected body needs it in
  // timeOfGeneration.
  std::string body;  // with GEN where the build time goes
};

// Gives gtest the case name to print on failure, instead of a dump of the measurement and the long
// body.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back(
      {"Typical", Typical(),
       R"({"TSB-Header":{"rollingStockNumber":"4711","timeOfGeneration":"GEN"},"gnssValues":{)"
       R"("dilutionOfPrecision":{"HDOP":0.9,"VDOP":1.3,"PDOP":1.6},)"
       R"("heading":{"heading":123.4,"timeOfMeasurement":"2023-06-27T14:16:16.250Z"},)"
       R"("speedOverGround":{"speedOverGround":87.264,"timeOfMeasurement":"2023-06-27T14:16:16.250Z"},)"
       R"("position":{"time":"14:16:16Z","numberOfSatelliteFixes":9,"gpsMode":"3D",)"
       R"("latitude":47.37764166666666,"longitude":8.556,"elevation":408.3},)"
       R"("measurementMetaData":{"source":"GNSS1"}}})"});

  Measurement whole = Typical();
  // Whole-number doubles are expected without a fractional part: for example latitude 52 is sent
  // as 52, not 52.0.
  whole.position.latitude = 52;
  whole.position.longitude = 13;
  whole.position.elevation = 0;
  whole.headingSpeed.heading = 0;
  whole.headingSpeed.speed = 120;
  // The expected body shows that this initializer runs HDOP, PDOP, VDOP: {1, 2, 3} is sent as HDOP
  // 1, VDOP 3, PDOP 2.
  whole.dop = {1, 2, 3};
  cases.push_back(
      {"WholeNumbers", whole,
       R"({"TSB-Header":{"rollingStockNumber":"4711","timeOfGeneration":"GEN"},"gnssValues":{)"
       R"("dilutionOfPrecision":{"HDOP":1,"VDOP":3,"PDOP":2},)"
       R"("heading":{"heading":0,"timeOfMeasurement":"2023-06-27T14:16:16.250Z"},)"
       R"("speedOverGround":{"speedOverGround":120,"timeOfMeasurement":"2023-06-27T14:16:16.250Z"},)"
       R"("position":{"time":"14:16:16Z","numberOfSatelliteFixes":9,"gpsMode":"3D",)"
       R"("latitude":52,"longitude":13,"elevation":0},)"
       R"("measurementMetaData":{"source":"GNSS1"}}})"});

  Measurement extreme = Typical();
  extreme.position.latitude = -0.0;
  // The expected text pins the number format at its edges: 1.5e21 is sent in exponent form as
  // 1.5e+21, 1e20 is sent spelled out, 1e-6 is sent as 0.000001 and 1e-7 stays 1e-7.
  extreme.position.longitude = 1.5e21;
  extreme.position.elevation = 1e-7;
  extreme.headingSpeed.heading = 1e-6;
  extreme.headingSpeed.speed = 1e20;
  // Same HDOP, PDOP, VDOP order as above. The last value, 5e-324, is the smallest subnormal double
  // and must come back as 5e-324.
  extreme.dop = {9.99e-7, 99.99, 5e-324};
  // A negative satellite count is passed through as -1, not clamped.
  extreme.position.satellites = -1;
  cases.push_back(
      {"TinyHugeAndNegativeZero", extreme,
       R"({"TSB-Header":{"rollingStockNumber":"4711","timeOfGeneration":"GEN"},"gnssValues":{)"
       R"("dilutionOfPrecision":{"HDOP":9.99e-7,"VDOP":5e-324,"PDOP":99.99},)"
       R"("heading":{"heading":0.000001,"timeOfMeasurement":"2023-06-27T14:16:16.250Z"},)"
       R"("speedOverGround":{"speedOverGround":100000000000000000000,)"
       R"("timeOfMeasurement":"2023-06-27T14:16:16.250Z"},)"
       R"("position":{"time":"14:16:16Z","numberOfSatelliteFixes":-1,"gpsMode":"3D",)"
       R"("latitude":-0,"longitude":1.5e+21,"elevation":1e-7},)"
       R"("measurementMetaData":{"source":"GNSS1"}}})"});

  // A bundle without GSA: empty mode and zero DOP are sent, no key is left out.
  Measurement empty;
  // Default-constructed fields go out as empty strings, zeros and a measurement time at the Unix
  // epoch, so the key set is the same as for a full fix.
  cases.push_back(
      {"EmptyTextsAndZeros", empty,
       R"({"TSB-Header":{"rollingStockNumber":"","timeOfGeneration":"GEN"},"gnssValues":{)"
       R"("dilutionOfPrecision":{"HDOP":0,"VDOP":0,"PDOP":0},)"
       R"("heading":{"heading":0,"timeOfMeasurement":"1970-01-01T00:00:00.000Z"},)"
       R"("speedOverGround":{"speedOverGround":0,"timeOfMeasurement":"1970-01-01T00:00:00.000Z"},)"
       R"("position":{"time":"","numberOfSatelliteFixes":0,"gpsMode":"",)"
       R"("latitude":0,"longitude":0,"elevation":0},)"
       R"("measurementMetaData":{"source":""}}})"});

  Measurement texts = Typical();
  texts.rsu = "Z\xc3\xbcg<1>&\"2\"";
  texts.antenna =
      "GNSS\xff"
      "1";
  texts.position.time = "14:16:16Z\xe2\x80\xa8";
  texts.gpsMode = "3D\\\n";
  cases.push_back(
      {"NonASCIIAndInvalidUTF8", texts,
       "{\"TSB-Header\":{\"rollingStockNumber\":\"Z\xc3\xbcg\\u003c1\\u003e\\u0026\\\"2\\\"\","
       R"("timeOfGeneration":"GEN"},"gnssValues":{)"
       R"("dilutionOfPrecision":{"HDOP":0.9,"VDOP":1.3,"PDOP":1.6},)"
       R"("heading":{"heading":123.4,"timeOfMeasurement":"2023-06-27T14:16:16.250Z"},)"
       R"("speedOverGround":{"speedOverGround":87.264,"timeOfMeasurement":"2023-06-27T14:16:16.250Z"},)"
       R"("position":{"time":"14:16:16Z\u2028","numberOfSatelliteFixes":9,"gpsMode":"3D\\\n",)"
       R"("latitude":47.37764166666666,"longitude":8.556,"elevation":408.3},)"
       R"("measurementMetaData":{"source":"GNSS\ufffd1"}}})"});
  return cases;
}

class GnssDataBodyTest : public ::testing::TestWithParam<Case> {};

// The body reaches the server byte for byte; the generation time is the build time, in UTC with
// milliseconds and Z.
TEST_P(GnssDataBodyTest, ReachesTheServerByteExact) {
  const Case& c = GetParam();
  httpserver::Server server;
  logcapture::LogCapture quiet(logging::Level::Info);
  ItDelivery deliver = MakeDelivery(server.Url("/v1/gnssdata"));
  // Flooring to milliseconds makes the lower bound no later than a generation time cut to
  // milliseconds at the same instant. Without it the EXPECT_GE could fail within the same
  // millisecond.
  const auto before = floor<milliseconds>(system_clock::now());
  // Delivery succeeds because the local server answers with its default handler.
  ASSERT_TRUE(deliver(c.m).has_value());
  const auto after = system_clock::now();

  ASSERT_EQ(server.RequestCount(), 1u);
  const httpserver::Request req = server.Requests()[0];
  EXPECT_EQ(req.method, "PUT");
  EXPECT_EQ(req.target, "/v1/gnssdata");
  EXPECT_EQ(req.Header("Content-Type"), "application/json");

  std::smatch gen;
  // The pattern accepts only the fixed-width UTC form with three fractional digits and Z. Because
  // the width is fixed, the string comparisons below order the times correctly.
  ASSERT_TRUE(std::regex_search(
      req.body, gen,
      std::regex(R"re("timeOfGeneration":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")re")))
      << req.body;
  const std::string generated = gen[1];
  EXPECT_GE(generated, datetimeutil::ToRfc3339DateTime(before));
  EXPECT_LE(generated, datetimeutil::ToRfc3339DateTime(after));

  std::string want = c.body;
  // Splices the received generation time into the expected text, so the comparison covers every
  // other byte of the body.
  want.replace(want.find("GEN"), 3, generated);
  EXPECT_EQ(req.body, want);
}

// Each case name becomes the test name, so names must stay unique and valid as gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Table, GnssDataBodyTest, ::testing::ValuesIn(Cases()),
                         [](const auto& p) { return p.param.name; });

TEST(BuildGnssDataForIt, MeasurementTimeTwiceAndBuildTimeApart) {
  Measurement m = Typical();
  // Builds the message directly, with no HTTP, so the fields can be checked one by one.
  const GnssDataForIt msg = BuildGnssDataForIt(m);
  EXPECT_EQ(msg.gnssValues.heading.timeOfMeasurement, "2023-06-27T14:16:16.250Z");
  EXPECT_EQ(msg.gnssValues.speedOverGround.timeOfMeasurement,
            msg.gnssValues.heading.timeOfMeasurement);
  // The generation time is taken at build time. The fixed measurement time lies in the past, so
  // the two must differ.
  EXPECT_NE(msg.tsbHeader.timeOfGeneration, msg.gnssValues.heading.timeOfMeasurement);
  EXPECT_EQ(msg.tsbHeader.rollingStockNumber, "4711");
  EXPECT_EQ(msg.gnssValues.position.time, "14:16:16Z");
}

TEST(PostGnssDataToIt, FailureIsReturnedAndLoggedThenRecoveryLogged) {
  // Shared between the server handler and the test body. Switching it to 200 between the two
  // deliveries turns the failure into a recovery.
  std::atomic<unsigned> status{503};
  httpserver::Server server(
      [&](const httpserver::Request&) { return httpserver::Status(status.load()); });
  logcapture::LogCapture log(logging::Level::Info);
  auto dedup = std::make_shared<logging::LogDeduplicator>();
  ItDelivery deliver = MakeDelivery(server.Url("/v1/gnssdata"), dedup);

  auto res = deliver(Typical());
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().Text(), "failed to PUT GNSSData to IT: 503 Service Unavailable");
  status = 200;
  EXPECT_TRUE(deliver(Typical()).has_value());

  const auto records = log.Records();
  // Exactly two lines: the failure as error, then one info line on the first success after it. A
  // success with no earlier failure would log nothing.
  ASSERT_EQ(records.size(), 2u) << log.Text();
  EXPECT_EQ(records[0].Level(), "error");
  EXPECT_EQ(records[0].Message(), "failed to PUT GNSSData to IT: 503 Service Unavailable");
  EXPECT_EQ(records[1].Level(), "info");
  EXPECT_EQ(records[1].Message(), "Resumed delivery of GNSSData to IT");
  // Every line carries the stream field set in MakeDelivery, the destination URL and the JSON body
  // being sent.
  for (const auto& r : records) {
    EXPECT_EQ(r.Get("stream"), "gnss") << r.line;
    EXPECT_EQ(r.Get("itURL"), server.Url("/v1/gnssdata")) << r.line;
    EXPECT_TRUE(r.Get("measurement").starts_with(R"({"TSB-Header":)")) << r.line;
  }
  // The flow's de-duplicator is the one the sender logs through.
  const auto remembered = dedup->Snapshot();
  ASSERT_FALSE(remembered.empty());
  EXPECT_EQ(remembered[0].msg, "Resumed delivery of GNSSData to IT");
}

// A host that does not resolve here: a fix JSON cannot carry fails before it is looked up, and the
// line names the destination it was meant for.
TEST(PostGnssDataToIt, AnUnencodableFixFailsBeforeAnyLookupAndNamesTheDestination) {
  logcapture::LogCapture log(logging::Level::Info);
  // The host is never reached. The failure must come from encoding, before any network step.
  ItDelivery deliver = MakeDelivery("http://it.example:8080/v1/gnssdata");
  Measurement m = Typical();
  // JSON has no NaN, so encoding fails and names the offending key, latitude.
  m.position.latitude = std::numeric_limits<double>::quiet_NaN();  // fails before any lookup
  auto res = deliver(m);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().Text(),
            R"(failed to PUT GNSSData to IT: json: unsupported value NaN for "latitude")");
  const auto records = log.Records();
  // A single error line, still tagged with the intended URL even though no request was made.
  ASSERT_EQ(records.size(), 1u) << log.Text();
  EXPECT_EQ(records[0].Get("itURL"), "http://it.example:8080/v1/gnssdata") << records[0].line;
}

}  // namespace
}  // namespace position::gnss
