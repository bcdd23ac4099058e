/*
 * Runs every check and assembles the report. Settings and masterdata run first, one after the
 * other, because they fill the identity and antenna plan in Shared. The antenna, IT, AMQP, TCMS,
 * spool and health checks then run as parallel jobs until the deadline. The checks that send data
 * wait on Outcome objects, which the antenna checks fill with a measurement and the TCMS check
 * fills with the speed. Finally every secret found in the settings is masked in all rows.
 */
#include "service/position-check/run.h"

#include <condition_variable>
#include <memory>

#include "delivery/gnss/amqp_publisher.h"
#include "delivery/gnss/gnss_data_for_it.h"
#include "service/position-check/report.h"
#include "service/position-check/runner.h"
#include "shared/amqp/endpoint.h"
#include "shared/itclient/url.h"
#include "shared/jsonenc/writer.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"
#include "source/flirttcmsclient/speed_message.h"

namespace position::poscheck {
namespace {

// What the checks that send wait for: the antennas' measurements and the TCMS speed, each
// published once its check is done.
template <class T>
class Outcome {
 public:
  // The first real value wins and later ones are dropped, but every call counts as one report,
  // whether it carries a value or not.
  void Set(std::optional<T> value) {
    syncutil::MutexLock lock(mutex_);
    if (!value_ && value) value_ = std::move(value);
    ++reported_;
    cv_.notify_all();
  }
  // Waits until `expected` checks reported, or the first value, or the stop.
  std::optional<T> Wait(int expected, std::stop_token stop) {
    syncutil::MutexLock lock(mutex_);
    // The wait also ends on a stop request, in which case there may be no value. With expected at
    // 0 it returns at once.
    cv_.wait(mutex_, stop,
             [&]() REQUIRES(mutex_) { return value_.has_value() || reported_ >= expected; });
    return value_;
  }

