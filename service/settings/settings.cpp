/*
 * Read fills a Settings record from an Environment, one field per variable. A boolean, duration or
 * broker list that does not parse is stored as that field's error, so reading never fails as a
 * whole. AmqpBrokers and GnssDeliveryPeriod then derive values from the finished record, and ItUrl
 * builds an endpoint's URL from the environment.
 */
#include "service/settings/settings.h"

#include <initializer_list>

#include "shared/amqp/broker_list.h"
#include "shared/env/env.h"
#include "shared/stringutil/text_case.h"

namespace position::settings {
namespace {

// Unset means false; set text that ParseBool rejects becomes an error carrying
// WrongBooleanMessage's text.
errors::Result<bool> Boolean(const Environment& environment, std::string_view name) {
  const std::optional<std::string> text = environment.Get(name);
  if (!text) return false;
  if (const std::optional<bool> value = env::ParseBool(*text)) return *value;
  return errors::Error(WrongBooleanMessage(name));
}

// The first of the two names that is set and not empty.
std::string FirstSet(const Environment& environment, std::string_view upper,
                     std::string_view lower) {
  // The upper-case name is tried first; an empty value counts as unset, so an empty HTTP_PROXY
  // falls through to http_proxy.
  for (const std::string_view name : {upper, lower}) {
    if (auto value = environment.Get(name); value && !value->empty()) return *value;
  }
  return {};
}

// Unset gives a successful empty optional; a parse failure is passed on as the field's error.
errors::Result<std::optional<std::chrono::nanoseconds>> Duration(const Environment& environment,
                                                                 std::string_view name) {
  const std::optional<std::string> text = environment.Get(name);
  if (!text) return std::optional<std::chrono::nanoseconds>();
  auto parsed = env::ParseDuration(*text);
  if (!parsed) return std::move(parsed).error();
  return std::optional(*parsed);
}

// Matches substrings, so a type "XHORY" counts as HOR.
bool IsAnyTrainType(std::string_view type, std::initializer_list<std::string_view> codes) {
  for (const std::string_view code : codes) {
    if (type.find(code) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string WrongBooleanMessage(std::string_view name) {
  return "Found wrong value for " + std::string(name) + ". Expected YES, NO, TRUE, FALSE";
}

std::string ItUrl(const Environment& environment, const ItEndpoint& endpoint) {
  if (auto url = environment.Get(endpoint.variable)) return *url;
  std::string_view path = endpoint.path;
  if (path.starts_with('/')) path.remove_prefix(1);
  return "http://" + environment.GetOr("IT_HOST", kDefaultItHost) + ":8080/" + std::string(path);
}

Settings Read(const Environment& environment) {
  Settings s;
  s.logJson = Boolean(environment, "LOG_JSON");
  // Lower-casing first makes "Development" count as well.
  s.debugLog = stringutil::ToLower(environment.GetOr("ENV", "")) == "development";

  s.rsuNumber = environment.Get("VESK_RSU_NR");
  if (auto type = environment.Get("VESK_RSU_TYPE")) s.rsuType = stringutil::ToUpper(*type);
  // Unset defaults to "NO", and "no" matches after upper-casing, so both give false; an empty
  // value gives true.
  s.wex2 = stringutil::ToUpper(environment.GetOr("VESK_RSU_WEX2", "NO")) != "NO";

  s.ccuClientDisabled = Boolean(environment, "DISABLE_CCUCLIENT");
  s.flirtTcmsClientDisabled = Boolean(environment, "DISABLE_FLIRTTCMSCLIENT");
  s.ccuHost = environment.GetOr("CCU_HOST", kDefaultCcuHost);
  s.gnssThrottlingPeriod = Duration(environment, "GNSS_THROTTLING_PERIOD");

  s.itGnssDataUrl = ItUrl(environment, kGnssDataEndpoint);
  s.itSpeedUrl = ItUrl(environment, kSpeedEndpoint);
  s.itStateUrl = ItUrl(environment, kStateEndpoint);
  s.proxy = itclient::Proxies(FirstSet(environment, "HTTP_PROXY", "http_proxy"),
                              FirstSet(environment, "HTTPS_PROXY", "https_proxy"),
                              FirstSet(environment, "NO_PROXY", "no_proxy"));

  s.amqpUrl = environment.Get("AMQP_URL");
  s.amqpUrls = amqp::ParseBrokerList(s.amqpUrl.value_or(""));
  s.amqpSecret = environment.Get("AMQP_SECRET");
  s.amqpCredential = environment.Get("AMQP_CREDENTIAL");

  s.tcmsHost = environment.GetOr("IM_HOST", kDefaultTcmsHost);
  s.tcmsCommunity = environment.GetOr("IM_COMMUNITY", kDefaultCommunity);

  // An empty TMPDIR keeps the /tmp default.
  if (auto dir = environment.Get("TMPDIR"); dir && !dir->empty()) s.tempDirectory = *dir;

  s.journalStream = environment.Get("JOURNAL_STREAM");
  s.notifySocket = environment.Get("NOTIFY_SOCKET");
  s.watchdogUsec = environment.Get("WATCHDOG_USEC");
  s.watchdogPid = environment.Get("WATCHDOG_PID");
  return s;
}

std::vector<std::string> AmqpBrokers(const Settings& settings) {
  // A list that parsed is used as is; otherwise the raw AMQP_URL text is returned as a single
  // broker.
  if (settings.amqpUrls) return *settings.amqpUrls;
  return {*settings.amqpUrl};
}

std::chrono::nanoseconds GnssDeliveryPeriod(const Settings& settings) {
  // Needs both a successful parse and a set value; a zero duration is still returned here.
  if (settings.gnssThrottlingPeriod && *settings.gnssThrottlingPeriod) {
    return **settings.gnssThrottlingPeriod;
  }
  const std::string type = settings.rsuType.value_or("");
  if (type.find("PEV") != std::string::npos || IsAnyTrainType(type, {"HOR", "LUB", "SKAW"})) {
    return std::chrono::seconds(3);
  }
  return std::chrono::seconds(1);
}

}  // namespace position::settings
