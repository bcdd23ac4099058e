// The settings as operators write them: each variable's default, how its text is read, and the
// error a wrong value is kept as. Every case builds its own environment table; only the test of
// Environment::OfProcess touches the process environment.
#include "service/settings/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "testsupport/scopedenv/scoped_env.h"

namespace position::settings {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// The exceptions every proxy setting ends with: loopback never goes through a proxy.
const std::string kLoopback = "localhost,127.0.0.0/8,::1";

// An environment of the variables given a value; std::nullopt leaves a variable unset.
Environment Of(
    std::initializer_list<std::pair<std::string, std::optional<std::string>>> variables) {
  Environment e;
  for (const auto& [name, value] : variables) {
    if (value) e.Set(name, *value);
  }
  return e;
}

std::string Quoted(const std::optional<std::string>& text) {
  return text ? '"' + *text + '"' : std::string("unset");
}

TEST(Read, AnEmptyEnvironmentGivesTheDefaults) {
  const Settings s = Read(Environment{});
  ASSERT_TRUE(s.logJson.has_value());
  EXPECT_FALSE(*s.logJson);
  EXPECT_FALSE(s.debugLog);
  EXPECT_EQ(s.rsuNumber, std::nullopt);
  EXPECT_EQ(s.rsuType, std::nullopt);
  EXPECT_FALSE(s.wex2);
  ASSERT_TRUE(s.ccuClientDisabled.has_value());
  EXPECT_FALSE(*s.ccuClientDisabled);
  ASSERT_TRUE(s.flirtTcmsClientDisabled.has_value());
  EXPECT_FALSE(*s.flirtTcmsClientDisabled);
  EXPECT_EQ(s.ccuHost, "ccu");
  ASSERT_TRUE(s.gnssThrottlingPeriod.has_value());
  EXPECT_EQ(*s.gnssThrottlingPeriod, std::nullopt);
  EXPECT_EQ(s.itGnssDataUrl, "http://it-backend:8080/v1/gnssdata");
  EXPECT_EQ(s.itSpeedUrl, "http://it-backend:8080/v1/rollingstockspeedoverground");
  EXPECT_EQ(s.itStateUrl, "http://it-backend:8080/v1/statedetermination");
  EXPECT_EQ(s.proxy.httpProxy, "");
  EXPECT_EQ(s.proxy.httpsProxy, "");
  EXPECT_EQ(s.proxy.noProxy, kLoopback);
  EXPECT_EQ(s.amqpUrl, std::nullopt);
  EXPECT_EQ(s.amqpSecret, std::nullopt);
  EXPECT_EQ(s.amqpCredential, std::nullopt);
  EXPECT_EQ(s.tcmsHost, "tcms-im");
  EXPECT_EQ(s.tcmsCommunity, "public");
  EXPECT_EQ(s.tempDirectory, "/tmp");
  EXPECT_EQ(s.notifySocket, std::nullopt);
  EXPECT_EQ(s.watchdogUsec, std::nullopt);
  EXPECT_EQ(s.watchdogPid, std::nullopt);
  EXPECT_EQ(GnssDeliveryPeriod(s), 1s);
}

// The three boolean settings read the same words; each is read from its own variable only.
struct BooleanSetting {
  const char* name;
  errors::Result<bool> Settings::*field;
};
const BooleanSetting kBooleans[] = {
    {"LOG_JSON", &Settings::logJson},
    {"DISABLE_CCUCLIENT", &Settings::ccuClientDisabled},
    {"DISABLE_FLIRTTCMSCLIENT", &Settings::flirtTcmsClientDisabled},
};

TEST(Read, BooleansTakeTheSixWordsInAnyCaseWithBlanks) {
  struct Case {
    const char* text;
    bool want;
  };
  const Case cases[] = {
      {"YES", true},    {"yes", true},    {"Yes", true},      {"TRUE", true},
      {"true", true},   {" true ", true}, {"\ttRuE\n", true}, {"1", true},
      {" 1", true},     {"NO", false},    {"no", false},      {"False", false},
      {"FALSE", false}, {"0", false},     {"\r\n0\t", false}, {"  nO  ", false},
  };
  for (const BooleanSetting& b : kBooleans) {
    for (const Case& c : cases) {
      const Settings s = Read(Environment{{b.name, c.text}});
      for (const BooleanSetting& other : kBooleans) {
        const errors::Result<bool>& got = s.*other.field;
        ASSERT_TRUE(got.has_value()) << b.name << "=\"" << c.text << "\": " << other.name;
        EXPECT_EQ(*got, other.name == b.name && c.want)
            << b.name << "=\"" << c.text << "\": " << other.name;
      }
    }
  }
}

// Any other word, the empty text included, is kept as the message the service stops with; the
// other booleans are not touched by it.
TEST(Read, ABooleanWithAnotherWordIsKeptAsItsError) {
  for (const BooleanSetting& b : kBooleans) {
    for (const char* bad : {"On", "", "   ", "2", "y", "yes please", "TRUE1", "json"}) {
      const Settings s = Read(Environment{{b.name, bad}});
      for (const BooleanSetting& other : kBooleans) {
        const errors::Result<bool>& got = s.*other.field;
        if (other.name != b.name) {
          EXPECT_TRUE(got.has_value() && !*got) << b.name << "=\"" << bad << "\": " << other.name;
          continue;
        }
        ASSERT_FALSE(got.has_value()) << b.name << "=\"" << bad << '"';
        EXPECT_EQ(got.error().Text(), std::string("Found wrong value for ") + b.name +
                                          ". Expected YES, NO, TRUE, FALSE");
      }
    }
  }
}

TEST(WrongBooleanMessage, NamesTheVariableAndTheWordsItTakes) {
  EXPECT_EQ(WrongBooleanMessage("DISABLE_CCUCLIENT"),
            "Found wrong value for DISABLE_CCUCLIENT. Expected YES, NO, TRUE, FALSE");
}

// LOG_JSON picks the log's format, ENV set to "development" in any case (and nothing else) its
// debug threshold.
TEST(Read, LogFormatAndThreshold) {
  struct Case {
    std::optional<std::string> logJson, env;
    bool json;
    bool debug;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false, false}, {"true", std::nullopt, true, false},
      {" Yes ", "development", true, true},       {"1", "Development", true, true},
      {"false", "DEVELOPMENT", false, true},      {"no", "development ", false, false},
      {"0", "production", false, false},          {"TRUE", "", true, false},
      {std::nullopt, "develop", false, false},
  };
  for (const Case& c : cases) {
    const Settings s = Read(Of({{"LOG_JSON", c.logJson}, {"ENV", c.env}}));
    const std::string trace = "LOG_JSON " + Quoted(c.logJson) + ", ENV " + Quoted(c.env);
    ASSERT_TRUE(s.logJson.has_value()) << trace;
    EXPECT_EQ(*s.logJson, c.json) << trace;
    EXPECT_EQ(s.debugLog, c.debug) << trace;
  }
}

