// Every setting of the service, read once from the environment at start-up and checked there. The
// service hands each component what it needs; position-check reads the same record, so the two
// programs cannot disagree about a setting. A value that is wrong is kept as its error, for the
// service to report at the point of start-up where it always has.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/settings/environment.h"
#include "shared/errors/result.h"
#include "shared/itclient/proxy.h"

namespace position::settings {

inline constexpr std::string_view kDefaultCcuHost = "ccu";
inline constexpr std::string_view kDefaultItHost = "it-backend";
inline constexpr std::string_view kDefaultTcmsHost = "tcms-im";
inline constexpr std::string_view kDefaultCommunity = "public";

// One IT endpoint: the variable that names its URL, and the path under IT_HOST otherwise.
struct ItEndpoint {
  std::string_view variable;
  std::string_view path;
};
inline constexpr ItEndpoint kGnssDataEndpoint{"IT_GNSSDATA_URL", "/v1/gnssdata"};
inline constexpr ItEndpoint kSpeedEndpoint{"IT_SPEEDOVERGROUND_URL",
                                           "/v1/rollingstockspeedoverground"};
inline constexpr ItEndpoint kStateEndpoint{"IT_STATEDETERMINATION_URL", "/v1/statedetermination"};

struct Settings {
  // LOG_JSON: the log's format; not set: text.
  errors::Result<bool> logJson = false;
  // ENV is "development" in any case: the log starts at debug level.
  bool debugLog = false;

  // The unit's identity: VESK_RSU_NR as set, VESK_RSU_TYPE in upper case, and whether the unit is
  // a WEX2 variant (VESK_RSU_WEX2 set to anything but NO in any case).
  std::optional<std::string> rsuNumber;
  std::optional<std::string> rsuType;
  bool wex2 = false;

  // DISABLE_CCUCLIENT and DISABLE_FLIRTTCMSCLIENT; not set: false.
  errors::Result<bool> ccuClientDisabled = false;
  errors::Result<bool> flirtTcmsClientDisabled = false;

  std::string ccuHost{kDefaultCcuHost};  // CCU_HOST, even when empty

  // GNSS_THROTTLING_PERIOD: not set, a duration, or why it is not one.
  errors::Result<std::optional<std::chrono::nanoseconds>> gnssThrottlingPeriod =
      std::optional<std::chrono::nanoseconds>();

  // The IT endpoints: each its variable when set (even empty), else
  // "http://<IT_HOST>:8080/<path>".
  std::string itGnssDataUrl;
  std::string itSpeedUrl;
  std::string itStateUrl;
  // HTTP_PROXY, HTTPS_PROXY and NO_PROXY (or their lower-case names), loopback exempt.
  itclient::ProxySettings proxy;

  // AMQP_URL, AMQP_SECRET and AMQP_CREDENTIAL; without a URL nothing is published.
  std::optional<std::string> amqpUrl;
  // AMQP_URL's brokers in the order a unit tries them (amqp::ParseBrokerList), or why the list is
  // wrong.
  errors::Result<std::vector<std::string>> amqpUrls = std::vector<std::string>();
  std::optional<std::string> amqpSecret;
  std::optional<std::string> amqpCredential;

  // The TCMS agent: IM_HOST (even empty) and the read community IM_COMMUNITY, a password.
  std::string tcmsHost{kDefaultTcmsHost};
  std::string tcmsCommunity{kDefaultCommunity};

  // Where the spool files are written first: TMPDIR when set and not empty, else /tmp.
  std::string tempDirectory = "/tmp";

  // What systemd tells the service: the journal stream standard error may be connected to, its
  // notification socket and the watchdog it asks for.
  std::optional<std::string> journalStream;
  std::optional<std::string> notifySocket;
  std::optional<std::string> watchdogUsec;
  std::optional<std::string> watchdogPid;
};

Settings Read(const Environment& environment);

// The text a wrong boolean setting is reported with on standard error.
std::string WrongBooleanMessage(std::string_view name);

// The GNSS delivery period: GNSS_THROTTLING_PERIOD when set and valid (zero and negative
// included); otherwise 3 s on the unit types with PEV, HOR, LUB or SKAW in their name, else 1 s.
std::chrono::nanoseconds GnssDeliveryPeriod(const Settings& settings);

// The brokers the service dials, in order: AMQP_URL's list. A wrong list is dialled as the one text
// it is, which fails as a wrong URL always has, logged at each attempt. Empty without AMQP_URL.
std::vector<std::string> AmqpBrokers(const Settings& settings);

// The URL of an IT endpoint by the rule above.
std::string ItUrl(const Environment& environment, const ItEndpoint& endpoint);

}  // namespace position::settings
