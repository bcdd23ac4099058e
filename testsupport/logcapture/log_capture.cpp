#include "testsupport/logcapture/log_capture.h"

#include "testsupport/logrecord/log_record.h"

namespace logcapture {
const std::string& Record::Get(const std::string& name) const {
  static const std::string empty;
  const auto it = fields.find(name);
  return it == fields.end() ? empty : it->second;
}

Record ParseJsonLine(const std::string& line) {
  Record r;
  if (auto record = logrecord::ParseLogRecord(line))
    r.fields.insert(record->members.begin(), record->members.end());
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
