#include "position/internal/streams/gnss/position_message.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "pkg/stringutil/sprintf.h"

namespace gnss {
namespace {

// The shortest text that reads back to the same value: plain decimal from 1e-6 up to below 1e21,
// otherwise exponent form with a signed exponent without leading zeros (1e-7, 1.5e+21). The digits
// are the shortest scientific ones, so 1.2345678901234568e20 reads 123456789012345680000.
std::string Number(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));  // -d.ddde+XX
  const bool negative = sci.front() == '-';
  const auto e = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

  std::string out = negative ? "-" : "";
  const double a = std::fabs(v);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(exponent < 0 ? -exponent : exponent);
    return out;
  }
  const int point = 1 + exponent;  // digits before the decimal point
  const int n = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace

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

// Written by hand while the message is this small and has no text fields; the shared JSON encoder
// can take its place without changing the output.
errors::Result<std::string> EncodeJSON(const PositionMessage& m) {
  const std::pair<const char*, double> numbers[] = {{"latitude", m.Latitude},
                                                    {"longitude", m.Longitude},
                                                    {"heading", m.Heading},
                                                    {"speed", m.Speed}};
  std::string out = m.Preferred ? "{\"preferred\":true" : "{\"preferred\":false";
  for (const auto& [key, value] : numbers) {
    if (!std::isfinite(value)) {
      const char* text = std::isnan(value) ? "NaN" : value > 0 ? "+Inf" : "-Inf";
      return errors::Errorf("json: unsupported value: %s in \"%s\"", text, key);
    }
    out += ",\"";
    out += key;
    out += "\":";
    out += Number(value);
  }
  out += ",\"timestamp\":\"";
  out += FormatPositionTime(m.Timestamp);
  out += "\"}";
  return out;
}

}  // namespace gnss
