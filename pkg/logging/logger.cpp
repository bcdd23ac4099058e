#include "pkg/logging/logger.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "pkg/stringutil/sprintf.h"

namespace logging {
namespace {

std::atomic<Level> threshold{Level::Info};
std::atomic<Format> format{Format::Text};

std::mutex sinkMutex;
Sink sink;  // guarded by sinkMutex; empty means standard error

void WriteLine(std::string_view line) {
  std::lock_guard lock(sinkMutex);
  if (sink) {
    sink(line);
    return;
  }
  while (!line.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    if (n <= 0) return;
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string LocalTimestamp(Value::Time when) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(when));
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(buf);
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  off = off < 0 ? -off : off;
  char z[32];
  std::snprintf(z, sizeof z, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
  return out + z;
}

std::string VFormat(const char* fmt, va_list args) { return stringutil::VSprintf(fmt, args); }

}  // namespace

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::Panic: return "panic";
    case Level::Fatal: return "fatal";
    case Level::Error: return "error";
    case Level::Warning: return "warning";
    case Level::Info: return "info";
    case Level::Debug: return "debug";
    case Level::Trace: return "trace";
  }
  return "unknown";
}

Entry Entry::WithField(std::string name, Value value) const {
  Entry e = *this;
  for (auto& f : e.fields_) {
    if (f.name == name) {
      f.value = std::move(value);
      return e;
    }
  }
  e.fields_.push_back(Field{std::move(name), std::move(value)});
  return e;
}

Entry Entry::WithFields(std::vector<Field> fields) const {
  Entry e = *this;
  for (auto& f : fields) e = e.WithField(std::move(f.name), std::move(f.value));
  return e;
}

void Entry::Log(Level level, std::string_view message) const {
  if (!Enabled(level)) return;
  const auto now = std::chrono::system_clock::now();
  WriteLine(format.load() == Format::Json ? FormatJson(level, message, fields_, now)
                                          : FormatText(level, message, fields_, now));
}

void Entry::Fatal(std::string_view message) const {
  Log(Level::Fatal, message);
  std::_Exit(1);
}

void Entry::Logf(Level level, const char* fmt, ...) const {
  if (!Enabled(level)) return;
  va_list args;
  va_start(args, fmt);
  std::string m = VFormat(fmt, args);
  va_end(args);
  Log(level, m);
}

#define POSITION_LOGF(NAME, LEVEL)                   \
  void Entry::NAME(const char* fmt, ...) const {     \
    if (!Enabled(LEVEL)) return;                     \
    va_list args;                                    \
    va_start(args, fmt);                             \
    std::string m = VFormat(fmt, args);              \
    va_end(args);                                    \
    Log(LEVEL, m);                                   \
  }
POSITION_LOGF(Debugf, Level::Debug)
POSITION_LOGF(Infof, Level::Info)
POSITION_LOGF(Warnf, Level::Warning)
POSITION_LOGF(Errorf, Level::Error)
#undef POSITION_LOGF

void Entry::Fatalf(const char* fmt, ...) const {
  va_list args;
  va_start(args, fmt);
  std::string m = VFormat(fmt, args);
  va_end(args);
  Fatal(m);
}

Entry Root() { return Entry(); }

void InitLog() {
  // Provisional: the full set-up from LOG_JSON and ENV lands with the logging work.
  const char* json = std::getenv("LOG_JSON");
  if (json && (std::string_view(json) == "true" || std::string_view(json) == "1")) {
    SetFormat(Format::Json);
  }
  Root().Info("Logging from info level.");
}

void SetFormat(Format f) { format.store(f); }
Format GetFormat() { return format.load(); }
void SetLevel(Level level) { threshold.store(level); }
Level GetLevel() { return threshold.load(); }
bool Enabled(Level level) { return level <= threshold.load(); }

void SetSink(Sink s) {
  std::lock_guard lock(sinkMutex);
  sink = std::move(s);
}
void ResetSink() { SetSink(nullptr); }

std::string FormatJson(Level level, std::string_view message, const std::vector<Field>& fields,
                       Value::Time when) {
  std::vector<Field> all;
  all.reserve(fields.size() + 3);
  for (const auto& f : fields) {
    if (f.name == "@timestamp" || f.name == "level" || f.name == "message") {
      all.push_back(Field{"fields." + f.name, f.value});
    } else {
      all.push_back(f);
    }
  }
  all.push_back(Field{"@timestamp", LocalTimestamp(when)});
  all.push_back(Field{"level", LevelName(level)});
  all.push_back(Field{"message", message});
  std::stable_sort(all.begin(), all.end(),
                   [](const Field& a, const Field& b) { return a.name < b.name; });
  std::string out = "{";
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i) out += ',';
    Value(all[i].name).AppendJson(out);
    out += ':';
    all[i].value.AppendJson(out);
  }
  out += "}\n";
  return out;
}

std::string FormatText(Level level, std::string_view message, const std::vector<Field>& fields,
                       Value::Time when) {
  std::string out(LevelName(level).substr(0, 4));
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  out = "[" + out + "] [" + LocalTimestamp(when) + "] ";
  out.append(message);
  for (const auto& f : fields) {
    out += ' ';
    out += f.name;
    out += '=';
    f.value.AppendText(out);
  }
  out += '\n';
  return out;
}

}  // namespace logging
