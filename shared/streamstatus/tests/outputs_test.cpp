// The three outputs for records in known states, at times the test chooses. The expected lines are
// written out by hand from the thresholds (fix and speed: WARN after 10 s, CRIT after 30 s; AMQP:
// WARN after 60 s without a publication).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shared/streamstatus/local_check.h"
#include "shared/streamstatus/prometheus_text.h"
#include "shared/streamstatus/status.h"
#include "shared/streamstatus/status_line.h"

namespace position::streamstatus {
namespace {

using namespace std::chrono_literals;

// The service's start; every time below is counted from it.
const Clock::time_point kStart = Clock::time_point{} + 1000s;

// With kStart at 1000 s on the steady clock, At(100s) lies in whole second 1100, the second in
// which a fix there is counted.
Clock::time_point At(Clock::duration sinceStart) { return kStart + sinceStart; }

// One case of the local check test: `set` puts the records into their state, `now` is the reading
// time counted from the start, and `line` is the single stream line expected under the header.
struct LineCase {
  const char* name;
  std::function<void(Status&)> set;
  Clock::duration now;
  std::string line;
};

class LocalCheckLine : public ::testing::TestWithParam<LineCase> {};

// Each case uses exactly one stream, so the output is expected to be the header and that stream's
// line alone; a fresh Status per case keeps records from one case out of the next.
TEST_P(LocalCheckLine, OneStream) {
  const LineCase& c = GetParam();
  Status status(kStart);
  c.set(status);
  EXPECT_EQ(LocalCheckLines(status, At(c.now)), (std::vector<std::string>{"<<<local>>>", c.line}));
}

// Each call adds one fix to the second its time falls in, and marks the antenna used and connected
// again.
void ConnectedWithFixAt(Status& s, int antenna, Clock::duration fix) {
  s.Antenna(antenna).Use();
  s.Antenna(antenna).SetConnected(true);
  s.Antenna(antenna).ReportFix(At(fix));
}

// Marks the endpoint used and hands back its record, so a case can report into it in one
// expression.
ItRecord& UsedIt(Status& s, Endpoint e) {
  s.It(e).Use();
  return s.It(e);
}

// In FreshFix the fix is at 100 s and the reading at 101.4 s: age 1.4 s, under kFixWarn, so state
// 0, and its second 1100 lies in the window 1041 to 1100 counted at second 1101, giving 1 fix per
// minute. The boundary cases after it show the strict thresholds: exactly 10 s is OK and 10 s plus
// 1 ms is WARN, though both print as 10.0, since Judge compares the unrounded age.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalCheckLine,
    ::testing::Values(
        LineCase{"FreshFix", [](Status& s) { ConnectedWithFixAt(s, 1, 100s); }, 101400ms,
                 "0 \"Position GNSS1\" connected=1|fix_age=1.4;10;30|fixes_per_minute=1 "
                 "connected, last fix 1.4 s ago, 1 fixes/min"},
        LineCase{"DisconnectedOldFix",
                 [](Status& s) {
                   // Disconnecting leaves the last fix and the per-second counts as they were; the
                   // CRIT comes from the connection alone.
                   ConnectedWithFixAt(s, 2, 100s);
                   s.Antenna(2).SetConnected(false);
                 },
                 142s,
                 // The fix is 42 s old: still within the last minute.
                 "2 \"Position GNSS2\" connected=0|fix_age=42.0;10;30|fixes_per_minute=1 "
                 "not connected, last fix 42.0 s ago, 1 fixes/min"},
        LineCase{"DisconnectedFreshFix",
                 [](Status& s) {
                   // A fix only 1 s old does not help a disconnected antenna, which is CRIT before
                   // its age is looked at.
                   ConnectedWithFixAt(s, 1, 100s);
                   s.Antenna(1).SetConnected(false);
                 },
                 101s,
                 "2 \"Position GNSS1\" connected=0|fix_age=1.0;10;30|fixes_per_minute=1 "
                 "not connected, last fix 1.0 s ago, 1 fixes/min"},
        LineCase{"FixTenSecondsOldIsOk", [](Status& s) { ConnectedWithFixAt(s, 1, 100s); }, 110s,
                 "0 \"Position GNSS1\" connected=1|fix_age=10.0;10;30|fixes_per_minute=1 "
                 "connected, last fix 10.0 s ago, 1 fixes/min"},
        LineCase{"FixJustOverTenSecondsWarns", [](Status& s) { ConnectedWithFixAt(s, 1, 100s); },
                 110s + 1ms,
                 "1 \"Position GNSS1\" connected=1|fix_age=10.0;10;30|fixes_per_minute=1 "
                 "connected, last fix 10.0 s ago, 1 fixes/min"},
        LineCase{"FixThirtySecondsOldWarns", [](Status& s) { ConnectedWithFixAt(s, 1, 100s); },
                 130s,
                 "1 \"Position GNSS1\" connected=1|fix_age=30.0;10;30|fixes_per_minute=1 "
                 "connected, last fix 30.0 s ago, 1 fixes/min"},
        LineCase{"FixJustOverThirtySecondsIsCritical",
                 [](Status& s) { ConnectedWithFixAt(s, 1, 100s); }, 130s + 1ms,
                 "2 \"Position GNSS1\" connected=1|fix_age=30.0;10;30|fixes_per_minute=1 "
                 "connected, last fix 30.0 s ago, 1 fixes/min"},
        LineCase{"NoFixYetAgesFromTheStart",
                 [](Status& s) {
                   // Connected but without a fix, the age counts from kStart: 12 s is over
                   // kFixWarn, so WARN, with the no fix yet text. The next case uses an antenna
                   // without connecting it: 3 s is under every threshold, yet it is CRIT.
                   s.Antenna(1).Use();
                   s.Antenna(1).SetConnected(true);
                 },
                 12s,
                 "1 \"Position GNSS1\" connected=1|fix_age=12.0;10;30|fixes_per_minute=0 "
                 "connected, no fix yet (started 12.0 s ago), 0 fixes/min"},
        LineCase{"NeverConnected", [](Status& s) { s.Antenna(2).Use(); }, 3s,
                 "2 \"Position GNSS2\" connected=0|fix_age=3.0;10;30|fixes_per_minute=0 "
                 "not connected, no fix yet (started 3.0 s ago), 0 fixes/min"},
        LineCase{"ItDelivering",
                 [](Status& s) { UsedIt(s, Endpoint::kGnssData).ReportSuccess(At(20s)); }, 20900ms,
                 "0 \"Position IT gnssdata\" last_success_age=0.9|failures_in_a_row=0|"
                 "breaker_open=0 last success 0.9 s ago, 0 failures in a row, breaker closed"},
        LineCase{"ItOneFailureWarns",
                 [](Status& s) {
                   // A success at 20 s and then one failure: the 2.0 s age is not judged, but any
                   // failure count above zero is WARN.
                   ItRecord& it = UsedIt(s, Endpoint::kSpeedOverGround);
                   it.ReportSuccess(At(20s));
                   it.ReportFailure();
                 },
                 22s,
                 "1 \"Position IT speedoverground\" last_success_age=2.0|failures_in_a_row=1|"
                 "breaker_open=0 last success 2.0 s ago, 1 failure in a row, breaker closed"},
        LineCase{"ItFiveFailuresWithoutABreakerWarns",
                 [](Status& s) {
                   // Five failures equal kFailuresCrit without exceeding it, so the count above
                   // zero gives WARN only.
                   ItRecord& it = UsedIt(s, Endpoint::kSpeedOverGround);
                   it.ReportSuccess(At(20s));
                   for (int i = 0; i < 5; ++i) it.ReportFailure();
                 },
                 25s,
                 "1 \"Position IT speedoverground\" last_success_age=5.0|failures_in_a_row=5|"
                 "breaker_open=0 last success 5.0 s ago, 5 failures in a row, breaker closed"},
        LineCase{"ItSixFailuresWithoutABreakerIsCritical",
                 [](Status& s) {
                   // Six failures exceed kFailuresCrit, making the endpoint CRIT with its breaker
                   // still closed.
                   ItRecord& it = UsedIt(s, Endpoint::kStateDetermination);
                   it.ReportSuccess(At(20s));
                   for (int i = 0; i < 6; ++i) it.ReportFailure();
                 },
                 26s,
                 "2 \"Position IT statedetermination\" last_success_age=6.0|failures_in_a_row=6|"
                 "breaker_open=0 last success 6.0 s ago, 6 failures in a row, breaker closed"},
        LineCase{"ItBreakerOpen",
                 [](Status& s) {
                   // The open breaker gives CRIT and breaker_open=1; the 70.0 s success age (90
                   // minus 20) is shown but plays no part in the state.
                   ItRecord& it = UsedIt(s, Endpoint::kGnssData);
                   it.ReportSuccess(At(20s));
                   for (int i = 0; i < 6; ++i) it.ReportFailure();
                   it.SetBreaker(Breaker::kOpen);
                 },
                 90s,
                 "2 \"Position IT gnssdata\" last_success_age=70.0|failures_in_a_row=6|"
                 "breaker_open=1 last success 70.0 s ago, 6 failures in a row, breaker open"},
        LineCase{"ItHalfOpenWarnsAfterASuccess",
                 [](Status& s) {
                   // The success resets the failure count to 0 but not the breaker, so half-open
                   // alone keeps WARN. In the next case an endpoint with no event stays OK at 300
                   // s, as no endpoint age is judged.
                   ItRecord& it = UsedIt(s, Endpoint::kStateDetermination);
                   it.ReportFailure();
                   it.SetBreaker(Breaker::kHalfOpen);
                   it.ReportSuccess(At(70s));
                 },
                 71s,
                 "1 \"Position IT statedetermination\" last_success_age=1.0|failures_in_a_row=0|"
                 "breaker_open=0 last success 1.0 s ago, 0 failures in a row, breaker half-open"},
        LineCase{"ItNothingSentYetIsOk",
                 [](Status& s) { UsedIt(s, Endpoint::kStateDetermination); }, 300s,
                 "0 \"Position IT statedetermination\" last_success_age=300.0|failures_in_a_row=0|"
                 "breaker_open=0 no success yet (started 300.0 s ago), 0 failures in a row, "
                 "breaker closed"},
        LineCase{"AmqpNotTriedYet", [](Status& s) { s.Amqp().Use(); }, 500s,
                 "0 \"Position AMQP\" connected=0|last_publish_age=500.0;60; not connected yet"},
        LineCase{"AmqpRefused",
                 [](Status& s) {
                   // SetConnected(false) marks the publisher as tried, so a refused first attempt
                   // is CRIT, where the case before it, never tried, is OK at 500 s.
                   s.Amqp().Use();
                   s.Amqp().SetConnected(false);
                 },
                 5s,
                 "2 \"Position AMQP\" connected=0|last_publish_age=5.0;60; not connected, no "
                 "publication yet (started 5.0 s ago)"},
        LineCase{"AmqpPublishing",
                 [](Status& s) {
                   // Published at 40 s and read at 40.9 s gives an age of 0.9 s while connected,
                   // so OK.
                   s.Amqp().Use();
                   s.Amqp().SetConnected(true);
                   s.Amqp().ReportPublication(At(40s));
                 },
                 40900ms,
                 "0 \"Position AMQP\" connected=1|last_publish_age=0.9;60; connected, last "
                 "publication 0.9 s ago"},
        LineCase{"AmqpSixtySecondsIdleIsOk",
                 [](Status& s) {
                   // 60 s after the publication is not more than kPublicationWarn, so the state
                   // stays OK.
                   s.Amqp().Use();
                   s.Amqp().SetConnected(true);
                   s.Amqp().ReportPublication(At(40s));
                 },
                 100s,
                 "0 \"Position AMQP\" connected=1|last_publish_age=60.0;60; connected, last "
                 "publication 60.0 s ago"},
        LineCase{"AmqpIdleOverSixtySecondsWarns",
                 [](Status& s) {
                   // At 61 s the connected publisher turns WARN; publication age is judged only
                   // once it has tried and is connected.
                   s.Amqp().Use();
                   s.Amqp().SetConnected(true);
                   s.Amqp().ReportPublication(At(40s));
                 },
                 101s,
                 "1 \"Position AMQP\" connected=1|last_publish_age=61.0;60; connected, last "
                 "publication 61.0 s ago"},
        LineCase{"AmqpLostAfterPublishing",
                 [](Status& s) {
                   // Losing the connection is CRIT although the last publication is only 2 s old;
                   // the age keeps counting from that publication.
                   s.Amqp().Use();
                   s.Amqp().SetConnected(true);
                   s.Amqp().ReportPublication(At(40s));
                   s.Amqp().SetConnected(false);
                 },
                 42s,
                 "2 \"Position AMQP\" connected=0|last_publish_age=2.0;60; not connected, last "
                 "publication 2.0 s ago"},
        LineCase{"TcmsFresh",
                 [](Status& s) {
                   // A speed at 50 s read at 50.5 s is 0.5 s old, under kSpeedWarn.
                   s.Tcms().Use();
                   s.Tcms().ReportSpeed(At(50s));
                 },
                 50500ms, "0 \"Position TCMS\" speed_age=0.5;10;30 last valid speed 0.5 s ago"},
        LineCase{"TcmsTenSecondsIsOk",
                 [](Status& s) {
                   // Exactly 10 s after the speed is still OK.
                   s.Tcms().Use();
                   s.Tcms().ReportSpeed(At(50s));
                 },
                 60s, "0 \"Position TCMS\" speed_age=10.0;10;30 last valid speed 10.0 s ago"},
        LineCase{"TcmsOverTenSecondsWarns",
                 [](Status& s) {
                   // 10 s plus 1 ms is WARN, while AgeText still prints 10.0.
                   s.Tcms().Use();
                   s.Tcms().ReportSpeed(At(50s));
                 },
                 60s + 1ms, "1 \"Position TCMS\" speed_age=10.0;10;30 last valid speed 10.0 s ago"},
        LineCase{"TcmsThirtySecondsWarns",
                 [](Status& s) {
                   // Exactly 30 s stays WARN rather than CRIT.
                   s.Tcms().Use();
                   s.Tcms().ReportSpeed(At(50s));
                 },
                 80s, "1 \"Position TCMS\" speed_age=30.0;10;30 last valid speed 30.0 s ago"},
        LineCase{"TcmsOverThirtySecondsIsCritical",
                 [](Status& s) {
                   // 30 s plus 1 ms crosses kSpeedCrit. The case after it never reports a speed,
                   // so its age counts from the start and 35 s is CRIT.
                   s.Tcms().Use();
                   s.Tcms().ReportSpeed(At(50s));
                 },
                 80s + 1ms, "2 \"Position TCMS\" speed_age=30.0;10;30 last valid speed 30.0 s ago"},
        LineCase{"TcmsNeverSpoke", [](Status& s) { s.Tcms().Use(); }, 35s,
                 "2 \"Position TCMS\" speed_age=35.0;10;30 no valid speed yet (started 35.0 s "
                 "ago)"}),
    [](const auto& p) { return std::string(p.param.name); });

// The whole unit: streams in the fixed order, whatever order they were used in.
Status& FullUnit(Status& s) {
  // Streams are used here from last to first, yet every output lists GNSS1, GNSS2, the endpoints,
  // AMQP, TCMS, because Judge walks fixed orders rather than the order of use.
  s.Tcms().Use();
  s.Tcms().ReportSpeed(At(99500ms));
  s.Amqp().Use();
  s.Amqp().SetConnected(true);
  s.Amqp().ReportPublication(At(99100ms));
  UsedIt(s, Endpoint::kStateDetermination).ReportSuccess(At(99s));
  // Only a failure: with no success its age counts from the start (100.0 s at the reading), and
  // the single failure makes it WARN.
  UsedIt(s, Endpoint::kSpeedOverGround).ReportFailure();
  UsedIt(s, Endpoint::kGnssData).ReportSuccess(At(99100ms));
  // Used but never connected: CRIT, with 0 fixes and an age of 100.0 s from the start.
  s.Antenna(2).Use();
  // One fix 0.6 s into each second from 40 to 99: read At(100s), the window holds seconds 1040 to
  // 1099, 60 of the 61 slots, so 60 fixes per minute, and the last fix at 99.6 s is 0.4 s old.
  for (int second = 40; second < 100; ++second)
    ConnectedWithFixAt(s, 1, std::chrono::seconds(second) + 600ms);
  return s;
}

// Every expected age follows from FullUnit's times, e.g. the publication at 99.1 s is 0.9 s old
// and the speed at 99.5 s is 0.5 s old at the 100 s reading.
TEST(LocalCheckLines, EveryStreamInOrder) {
  Status status(kStart);
  EXPECT_EQ(
      LocalCheckLines(FullUnit(status), At(100s)),
      (std::vector<std::string>{
          "<<<local>>>",
          "0 \"Position GNSS1\" connected=1|fix_age=0.4;10;30|fixes_per_minute=60 connected, last "
          "fix 0.4 s ago, 60 fixes/min",
          "2 \"Position GNSS2\" connected=0|fix_age=100.0;10;30|fixes_per_minute=0 not connected, "
          "no fix yet (started 100.0 s ago), 0 fixes/min",
          "0 \"Position IT gnssdata\" last_success_age=0.9|failures_in_a_row=0|breaker_open=0 last "
          "success 0.9 s ago, 0 failures in a row, breaker closed",
          "1 \"Position IT speedoverground\" last_success_age=100.0|failures_in_a_row=1|"
          "breaker_open=0 no success yet (started 100.0 s ago), 1 failure in a row, breaker "
          "closed",
          "0 \"Position IT statedetermination\" last_success_age=1.0|failures_in_a_row=0|"
          "breaker_open=0 last success 1.0 s ago, 0 failures in a row, breaker closed",
          "0 \"Position AMQP\" connected=1|last_publish_age=0.9;60; connected, last publication "
          "0.9 s ago",
          "0 \"Position TCMS\" speed_age=0.5;10;30 last valid speed 0.5 s ago",
      }));
}

// Judge skips any record whose Used() is false, whatever was reported into it, so the file is the
// header alone.
TEST(LocalCheckLines, NothingInUseIsTheHeaderAlone) {
  Status status(kStart);
  status.Antenna(1).SetConnected(true);  // reported, but not in use on this unit
  status.Tcms().ReportSpeed(At(1s));
  EXPECT_EQ(LocalCheckLines(status, At(2s)), std::vector<std::string>{"<<<local>>>"});
}

// The same unit as Prometheus text: position_check_state carries the local check's numbers (GNSS2
// 2, speedoverground 1), and the antenna and endpoint families follow the same fixed order.
TEST(PrometheusText, EveryStream) {
  Status status(kStart);
  EXPECT_EQ(PrometheusText(FullUnit(status), At(100s), "0.1.0"),
            "# HELP position_build_info The version of the running service.\n"
            "# TYPE position_build_info gauge\n"
            "position_build_info{version=\"0.1.0\"} 1\n"
            "# HELP position_check_state The state of the service's Checkmk local check: 0 OK, "
            "1 WARN, 2 CRIT.\n"
            "# TYPE position_check_state gauge\n"
            "position_check_state{service=\"Position GNSS1\"} 0\n"
            "position_check_state{service=\"Position GNSS2\"} 2\n"
            "position_check_state{service=\"Position IT gnssdata\"} 0\n"
            "position_check_state{service=\"Position IT speedoverground\"} 1\n"
            "position_check_state{service=\"Position IT statedetermination\"} 0\n"
            "position_check_state{service=\"Position AMQP\"} 0\n"
            "position_check_state{service=\"Position TCMS\"} 0\n"
            "# HELP position_antenna_connected Whether the antenna's TCP connection is up.\n"
            "# TYPE position_antenna_connected gauge\n"
            "position_antenna_connected{antenna=\"1\"} 1\n"
            "position_antenna_connected{antenna=\"2\"} 0\n"
            "# HELP position_antenna_last_fix_age_seconds Seconds since the antenna's last valid "
            "fix (since the start without one).\n"
            "# TYPE position_antenna_last_fix_age_seconds gauge\n"
            "position_antenna_last_fix_age_seconds{antenna=\"1\"} 0.4\n"
            "position_antenna_last_fix_age_seconds{antenna=\"2\"} 100.0\n"
            "# HELP position_antenna_fixes_per_minute Valid fixes of the antenna in the last "
            "minute.\n"
            "# TYPE position_antenna_fixes_per_minute gauge\n"
            "position_antenna_fixes_per_minute{antenna=\"1\"} 60\n"
            "position_antenna_fixes_per_minute{antenna=\"2\"} 0\n"
            "# HELP position_it_last_success_age_seconds Seconds since the endpoint's last "
            "delivery (since the start without one).\n"
            "# TYPE position_it_last_success_age_seconds gauge\n"
            "position_it_last_success_age_seconds{endpoint=\"gnssdata\"} 0.9\n"
            "position_it_last_success_age_seconds{endpoint=\"speedoverground\"} 100.0\n"
            "position_it_last_success_age_seconds{endpoint=\"statedetermination\"} 1.0\n"
            "# HELP position_it_failures_in_a_row Failed deliveries to the endpoint since the last "
            "one.\n"
            "# TYPE position_it_failures_in_a_row gauge\n"
            "position_it_failures_in_a_row{endpoint=\"gnssdata\"} 0\n"
            "position_it_failures_in_a_row{endpoint=\"speedoverground\"} 1\n"
            "position_it_failures_in_a_row{endpoint=\"statedetermination\"} 0\n"
            "# HELP position_it_breaker_state The endpoint's circuit breaker: 0 closed, "
            "1 half-open, 2 open.\n"
            "# TYPE position_it_breaker_state gauge\n"
            "position_it_breaker_state{endpoint=\"gnssdata\"} 0\n"
            "position_it_breaker_state{endpoint=\"speedoverground\"} 0\n"
            "position_it_breaker_state{endpoint=\"statedetermination\"} 0\n"
            "# HELP position_amqp_connected Whether the AMQP publisher is connected.\n"
            "# TYPE position_amqp_connected gauge\n"
            "position_amqp_connected 1\n"
            "# HELP position_amqp_last_publish_age_seconds Seconds since the last publication "
            "(since the start without one).\n"
            "# TYPE position_amqp_last_publish_age_seconds gauge\n"
            "position_amqp_last_publish_age_seconds 0.9\n"
            "# HELP position_tcms_last_speed_age_seconds Seconds since the last valid speed from "
            "the TCMS (since the start without one).\n"
            "# TYPE position_tcms_last_speed_age_seconds gauge\n"
            "position_tcms_last_speed_age_seconds 0.5\n");
}

TEST(PrometheusText, OnlyTheStreamsInUse) {
  // A unit without TCMS and with one antenna: no speed, no GNSS2, no speed or state endpoint.
  Status status(kStart);
  // Only antenna 2 is used, with a fix 1 s old at the reading, so state 0; antenna 1 is absent,
  // not shown as zero.
  ConnectedWithFixAt(status, 2, 5s);
  // An open breaker with nothing sent is CRIT, and its breaker gauge is 2, the value of
  // Breaker::kOpen.
  UsedIt(status, Endpoint::kGnssData).SetBreaker(Breaker::kOpen);
  // Used but never tried: the connected gauge is 0 while the check state stays OK.
  status.Amqp().Use();
  const std::string text = PrometheusText(status, At(6s), "1.2.3");
  EXPECT_NE(text.find("position_check_state{service=\"Position GNSS2\"} 0\n"), std::string::npos);
  EXPECT_NE(text.find("position_check_state{service=\"Position IT gnssdata\"} 2\n"),
            std::string::npos);
  EXPECT_NE(text.find("position_it_breaker_state{endpoint=\"gnssdata\"} 2\n"), std::string::npos);
  EXPECT_NE(text.find("position_amqp_connected 0\n"), std::string::npos);
  EXPECT_NE(text.find("position_build_info{version=\"1.2.3\"} 1\n"), std::string::npos);
  // Streams never used leave no trace in the text, not even an empty family with its HELP line.
  for (const char* absent : {"antenna=\"1\"", "GNSS1", "speedoverground", "statedetermination",
                             "TCMS", "position_tcms"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
}

// Every family but the build info has no samples, and Writer drops those together with their HELP
// and TYPE lines.
TEST(PrometheusText, NothingInUseIsTheBuildAlone) {
  Status status(kStart);
  EXPECT_EQ(PrometheusText(status, At(1s), "0.1.0"),
            "# HELP position_build_info The version of the running service.\n"
            "# TYPE position_build_info gauge\n"
            "position_build_info{version=\"0.1.0\"} 1\n");
}

// The quote and the backslash in the version each come out with a backslash in front, and the line
// feed as backslash followed by n.
TEST(PrometheusText, LabelValuesAreEscaped) {
  Status status(kStart);
  EXPECT_NE(PrometheusText(status, At(1s), "a\"b\\c\nd").find("{version=\"a\\\"b\\\\c\\nd\"} 1\n"),
            std::string::npos);
}

// Laid out like LineCase, but with the whole summary line as the expected value.
struct StatusLineCase {
  const char* name;
  std::function<void(Status&)> set;
  Clock::duration now;
  std::string line;
};

class StatusLineTest : public ::testing::TestWithParam<StatusLineCase> {};

TEST_P(StatusLineTest, Summary) {
  const StatusLineCase& c = GetParam();
  Status status(kStart);
  c.set(status);
  EXPECT_EQ(StatusLine(status, At(c.now)), c.line);
}

// AllWell reads the full unit at 100 s: one of its two antennas is connected, so 1 antenna, and
// the IT part names speedoverground, whose single failure makes it WARN.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLineTest,
    ::testing::Values(
        StatusLineCase{"AllWell", [](Status& s) { FullUnit(s); }, 100s,
                       "1 antenna, fix 0.4 s old, IT failing: speedoverground, AMQP ok, speed "
                       "0.5 s old"},
        StatusLineCase{"TwoAntennasFreshestFix",
                       [](Status& s) {
                         // Fixes at 10 s and 12 s read at 12.4 s are 2.4 and 0.4 s old; the
                         // summary shows the freshest, 0.4.
                         ConnectedWithFixAt(s, 1, 10s);
                         ConnectedWithFixAt(s, 2, 12s);
                         UsedIt(s, Endpoint::kGnssData).ReportSuccess(At(12s));
                         // Used but never tried reads not connected yet rather than down.
                         s.Amqp().Use();
                       },
                       12400ms, "2 antennas, fix 0.4 s old, IT ok, AMQP not connected yet"},
        StatusLineCase{"EverythingDown",
                       [](Status& s) {
                         // Neither antenna is connected or has a fix, giving 0 antennas and no fix
                         // yet.
                         s.Antenna(1).Use();
                         s.Antenna(2).Use();
                         // The open breaker (CRIT) and the half-open one (WARN) both count as
                         // failing; speedoverground, used with nothing reported, is OK and left
                         // out of the list.
                         UsedIt(s, Endpoint::kGnssData).SetBreaker(Breaker::kOpen);
                         UsedIt(s, Endpoint::kSpeedOverGround);
                         UsedIt(s, Endpoint::kStateDetermination).SetBreaker(Breaker::kHalfOpen);
                         s.Amqp().Use();
                         s.Amqp().SetConnected(false);
                         // A TCMS without any speed reads no speed yet, whatever its age.
                         s.Tcms().Use();
                       },
                       40s,
                       "0 antennas, no fix yet, IT failing: gnssdata, statedetermination, AMQP "
                       "down, no speed yet"},
        StatusLineCase{"TcmsOnly",
                       [](Status& s) {
                         // Without antennas or AMQP those parts are missing entirely, leaving the
                         // IT part and a speed 2.0 s old (5 minus 3).
                         s.Tcms().Use();
                         s.Tcms().ReportSpeed(At(3s));
                         UsedIt(s, Endpoint::kSpeedOverGround).ReportSuccess(At(3s));
                         UsedIt(s, Endpoint::kStateDetermination).ReportSuccess(At(3s));
                       },
                       5s, "IT ok, speed 2.0 s old"},
        StatusLineCase{"NothingInUse", [](Status&) {}, 5s, "no streams in use"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace position::streamstatus
