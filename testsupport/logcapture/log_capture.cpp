#include "testsupport/logcapture/log_capture.h"

#include <cstdlib>

namespace logcapture {
namespace {

void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads a JSON string starting at line[i] == '"'; leaves i after the closing quote.
bool readString(const std::string& line, std::size_t& i, std::string& out) {
  if (i >= line.size() || line[i] != '"') return false;
  for (++i; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      ++i;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= line.size()) return false;
    switch (line[i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u':
        if (i + 4 >= line.size()) return false;
        appendUtf8(out,
                   static_cast<unsigned>(std::strtoul(line.substr(i + 1, 4).c_str(), nullptr, 16)));
        i += 4;
        break;
      default:
        out += line[i];
    }
  }
  return false;
}

// Skips one JSON value that is not a string (number, literal, object, array) and returns its text.
std::string readRaw(const std::string& line, std::size_t& i) {
  const std::size_t start = i;
  int depth = 0;
  bool inString = false;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"')
      inString = true;
    else if (c == '{' || c == '[')
      ++depth;
    else if (c == '}' || c == ']') {
      if (depth == 0) break;
      --depth;
    } else if (c == ',' && depth == 0) {
      break;
    }
  }
  return line.substr(start, i - start);
}

}  // namespace

const std::string& Record::Get(const std::string& name) const {
  static const std::string empty;
  const auto it = fields.find(name);
  return it == fields.end() ? empty : it->second;
}

Record ParseJsonLine(const std::string& line) {
  Record r;
  std::size_t i = line.find('{');
  if (i == std::string::npos) return r;
  ++i;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ',' || line[i] == ' ')) ++i;
    std::string key;
    if (!readString(line, i, key)) break;
    if (i >= line.size() || line[i] != ':') break;
    ++i;
    std::string value;
    if (i < line.size() && line[i] == '"') {
      if (!readString(line, i, value)) break;
    } else {
      value = readRaw(line, i);
    }
    r.fields[key] = value;
  }
  return r;
}

LogCapture::LogCapture(logging::Level threshold)
    : oldLevel_(logging::GetLevel()), oldFormat_(logging::GetFormat()) {
  logging::SetFormat(logging::Format::Json);
  logging::SetLevel(threshold);
  logging::SetSink([this](std::string_view line) {
    Record r = ParseJsonLine(std::string(line));
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(r));
  });
}

LogCapture::~LogCapture() {
  logging::ResetSink();
  logging::SetLevel(oldLevel_);
  logging::SetFormat(oldFormat_);
}

std::vector<Record> LogCapture::Records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> LogCapture::Lines() const {
  std::vector<std::string> out;
  for (const Record& r : Records()) out.push_back(r.Level() + ": " + r.Message());
  return out;
}

int LogCapture::Count(const std::string& level, const std::string& message) const {
  int n = 0;
  for (const Record& r : Records()) n += r.Level() == level && r.Message() == message;
  return n;
}

Record LogCapture::Find(const std::string& message) const {
  for (const Record& r : Records()) {
    if (r.Message() == message) return r;
  }
  return {};
}

void LogCapture::Clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace logcapture