TEST(Read, UnitNumberExactlyAsSet) {
  EXPECT_EQ(Read(Environment{}).rsuNumber, std::nullopt);
  for (const char* value : {"", "94 85 0 523 001-1", "rsu-17", " 42 "}) {
    EXPECT_EQ(Read(Environment{{"VESK_RSU_NR", value}}).rsuNumber, value) << '"' << value << '"';
  }
}

TEST(Read, UnitTypeInUpperCase) {
  EXPECT_EQ(Read(Environment{}).rsuType, std::nullopt);
  const std::pair<const char*, const char*> cases[] = {
      {"flirt_3", "FLIRT_3"}, {"FLIRT", "FLIRT"}, {"Kiss", "KISS"}, {"", ""}, {" sng ", " SNG "}};
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(Read(Environment{{"VESK_RSU_TYPE", value}}).rsuType, want) << '"' << value << '"';
  }
}

// A WEX2 unit is any whose flag is not NO in some case; unset counts as NO.
TEST(Read, Wex2UnlessTheFlagIsNo) {
  struct Case {
    std::optional<std::string> value;
    bool want;
  };
  const Case cases[] = {
      {std::nullopt, false}, {"NO", false}, {"no", false}, {"No", false}, {"", true},
      {" no", true},         {"YES", true}, {"yes", true}, {"0", true},   {"WEX2", true},
      {" wex2 ", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(Of({{"VESK_RSU_WEX2", c.value}})).wex2, c.want) << Quoted(c.value);
  }
}

