/*
 * Installs a capturing sink in the process-wide logger and answers queries over what it caught.
 * The constructor saves the logger's level, format and sink before replacing them, and the
 * destructor puts all three back. The sink parses each line with ReadLine, stamps it with a
 * running index and appends both the record and the raw line under mutex_, then wakes waiters on
 * changed_. Each query copies records_ or written_ under the lock and filters that copy, so
 * matching runs without the lock held.
 */
#include "testsupport/logcapture/log_capture.h"

#include <utility>

namespace position::logcapture {

// Every trailing line break is stripped, so "x\n\n" is read as "x". A line that ParseLogRecord
// refuses becomes a record holding only that stripped text.
Record ReadLine(std::string_view line) {
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (auto record = logrecord::ParseLogRecord(line)) return std::move(*record);
  Record text;
  text.line = std::string(line);
  return text;
}

LogCapture::LogCapture(logging::Level threshold, logging::Format format)
    : oldLevel_(logging::GetLevel()),
      oldFormat_(logging::GetFormat()),
      oldSink_(logging::GetSink()) {
  logging::SetFormat(format);
  logging::SetLevel(threshold);
  // The sink captures this, so it must be swapped out before the object goes, which the destructor
  // does first.
  logging::SetSink([this](std::string_view line) {
    Record record = ReadLine(line);
    syncutil::MutexLock lock(mutex_);
    // next_ is never reset by Take or Clear, so indices keep counting: after three records (0, 1,
    // 2) are taken, the next one gets 3.
    record.index = next_++;
    records_.push_back(std::move(record));
    // written_ keeps the line exactly as handed in, break included, and its entry i belongs to
    // records_ entry i.
    written_.emplace_back(line);
    changed_.NotifyAll();
  });
}

LogCapture::~LogCapture() {
  // The sink is swapped back before anything else, so later lines stop reaching this object before
  // its members are destroyed.
  logging::SetSink(std::move(oldSink_));
  logging::SetLevel(oldLevel_);
  logging::SetFormat(oldFormat_);
}

std::vector<Record> LogCapture::Records() const {
  syncutil::MutexLock lock(mutex_);
  return records_;
}

std::vector<Record> LogCapture::Take() {
  syncutil::MutexLock lock(mutex_);
  written_.clear();
  // Returns the records and leaves records_ empty in a single locked step, so no record can slip
  // in between.
  return std::exchange(records_, {});
}

void LogCapture::Clear() {
  syncutil::MutexLock lock(mutex_);
  written_.clear();
  records_.clear();
}

std::vector<std::string> LogCapture::Lines() const {
  syncutil::MutexLock lock(mutex_);
  return written_;
}

std::string LogCapture::Text() const {
  std::string out;
  // The lines keep their breaks, so joining them reproduces the output exactly.
  for (const std::string& line : Lines()) out += line;
  return out;
}

std::vector<std::string> LogCapture::Summary() const {
  std::vector<std::string> out;
  for (const Record& r : Records()) out.push_back(r.Level() + ": " + r.Message());
  return out;
}

std::vector<Record> LogCapture::WithMessage(std::string_view message) const {
  std::vector<Record> out;
  // Records() returns a copy, so moving its elements out leaves records_ untouched.
  for (Record& r : Records()) {
    if (r.Message() == message) out.push_back(std::move(r));
  }
  return out;
}

std::vector<Record> LogCapture::WithMessagePrefix(std::string_view prefix) const {
  std::vector<Record> out;
  for (Record& r : Records()) {
    if (r.Message().starts_with(prefix)) out.push_back(std::move(r));
  }
  return out;
}

std::vector<Record> LogCapture::WithMessageAndLevel(std::string_view message,
                                                    std::string_view level) const {
  std::vector<Record> out;
  // Filters by message first, then keeps only the records at the exact level text.
  for (Record& r : WithMessage(message)) {
    if (r.Level() == level) out.push_back(std::move(r));
  }
  return out;
}

int LogCapture::Count(std::string_view message) const {
  return static_cast<int>(WithMessage(message).size());
}

int LogCapture::Count(std::string_view level, std::string_view message) const {
  return static_cast<int>(WithMessageAndLevel(message, level).size());
}

Record LogCapture::Find(std::string_view message) const {
  for (Record& r : Records()) {
    if (r.Message() == message) return std::move(r);
  }
  // No record has this message, so the result has no line and no members.
  return {};
}

std::vector<std::string> LogCapture::Matching(std::initializer_list<std::string_view> parts) const {
  std::vector<std::string> out;
  for (Record& r : Records()) {
    bool all = true;
    // Each part is searched in the whole raw line, so a part may include JSON syntax such as
    // "\"n\":1".
    for (std::string_view p : parts) all = all && r.line.find(p) != std::string::npos;
    if (all) out.push_back(std::move(r.line));
  }
  return out;
}

bool LogCapture::WaitFor(const std::function<bool(const std::vector<Record>&)>& done,
                         std::chrono::nanoseconds timeout) const {
  syncutil::MutexLock lock(mutex_);
  // The predicate runs with mutex_ held, on records_ itself rather than on a copy.
  return changed_.WaitFor(mutex_, timeout, [&]() REQUIRES(mutex_) { return done(records_); });
}

bool LogCapture::WaitForCount(std::string_view message, int n,
                              std::chrono::nanoseconds timeout) const {
  return WaitFor(
      [&](const std::vector<Record>& records) {
        int count = 0;
        // Only exact message matches count; with n = 3, three matching records are needed.
        for (const Record& r : records) count += r.Message() == message ? 1 : 0;
        return count >= n;
      },
      timeout);
}

}  // namespace position::logcapture
