#include "delivery/gnss/position_message.h"

#include "shared/stringutil/sprintf.h"

namespace position::gnss {

std::string FormatPositionTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(t);
  const auto frac = duration_cast<nanoseconds>(t - secs).count();
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss hms{secs - day};
  std::string out = stringutil::Sprintf(
      "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
      static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
      static_cast<int>(hms.seconds().count()));
  if (frac != 0) {
    std::string digits = stringutil::Sprintf(".%09lld", static_cast<long long>(frac));
    while (digits.back() == '0') digits.pop_back();
    out += digits;
  }
  out += 'Z';
  return out;
}

void WriteJson(jsonenc::Writer& w, const PositionMessage& m) {
  w.BeginObject();
  w.BoolField("preferred", m.preferred);
  w.FloatField("latitude", m.latitude);
  w.FloatField("longitude", m.longitude);
  w.FloatField("heading", m.heading);
  w.FloatField("speed", m.speed);
  w.StringField("timestamp", FormatPositionTime(m.timestamp));
  w.EndObject();
}

}  // namespace position::gnss