// Hosts and the community are taken as set, the empty text included: IM_HOST set but empty means
// this machine, not the default host.
TEST(Read, HostsAndCommunityAsSetOrTheirDefaults) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::string Settings::*field;
    std::string want;
  };
  const Case cases[] = {
      {"CCU_HOST", std::nullopt, &Settings::ccuHost, "ccu"},
      {"CCU_HOST", "10.0.0.5", &Settings::ccuHost, "10.0.0.5"},
      {"CCU_HOST", "", &Settings::ccuHost, ""},
      {"CCU_HOST", " ccu.local ", &Settings::ccuHost, " ccu.local "},
      {"IM_HOST", std::nullopt, &Settings::tcmsHost, "tcms-im"},
      {"IM_HOST", "10.1.2.3", &Settings::tcmsHost, "10.1.2.3"},
      {"IM_HOST", "", &Settings::tcmsHost, ""},
      {"IM_COMMUNITY", std::nullopt, &Settings::tcmsCommunity, "public"},
      {"IM_COMMUNITY", "s3cret", &Settings::tcmsCommunity, "s3cret"},
      {"IM_COMMUNITY", "", &Settings::tcmsCommunity, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(Of({{c.name, c.value}})).*c.field, c.want) << c.name << ' ' << Quoted(c.value);
  }
}

// The optional texts are kept exactly as set, the empty text included, each from its own
// variable only.
TEST(Read, OptionalTextsAsSet) {
  struct Field {
    const char* name;
    std::optional<std::string> Settings::*field;
  };
  const Field fields[] = {
      {"VESK_RSU_NR", &Settings::rsuNumber},      {"AMQP_URL", &Settings::amqpUrl},
      {"AMQP_SECRET", &Settings::amqpSecret},     {"AMQP_CREDENTIAL", &Settings::amqpCredential},
      {"NOTIFY_SOCKET", &Settings::notifySocket}, {"WATCHDOG_USEC", &Settings::watchdogUsec},
      {"WATCHDOG_PID", &Settings::watchdogPid},   {"JOURNAL_STREAM", &Settings::journalStream},
  };
  for (const Field& f : fields) {
    for (const std::string value : {"", "amqps://unit:pw@broker:5671", "@/org/systemd/notify"}) {
      const Settings s = Read(Environment{{f.name, value}});
      for (const Field& other : fields) {
        EXPECT_EQ(s.*other.field, other.name == f.name ? std::optional(value) : std::nullopt)
            << f.name << "=\"" << value << "\": " << other.name;
      }
    }
  }
}

// AMQP_URL is read into its brokers once; the service dials the list, or a wrong list as the one
// text it is (a wrong URL fails at each attempt, as it always has).
TEST(Read, AmqpUrlListAndWhatTheServiceDials) {
  struct Case {
    std::optional<std::string> value;
    std::vector<std::string> dialled;
    bool listIsValid;
  };
  const Case cases[] = {
      {std::nullopt, {}, true},
      {"", {}, true},
      {"amqp://a:5672", {"amqp://a:5672"}, true},
      {"amqp://u:p@a:5672 , amqp://b:5672", {"amqp://u:p@a:5672", "amqp://b:5672"}, true},
      {"amqp://a:5672,", {"amqp://a:5672,"}, false},
      {"amqp://a:5672, b:5672", {"amqp://a:5672, b:5672"}, false},
  };
  for (const auto& c : cases) {
    const Settings s = Read(Of({{"AMQP_URL", c.value}}));
    EXPECT_EQ(s.amqpUrls.has_value(), c.listIsValid) << Quoted(c.value);
    EXPECT_EQ(AmqpBrokers(s), c.dialled) << Quoted(c.value);
    EXPECT_EQ(s.amqpUrl, c.value);  // position-check and the publisher's log still see the text
  }
  const Settings wrong = Read(Environment{{"AMQP_URL", "amqp://a, ,amqp://b"}});
  ASSERT_FALSE(wrong.amqpUrls);
  EXPECT_EQ(wrong.amqpUrls.error().Text(), "URL 2 of 3 is empty");
}

