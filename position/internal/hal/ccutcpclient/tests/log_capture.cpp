/*
 * Captures each line the process-wide logger writes: the constructor switches the logger to JSON
 * at trace level and installs a sink, and the destructor puts text format and info level back.
 * Each line is parsed by ParseRecord into a LogRecord whose top-level members map to either an
 * unescaped string (ReadString) or the raw JSON text of any other value (SkipValue). Records are
 * appended under mutex_ and changed_ is notified, so WaitUntil and WaitForCount sleep on the
 * condition variable and re-check their predicate on each new record until the timeout.
 */
#include "position/internal/hal/ccutcpclient/tests/log_capture.h"

#include <cstdlib>

namespace ccutcpclient::testing {

namespace {

// Reads a JSON string starting at s[i] == '"'; leaves i after the closing quote.
std::string ReadString(std::string_view s, std::size_t& i) {
  std::string out;
  ++i;
  while (i < s.size() && s[i] != '"') {
    if (s[i] != '\\') {
      out += s[i++];
      continue;
    }
    const char e = s[i + 1];
    i += 2;
    // Only n, r, t and u are translated; any other escape, such as \" or \\, falls to the default
    // case and yields the escaped character itself.
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        const unsigned long cp = std::strtoul(std::string(s.substr(i, 4)).c_str(), nullptr, 16);
        i += 4;
        if (cp < 0x80) {
          out += static_cast<char>(cp);
        } else if (cp < 0x800) {
          out += static_cast<char>(0xC0 | (cp >> 6));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          // Three-byte form, for example cp 0x20AC gives 0xE2 0x82 0xAC.
          out += static_cast<char>(0xE0 | (cp >> 12));
          out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        break;
      }
      default:
        out += e;
    }
  }
  ++i;
  return out;
}

// Skips any JSON value; returns its text.
std::string SkipValue(std::string_view s, std::size_t& i) {
  const std::size_t from = i;
  if (s[i] == '"') {
    ReadString(s, i);
    return std::string(s.substr(from, i - from));
  }
  // depth counts open brackets so that commas and closers inside nested objects or arrays do not
  // end the value, and strings are skipped whole so brackets or commas inside them are never
  // counted.
  int depth = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      ReadString(s, i);
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      // A closer at depth 0 belongs to the enclosing object, so the value ends and i is left on
      // it.
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) break;
    ++i;
  }
  return std::string(s.substr(from, i - from));
}

}  // namespace

LogRecord ParseRecord(std::string_view line) {
  LogRecord rec;
  rec.raw = std::string(line);
  // Text before the first '{' is ignored, and a line without one yields a record with only raw
  // set.
  std::size_t i = line.find('{');
  if (i == std::string_view::npos) return rec;
  ++i;
  // Pairs are read while the next character opens a key, so the loop stops at '}' and also at any
  // whitespace between tokens.
  while (i < line.size() && line[i] == '"') {
    std::string key = ReadString(line, i);
    ++i;  // ':'
    if (line[i] == '"') {
      // A repeated key keeps its last value.
      rec.members[key] = ReadString(line, i);
    } else {
      // Non-string values keep their JSON text, so a member 42 is stored as "42" and a nested
      // object as its full text.
      rec.members[key] = SkipValue(line, i);
    }
    if (i < line.size() && line[i] == ',') ++i;
  }
  return rec;
}

LogCapture::LogCapture() {
  logging::SetFormat(logging::Format::Json);
  logging::SetLevel(logging::Level::Trace);
  // Parsing runs outside the lock, and only the append and the notify hold mutex_.
  logging::SetSink([this](std::string_view line) {
    LogRecord rec = ParseRecord(line);
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(rec));
    changed_.notify_all();
  });
}

// Restores text format at info level, not whatever settings were in force before the capture.
LogCapture::~LogCapture() {
  logging::ResetSink();
  logging::SetLevel(logging::Level::Info);
  logging::SetFormat(logging::Format::Text);
}

std::vector<LogRecord> LogCapture::Records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<LogRecord> LogCapture::WithMessage(std::string_view message) const {
  std::vector<LogRecord> out;
  std::lock_guard lock(mutex_);
  for (const LogRecord& r : records_) {
    if (r.Message() == message) out.push_back(r);
  }
  return out;
}

bool LogCapture::WaitUntil(const std::function<bool(const std::vector<LogRecord>&)>& done,
                           std::chrono::nanoseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate is checked under the lock before the first wait, so a condition that already
  // holds returns true at once; false comes only when it still fails at the timeout.
  return changed_.wait_for(lock, timeout, [&] { return done(records_); });
}

bool LogCapture::WaitForCount(std::string_view message, int n,
                              std::chrono::nanoseconds timeout) const {
  return WaitUntil(
      [&](const std::vector<LogRecord>& records) {
        int count = 0;
        for (const LogRecord& r : records) count += r.Message() == message ? 1 : 0;
        return count >= n;
      },
      timeout);
}

}  // namespace ccutcpclient::testing
