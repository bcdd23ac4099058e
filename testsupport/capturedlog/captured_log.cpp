#include "testsupport/capturedlog/captured_log.h"

namespace capturedlog {
namespace {

// The JSON value that starts at `pos` (a string, a number, a literal, an object or an array).
std::string valueAt(std::string_view json, std::size_t pos) {
  std::size_t end = pos;
  int depth = 0;
  bool inString = false;
  for (; end < json.size(); ++end) {
    const char c = json[end];
    if (inString) {
      if (c == '\\') {
        ++end;
      } else if (c == '"') {
        inString = false;
        if (depth == 0) return std::string(json.substr(pos, end + 1 - pos));
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) break;
      if (--depth == 0) return std::string(json.substr(pos, end + 1 - pos));
    } else if (c == ',' && depth == 0) {
      break;
    }
  }
  return std::string(json.substr(pos, end - pos));
}

std::string unquote(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"') return std::string(quoted);
  std::string out;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    char c = quoted[i];
    if (c != '\\' || i + 2 >= quoted.size()) {
      out += c;
      continue;
    }
    c = quoted[++i];
    switch (c) {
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
        const unsigned code = std::stoul(std::string(quoted.substr(i + 1, 4)), nullptr, 16);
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
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string Line::Field(std::string_view name) const {
  // Top-level keys only: the logger writes one flat object with nested values after the colon.
  std::string key = "\"";
  key.append(name).append("\":");
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == '"') {
      if (depth == 1 && json.compare(i, key.size(), key) == 0) {
        return valueAt(json, i + key.size());
      }
      inString = true;
    }
  }
  return {};
}

CapturedLog::CapturedLog(logging::Level threshold)
    : oldLevel_(logging::GetLevel()), oldFormat_(logging::GetFormat()) {
  logging::SetFormat(logging::Format::Json);
  logging::SetLevel(threshold);
  logging::SetSink([this](std::string_view text) {
    Line line;
    line.json = std::string(text);
    while (!line.json.empty() && line.json.back() == '\n') line.json.pop_back();
    line.level = unquote(line.Field("level"));
    line.message = unquote(line.Field("message"));
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  });
}

CapturedLog::~CapturedLog() {
  logging::ResetSink();
  logging::SetLevel(oldLevel_);
  logging::SetFormat(oldFormat_);
}

std::vector<Line> CapturedLog::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<Line> CapturedLog::WithMessage(std::string_view message, bool prefix) const {
  std::vector<Line> out;
  for (Line& l : Lines()) {
    if (prefix ? l.message.starts_with(message) : l.message == message) out.push_back(std::move(l));
  }
  return out;
}

std::vector<Line> CapturedLog::WithMessageAndLevel(std::string_view message,
                                                   std::string_view level) const {
  std::vector<Line> out;
  for (Line& l : WithMessage(message)) {
    if (l.level == level) out.push_back(std::move(l));
  }
  return out;
}

std::string CapturedLog::Text() const {
  std::string out;
  for (const Line& l : Lines()) out += l.json + "\n";
  return out;
}

bool CapturedLog::WaitFor(const std::function<bool(const std::vector<Line>&)>& done,
                          std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return done(lines_); });
}

}  // namespace capturedlog