TEST(Read, TempDirectoryFromTmpdirUnlessEmpty) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "/tmp"},
      {"", "/tmp"},
      {"/var/lib/check_mk_agent/spool", "/var/lib/check_mk_agent/spool"},
  };
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(Read(Of({{"TMPDIR", value}})).tempDirectory, want) << Quoted(value);
  }
}

TEST(Read, ThrottlingPeriodIsADuration) {
  const std::pair<const char*, nanoseconds> cases[] = {
      {"90s", 90s}, {"2s", 2s}, {"1500ms", 1500ms}, {"1h2m3.5s", 1h + 2min + 3500ms},
      {"0", 0s},    {"0s", 0s}, {"-1s", -1s},
  };
  for (const auto& [text, want] : cases) {
    const Settings s = Read(Environment{{"GNSS_THROTTLING_PERIOD", text}});
    ASSERT_TRUE(s.gnssThrottlingPeriod.has_value()) << text;
    EXPECT_EQ(*s.gnssThrottlingPeriod, std::optional(want)) << text;
  }
}

// A text that is no duration (an overflowing one included) is kept as the reason.
TEST(Read, ThrottlingPeriodThatIsNoDurationIsKeptAsTheReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"90", R"(invalid duration "90": missing unit)"},
      {"", R"(invalid duration "")"},
      {"abc", R"(invalid duration "abc")"},
      {"2 s", R"(invalid duration "2 s": unknown unit " s")"},
      {"2562048h", R"(invalid duration "2562048h": overflow)"},
  };
  for (const auto& [text, want] : cases) {
    const Settings s = Read(Environment{{"GNSS_THROTTLING_PERIOD", text}});
    ASSERT_FALSE(s.gnssThrottlingPeriod.has_value()) << text;
    EXPECT_EQ(s.gnssThrottlingPeriod.error().Text(), want);
  }
}

// 3 s on unit types whose name holds PEV, HOR, LUB or SKAW in any case, else 1 s.
TEST(GnssDeliveryPeriod, ByUnitType) {
  const std::pair<std::optional<std::string>, nanoseconds> cases[] = {
      {"PEV", 3s},  {"XHORX", 3s},     {"SKAW-3", 3s},     {"skaw", 3s}, {"lub_7", 3s},
      {"pEv2", 3s}, {"SNG_HOR", 3s},   {std::nullopt, 1s}, {"", 1s},     {"FLIRT_A", 1s},
      {"SKA", 1s},  {"HO-R LU-B", 1s}, {"P E V", 1s},
  };
  for (const auto& [type, want] : cases) {
    EXPECT_EQ(GnssDeliveryPeriod(Read(Of({{"VESK_RSU_TYPE", type}}))), want) << Quoted(type);
  }
}

// A valid GNSS_THROTTLING_PERIOD is taken unchanged, zero and negative included, whatever the
// type; one that is no duration leaves the choice to the type.
TEST(GnssDeliveryPeriod, TheSettingOverridesTheType) {
  struct Case {
    std::string setting;
    std::string type;
    nanoseconds want;
  };
  const Case cases[] = {
      {"2s", "PEV", 2s},       {"2s", "FLIRT", 2s},     {"0s", "SKAW", 0s}, {"-1s", "PEV", -1s},
      {"500ms", "HOR", 500ms}, {"1m30s", "FLIRT", 90s}, {"abc", "PEV", 3s}, {"abc", "FLIRT", 1s},
      {"", "LUB", 3s},         {"90", "FLIRT_A", 1s},
  };
  for (const Case& c : cases) {
    const Settings s =
        Read(Environment{{"GNSS_THROTTLING_PERIOD", c.setting}, {"VESK_RSU_TYPE", c.type}});
    EXPECT_EQ(GnssDeliveryPeriod(s), c.want) << '"' << c.setting << "\" on " << c.type;
  }
}

