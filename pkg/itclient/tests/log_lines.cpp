#include "pkg/itclient/tests/log_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "pkg/logging/logger.h"

namespace itclient::testing {
namespace {

// Reads one JSON string starting at s[i] == '"'; i ends after the closing quote.
std::string ReadString(const std::string& s, std::size_t& i) {
  std::string out;
  for (++i; i < s.size() && s[i] != '"'; ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    const char e = s[++i];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'u': {
        const unsigned code = std::stoul(s.substr(i + 1, 4), nullptr, 16);
        i += 4;
        if (code < 0x80) {
          out += static_cast<char>(code);
        } else if (code < 0x800) {
          out += static_cast<char>(0xC0 | (code >> 6));
          out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (code >> 12));
          out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (code & 0x3F));
        }
        break;
      }
      default:
        out += e;
        break;
    }
  }
  ++i;
  return out;
}

// A flat JSON object of the logger: string members and plain values.
LogLine Parse(const std::string& s) {
  LogLine line;
  std::size_t i = s.find('{');
  if (i == std::string::npos) return line;
  ++i;
  while (i < s.size() && s[i] == '"') {
    std::string key = ReadString(s, i);
    ++i;  // ':'
    std::string value;
    if (s[i] == '"') {
      value = ReadString(s, i);
    } else {
      int depth = 0;
      const std::size_t start = i;
      while (i < s.size() && !(depth == 0 && (s[i] == ',' || s[i] == '}'))) {
        if (s[i] == '{' || s[i] == '[') ++depth;
        if (s[i] == '}' || s[i] == ']') --depth;
        ++i;
      }
      value = s.substr(start, i - start);
    }
    line.fields[key] = value;
    if (i < s.size() && s[i] == ',') ++i;
  }
  return line;
}

// Keeps the senders' log lines out of the test output unless a test collects them.
void Quiet() {
  logging::SetSink([](std::string_view) {});
}

class QuietLog : public ::testing::Environment {
 public:
  void SetUp() override { Quiet(); }
  void TearDown() override { logging::ResetSink(); }
};

[[maybe_unused]] ::testing::Environment* const quietLog =
    ::testing::AddGlobalTestEnvironment(new QuietLog);

}  // namespace

LogLines::LogLines() {
  logging::SetFormat(logging::Format::Json);
  logging::SetLevel(logging::Level::Debug);
  logging::SetSink([this](std::string_view text) {
    std::lock_guard lock(mu_);
    lines_.push_back(Parse(std::string(text)));
  });
}

LogLines::~LogLines() {
  Quiet();
  logging::SetLevel(logging::Level::Info);
  logging::SetFormat(logging::Format::Text);
}

std::vector<LogLine> LogLines::All() const {
  std::lock_guard lock(mu_);
  return lines_;
}

std::vector<std::string> LogLines::Summary() const {
  std::vector<std::string> out;
  for (const auto& l : All()) out.push_back(l.Level() + ": " + l.Message());
  return out;
}

void LogLines::Clear() {
  std::lock_guard lock(mu_);
  lines_.clear();
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace itclient::testing
