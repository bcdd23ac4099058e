/*
 * Installs a log sink that turns each emitted text into a Line, parsing it as a JSON record, and
 * keeps the lines in order under a mutex. Readers take a copy through Lines() and filter it, while
 * WaitFor blocks on the condition variable that each appended line signals.
 */
#include "testsupport/capturedlog/captured_log.h"

#include "testsupport/logrecord/log_record.h"

namespace capturedlog {
std::string Line::Field(std::string_view name) const {
  const auto value = raw.find(name);
  return value == raw.end() ? std::string() : value->second;
}

CapturedLog::CapturedLog(logging::Level threshold)
    : oldLevel_(logging::GetLevel()), oldFormat_(logging::GetFormat()) {
  logging::SetFormat(logging::Format::Json);
  logging::SetLevel(threshold);
  logging::SetSink([this](std::string_view text) {
    Line line;
    line.json = std::string(text);
    while (!line.json.empty() && line.json.back() == '\n') line.json.pop_back();
    if (auto record = logrecord::ParseLogRecord(line.json)) {
      line.level = record->Level();
      line.message = record->Message();
      line.raw = std::move(record->raw);
    }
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
  // A copy is returned so that callers filter it without holding the lock while the sink keeps
  // appending.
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
  // The predicate runs under the lock, on entry and after each notify, so it sees lines_ whole;
  // when the time runs out the result is its last value.
  return changed_.wait_for(lock, timeout, [&] { return done(lines_); });
}

}  // namespace capturedlog