// The URL of an endpoint: its variable when set (the empty text included), else its path on
// IT_HOST, port 8080.
TEST(ItUrl, TheVariableOrThePathOnItHost) {
  struct Case {
    const char* name;
    std::optional<std::string> itHost;
    std::optional<std::string> url;
    std::string_view path;
    std::string want;
  };
  const Case cases[] = {
      {"leading slash", "it.example", std::nullopt, "/v1/gnssdata",
       "http://it.example:8080/v1/gnssdata"},
      {"no leading slash", "it.example", std::nullopt, "v1/gnssdata",
       "http://it.example:8080/v1/gnssdata"},
      {"two slashes keep one", "it.example", std::nullopt, "//v1/gnssdata",
       "http://it.example:8080//v1/gnssdata"},
      {"empty host", "", std::nullopt, "/v1/gnssdata", "http://:8080/v1/gnssdata"},
      {"host not set", std::nullopt, std::nullopt, "/v1/statedetermination",
       "http://it-backend:8080/v1/statedetermination"},
      {"whole URL from the variable", "it.example", "https://10.1.2.3:9443/custom/path?x=1",
       "/v1/gnssdata", "https://10.1.2.3:9443/custom/path?x=1"},
      {"variable set empty", "it.example", "", "/v1/gnssdata", ""},
  };
  for (const Case& c : cases) {
    const Environment env = Of({{"IT_HOST", c.itHost}, {"IT_TESTDATA_URL", c.url}});
    EXPECT_EQ(ItUrl(env, ItEndpoint{"IT_TESTDATA_URL", c.path}), c.want) << c.name;
  }
}

// Each of the three endpoints has its own variable; the others keep their paths on IT_HOST.
TEST(Read, EachItEndpointFromItsOwnVariable) {
  struct Case {
    Environment env;
    std::string gnss, speed, state;
  };
  const Case cases[] = {
      {Environment{{"IT_HOST", "it.example"}}, "http://it.example:8080/v1/gnssdata",
       "http://it.example:8080/v1/rollingstockspeedoverground",
       "http://it.example:8080/v1/statedetermination"},
      {Environment{{"IT_HOST", "it.example"}, {"IT_GNSSDATA_URL", "http://a:1/g"}}, "http://a:1/g",
       "http://it.example:8080/v1/rollingstockspeedoverground",
       "http://it.example:8080/v1/statedetermination"},
      {Environment{{"IT_SPEEDOVERGROUND_URL", "https://b/s?x=1"}},
       "http://it-backend:8080/v1/gnssdata", "https://b/s?x=1",
       "http://it-backend:8080/v1/statedetermination"},
      {Environment{{"IT_HOST", "it.example"}, {"IT_STATEDETERMINATION_URL", ""}},
       "http://it.example:8080/v1/gnssdata",
       "http://it.example:8080/v1/rollingstockspeedoverground", ""},
  };
  for (const Case& c : cases) {
    const Settings s = Read(c.env);
    EXPECT_EQ(s.itGnssDataUrl, c.gnss);
    EXPECT_EQ(s.itSpeedUrl, c.speed);
    EXPECT_EQ(s.itStateUrl, c.state);
  }
}

