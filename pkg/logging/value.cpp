#include "pkg/logging/value.h"

#include <charconv>
#include <cmath>
#include <ctime>

namespace logging {
namespace {

void AppendDouble(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d > 0 ? "+Inf" : "-Inf";
    return;
  }
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}

void AppendJsonString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<': case '>': case '&':
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void AppendTime(std::string& out, Value::Time t, bool rfc3339) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ns / 1'000'000'000);
  long frac = static_cast<long>(ns % 1'000'000'000);
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, rfc3339 ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S", &tm);
  out += buf;
  if (frac != 0) {
    char f[16];
    std::snprintf(f, sizeof f, ".%09ld", frac);
    std::string fs(f);
    while (fs.back() == '0') fs.pop_back();
    out += fs;
  }
  out += rfc3339 ? "Z" : " +0000 UTC";
}

}  // namespace

std::string Value::Text() const {
  std::string out;
  AppendText(out);
  return out;
}

void Value::AppendText(std::string& out) const {
  struct Visitor {
    std::string& out;
    void operator()(const std::string& s) { out += s; }
    void operator()(std::int64_t i) { out += std::to_string(i); }
    void operator()(std::uint64_t u) { out += std::to_string(u); }
    void operator()(double d) { AppendDouble(out, d); }
    void operator()(bool b) { out += b ? "true" : "false"; }
    void operator()(const ErrorText& e) { out += e.text; }
    void operator()(Time t) { AppendTime(out, t, false); }
    void operator()(const Record& r) {
      out += '{';
      for (std::size_t i = 0; i < r.fields.size(); ++i) {
        if (i) out += ' ';
        r.fields[i].value.AppendText(out);
      }
      out += '}';
    }
    void operator()(const List& l) {
      out += '[';
      for (std::size_t i = 0; i < l.items.size(); ++i) {
        if (i) out += ' ';
        l.items[i].AppendText(out);
      }
      out += ']';
    }
  };
  std::visit(Visitor{out}, v);
}

void Value::AppendJson(std::string& out) const {
  struct Visitor {
    std::string& out;
    void operator()(const std::string& s) { AppendJsonString(out, s); }
    void operator()(std::int64_t i) { out += std::to_string(i); }
    void operator()(std::uint64_t u) { out += std::to_string(u); }
    void operator()(double d) {
      if (std::isfinite(d)) {
        AppendDouble(out, d);
      } else {
        std::string s;
        AppendDouble(s, d);
        AppendJsonString(out, s);
      }
    }
    void operator()(bool b) { out += b ? "true" : "false"; }
    void operator()(const ErrorText& e) { AppendJsonString(out, e.text); }
    void operator()(Time t) {
      std::string s;
      AppendTime(s, t, true);
      AppendJsonString(out, s);
    }
    void operator()(const Record& r) {
      out += '{';
      for (std::size_t i = 0; i < r.fields.size(); ++i) {
        if (i) out += ',';
        AppendJsonString(out, r.fields[i].name);
        out += ':';
        r.fields[i].value.AppendJson(out);
      }
      out += '}';
    }
    void operator()(const List& l) {
      out += '[';
      for (std::size_t i = 0; i < l.items.size(); ++i) {
        if (i) out += ',';
        l.items[i].AppendJson(out);
      }
      out += ']';
    }
  };
  std::visit(Visitor{out}, v);
}

}  // namespace logging