 private:
  syncutil::Mutex mutex_;
  std::condition_variable_any cv_;  // waits on mutex_ itself, which a MutexLock holds
  std::optional<T> value_ GUARDED_BY(mutex_);
  int reported_ GUARDED_BY(mutex_) = 0;
};

// Held by a shared_ptr that each job captures by value, so it lives as long as the last job that
// holds it.
struct Shared {
  Identity identity;
  AntennaPlan plan;
  Outcome<gnss::Measurement> fix;
  Outcome<double> speed;
  // Counted before any job starts; it is the number of reports a wait for the fix expects.
  int antennas = 0;
};

// An encoding failure gives no body, so the check then sends nothing.
template <class Record>
std::optional<std::string> Body(const Record& r) {
  auto text = jsonenc::Encode(r);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Measures the wall time of the check and overwrites whatever duration the check put in its row.
Row Timed(const std::function<Row()>& check) {
  const auto start = std::chrono::steady_clock::now();
  Row row = check();
  row.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return row;
}

}  // namespace

// Collects the AMQP secret, the passwords from the AMQP, IT and proxy URLs, and the TCMS
// community, the last only when IM_COMMUNITY is set. Empty texts are never added.
std::vector<std::string> SecretsOf(const settings::Settings& settings,
                                   const settings::Environment& environment) {
  std::vector<std::string> secrets;
  auto add = [&](const std::string& s) {
    if (!s.empty()) secrets.push_back(s);
  };
  add(settings.amqpSecret.value_or(""));
  if (auto u = amqp::ParseUrl(settings.amqpUrl.value_or(""))) add(u->password);
  for (const std::string& url : settings::AmqpBrokers(settings)) {
    if (auto u = amqp::ParseUrl(url)) add(u->password);
  }
  if (environment.Get("IM_COMMUNITY")) add(settings.tcmsCommunity);
  for (const std::string& text : {settings.itGnssDataUrl, settings.itSpeedUrl, settings.itStateUrl,
                                  settings.proxy.httpProxy, settings.proxy.httpsProxy}) {
    if (text.empty()) continue;
    auto u = itclient::ParseUrl(text.find("://") == std::string::npos ? "http://" + text : text);
    if (u) add(u->password);
  }
  return secrets;
}

Report Run(const RunOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  auto shared = std::make_shared<Shared>();
  const Places places = options.places;
  const bool send = options.send;
  const settings::Settings& settings = options.settings;

  std::vector<Row> rows;
  rows.push_back(Timed([&] {
    return CheckSettings(settings, options.environment, {options.envFile, options.envFileWarnings},
                         shared->identity);
  }));
  // Runs after the settings check because it reads the identity that check filled. The plan it
  // produces decides which antenna jobs are created below.
  rows.push_back(Timed([&] { return CheckMasterdata(shared->identity, places, shared->plan); }));

  std::vector<Job> jobs;
  // No antenna jobs are created, so antennas stays 0 and every wait for the fix returns at once
  // with nothing.
  if (shared->identity.ccuDisabled) {
    rows.push_back(Skipped("gnss", "DISABLE_CCUCLIENT is set: no antenna is read"));
  } else {
    for (const auto& [antenna, port, on] :
         {std::tuple{"GNSS1", places.gnss1Port, shared->plan.selection.gnss1},
          std::tuple{"GNSS2", places.gnss2Port, shared->plan.selection.gnss2}}) {
      // An antenna that the masterdata does not select gets no job and no row.
      if (!on) continue;
      ++shared->antennas;
      jobs.push_back({antenna == std::string("GNSS1") ? "gnss1" : "gnss2",
                      // A copy, not a capture of the binding, which clang 14 does not know yet.
                      [shared, host = settings.ccuHost, antenna = std::string(antenna),
                       antennaPort = port](std::stop_token stop) {
                        AntennaOutcome out =
                            CheckAntenna(host, antenna, antennaPort, shared->identity.rsu, stop);
                        // Reported even when there is no measurement, so the waiters stop once all
                        // antennas have reported.
                        shared->fix.Set(out.measurement);
                        return out.row;
                      }});
    }
  }
  const itclient::Destination gnssDataTo{settings.itGnssDataUrl, settings.proxy};
  const itclient::Destination speedTo{settings.itSpeedUrl, settings.proxy};
  const itclient::Destination stateTo{settings.itStateUrl, settings.proxy};
  jobs.push_back({"it.gnssdata", [shared, send, gnssDataTo](std::stop_token stop) {
                    std::optional<std::string> body;
                    if (send) {
                      // Returns on the first position, after all antennas have reported, or at the
                      // stop.
                      auto m = shared->fix.Wait(shared->antennas, stop);
                      if (m) body = Body(gnss::BuildGnssDataForIt(*m));
                    }
                    Row row = CheckIt("it.gnssdata", "IT_GNSSDATA_URL", gnssDataTo, body);
                    if (send && !body) row.reason += "; nothing sent: no position was read";
                    return row;
                  }});
  jobs.push_back(
      {"it.speedoverground", [shared, send, speedTo](std::stop_token stop) {
         std::optional<std::string> body;
         if (send) {
           // Exactly one report is expected, the one from the tcms job.
           auto v = shared->speed.Wait(1, stop);
           if (v) {
             body = Body(flirttcmsclient::BuildSpeedOverGroundForIt(shared->identity.rsu, *v));
           }
         }
         Row row = CheckIt("it.speedoverground", "IT_SPEEDOVERGROUND_URL", speedTo, body);
         if (send && !body) row.reason += "; nothing sent: no speed was read";
         return row;
       }});
  // Only the connection is checked; nothing is ever sent to this endpoint.
  jobs.push_back({"it.statedetermination", [stateTo](std::stop_token) {
                    return CheckIt("it.statedetermination", "IT_STATEDETERMINATION_URL", stateTo,
                                   std::nullopt);
                  }});
  jobs.push_back({"amqp", [shared, send, settings](std::stop_token stop) {
                    std::optional<gnss::Measurement> m;
                    if (send) m = shared->fix.Wait(shared->antennas, stop);
                    Row row = CheckAmqp(settings, m, gnss::PreferredAntenna(shared->plan.records));
                    // The note is added only to a row that is ok and has details.
                    if (send && !m && row.status == Status::Ok && row.details.size() > 0) {
                      row.reason += "; nothing published: no position was read";
                    }
                    return row;
                  }});
  const easysnmp::SnmpClient agent{.target = settings.tcmsHost,
                                   .community = settings.tcmsCommunity};
  jobs.push_back({"tcms", [shared, places, agent](std::stop_token stop) {
                    TcmsOutcome out = CheckTcms(shared->identity, places, agent, stop);
                    // Reported even when there is no speed, so the speed wait ends.
                    shared->speed.Set(out.speed);
                    return out.row;
                  }});
  jobs.push_back({"spool", [places, dir = settings.tempDirectory](std::stop_token) {
                    return CheckSpool(places, dir);
                  }});
  jobs.push_back({"health", [places](std::stop_token) { return CheckHealth(places); }});

  // The deadline counts from the start of Run, so the time spent on settings and masterdata comes
  // out of the budget. The job rows follow the two rows checked one after the other.
  RunResult ran = RunParallel(std::move(jobs), start + options.budget);
  for (Row& r : ran.rows) rows.push_back(std::move(r));

  Report report;
  report.rows = std::move(rows);
  // Covers every row before the report leaves Run, so neither output sees a password.
  Scrub(report.rows, SecretsOf(settings, options.environment));
  report.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  report.abandoned = ran.abandoned;
  return report;
}

}  // namespace position::poscheck