// Each proxy setting from its upper-case name, else its lower-case one, an empty value counting
// as unset; loopback is always among the exceptions.
TEST(Read, ProxiesUpperCaseFirstEmptyCountsAsUnset) {
  struct Case {
    const char* name;
    Environment env;
    std::string http, https, noProxy;
  };
  const Case cases[] = {
      {"nothing set", Environment{}, "", "", kLoopback},
      {"upper case", Environment{{"HTTP_PROXY", "http://proxy:3128"}}, "http://proxy:3128", "",
       kLoopback},
      {"lower case", Environment{{"http_proxy", "http://lower:3128"}}, "http://lower:3128", "",
       kLoopback},
      {"upper case wins",
       Environment{{"HTTP_PROXY", "http://proxy:3128"},
                   {"http_proxy", "http://other:3128"},
                   {"NO_PROXY", "it.example,.internal"}},
       "http://proxy:3128", "", "it.example,.internal," + kLoopback},
      {"empty upper case counts as unset",
       Environment{{"HTTP_PROXY", ""},
                   {"http_proxy", "http://lower:3128"},
                   {"https_proxy", "http://secure:3128"}},
       "http://lower:3128", "http://secure:3128", kLoopback},
      {"https upper case wins",
       Environment{{"HTTPS_PROXY", "http://a:3128"}, {"https_proxy", "http://b:3128"}}, "",
       "http://a:3128", kLoopback},
      {"exceptions in lower case", Environment{{"no_proxy", "it.example:8080"}}, "", "",
       "it.example:8080," + kLoopback},
      {"exceptions upper case wins",
       Environment{{"NO_PROXY", "a.example"}, {"no_proxy", "b.example"}}, "", "",
       "a.example," + kLoopback},
      {"empty exceptions count as unset", Environment{{"NO_PROXY", ""}, {"no_proxy", "b.example"}},
       "", "", "b.example," + kLoopback},
      {"all empty",
       Environment{{"HTTP_PROXY", ""}, {"http_proxy", ""}, {"NO_PROXY", ""}, {"no_proxy", ""}}, "",
       "", kLoopback},
  };
  for (const Case& c : cases) {
    const Settings s = Read(c.env);
    EXPECT_EQ(s.proxy.httpProxy, c.http) << c.name;
    EXPECT_EQ(s.proxy.httpsProxy, c.https) << c.name;
    EXPECT_EQ(s.proxy.noProxy, c.noProxy) << c.name;
  }
}

// A set value wins over the fall-back even when empty; names are case-sensitive.
TEST(Environment, GetGetOrSetAndUnset) {
  constexpr std::string_view kName = "POSITION_TEST_SETTING";
  Environment e{{"A", "1"}};
  EXPECT_EQ(e.Get("A"), "1");
  EXPECT_EQ(e.Get("a"), std::nullopt);
  EXPECT_EQ(e.Get(kName), std::nullopt);
  EXPECT_EQ(e.GetOr(kName, "fallback"), "fallback");
  e.Set(std::string(kName), "");
  EXPECT_EQ(e.Get(kName), "");
  EXPECT_EQ(e.GetOr(kName, "fallback"), "");
  e.Set(std::string(kName), " ccu.local ");
  EXPECT_EQ(e.GetOr(kName, "fallback"), " ccu.local ");
  e.Unset(kName);
  EXPECT_EQ(e.Get(kName), std::nullopt);
  EXPECT_EQ(e.GetOr(kName, "fallback"), "fallback");
  e.Unset(kName);  // unsetting what is not set changes nothing
  EXPECT_EQ(e.Get("A"), "1");
}

// The process environment as it is when read: a value with '=' in it whole, the empty value as
// set, an unset variable absent; a later change does not reach a table already read.
TEST(Environment, OfProcessSeesTheVariablesSetNow) {
  ScopedEnv set("POSITION_TEST_SETTING", "a=b c");
  ScopedEnv empty("POSITION_TEST_EMPTY", "");
  ScopedEnv unset("POSITION_TEST_UNSET", std::nullopt);
  const Environment e = Environment::OfProcess();
  EXPECT_EQ(e.Get("POSITION_TEST_SETTING"), "a=b c");
  EXPECT_EQ(e.Get("POSITION_TEST_EMPTY"), "");
  EXPECT_EQ(e.Get("POSITION_TEST_UNSET"), std::nullopt);

  ScopedEnv later("POSITION_TEST_UNSET", "later");
  EXPECT_EQ(e.Get("POSITION_TEST_UNSET"), std::nullopt);
  EXPECT_EQ(Environment::OfProcess().Get("POSITION_TEST_UNSET"), "later");
}

}  // namespace
}  // namespace position::settings
