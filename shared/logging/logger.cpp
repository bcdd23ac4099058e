/*
 * Keeps the process-wide logging settings in atomics and sends every record down one path. An
 * entry method checks the level and formats printf arguments only when the record will be written.
 * The record is then rendered into a per-thread buffer, and the finished line goes to the sink or
 * to standard error under a single mutex. The level, format and journal flag are read relaxed for
 * each record, so a change made by one task shows in other tasks' later records without locking.
 * Only the sink shares the write mutex. Entries that carry fields are copies of the root entry
 * with fields added.
 */
#include "shared/logging/logger.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <thread>

#include "shared/fdio/write_all.h"
#include "shared/logging/record_format.h"
#include "shared/logging/writer_probe.h"
#include "shared/stringutil/sprintf.h"
#include "shared/stringutil/text_case.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"

namespace position::logging {
namespace {

// After a record, a per-thread buffer whose capacity grew past this is freed. One huge record
// therefore does not keep its memory alive in every task that logged it.
constexpr std::size_t kKeptBufferCapacity = 64 * 1024;

// Levels are ordered most severe first, so a record passes when its enumerator is not above this
// one.
std::atomic<Level> threshold{Level::Info};
std::atomic<Format> format{Format::Text};
std::atomic<bool> journalPriorities{false};

syncutil::Mutex writeMutex;        // serialises the writes of all tasks
Sink sink GUARDED_BY(writeMutex);  // empty means standard error

// The lock spans the whole sink call or write, so lines from different tasks never interleave in
// the output.
void WriteLine(std::string_view line) {
  syncutil::MutexLock lock(writeMutex);
  if (sink) {
    sink(line);
    return;
  }
  // One write call per record as a rule; logging never reports failures to its callers.
  (void)fdio::WriteAll(STDERR_FILENO, line);
}

// One record in the form `f`.
void AppendRecord(std::string& out, Format f, Level level, std::string_view message,
                  const std::vector<Field>& fields, Value::Time when) {
  if (f == Format::Json) {
    AppendJsonRecord(out, level, message, fields, when);
  } else {
    AppendTextRecord(out, level, message, fields, when);
  }
}

// One record in the form `f`, on its own.
std::string Formatted(Format f, Level level, std::string_view message,
                      const std::vector<Field>& fields, Value::Time when) {
  std::string out;
  AppendRecord(out, f, level, message, fields, when);
  return out;
}

// The syslog priority of `level`, as the digit of its "<N>" prefix.
char SyslogPriority(Level level) {
  switch (level) {
    case Level::Panic:
    case Level::Fatal:
      return '2';  // critical: the service cannot go on as configured
    case Level::Error:
      return '3';
    case Level::Warning:
      return '4';
    case Level::Info:
      return '6';
    case Level::Debug:
    case Level::Trace:
      return '7';
  }
  // Reached only for a value outside the enumerators, such as an integer cast to Level; the info
  // priority then applies.
  return '6';
}

void Emit(Level level, std::string_view message, const std::vector<Field>& fields) {
  // The time is taken before rendering, so the timestamp marks the call rather than the end of
  // formatting.
  const auto now = std::chrono::system_clock::now();
  // Each task reuses its own buffer, so that a record costs no allocation once it has grown.
  thread_local std::string buffer;
  buffer.clear();
  // The prefix goes before the rendered record, so an error record starts with "<3>" followed by
  // its text or JSON.
  if (journalPriorities.load(std::memory_order_relaxed)) {
    buffer.append({'<', SyslogPriority(level), '>'});
  }
  AppendRecord(buffer, format.load(std::memory_order_relaxed), level, message, fields, now);
  WriteLine(buffer);
  // Swapping with an empty string releases the storage; clear() alone keeps the capacity.
  if (buffer.capacity() > kKeptBufferCapacity) std::string().swap(buffer);
}

// Fatal records are written whatever the threshold.
bool Written(Level level) { return level == Level::Fatal || Enabled(level); }

// Formats only when the level is written.
void EmitFormatted(Level level, const char* fmt, va_list args, const std::vector<Field>& fields) {
  // Checking first skips VSprintf for filtered levels, so a Debugf call at the info threshold
  // formats nothing.
  if (!Written(level)) return;
  Emit(level, stringutil::VSprintf(fmt, args), fields);
}

}  // namespace

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::Panic:
      return "panic";
    case Level::Fatal:
      return "fatal";
    case Level::Error:
      return "error";
    case Level::Warning:
      return "warning";
    case Level::Info:
      return "info";
    case Level::Debug:
      return "debug";
    case Level::Trace:
      return "trace";
  }
  return "unknown";
}

// Works on a copy, which leaves this entry unchanged. A field with the same name gets its value
// replaced in place; otherwise the field is appended. Names therefore stay unique and keep their
// first position: fields a=1,b=2 with a=3 give a=3,b=2.
Entry Entry::WithField(std::string name, Value value) const {
  Entry e = *this;
  for (Field& f : e.fields_) {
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
  // Each field goes through WithField, so a name repeated within `fields` ends with its last
  // value.
  for (Field& f : fields) e = e.WithField(std::move(f.name), std::move(f.value));
  return e;
}

void Entry::Log(Level level, std::string_view message) const {
  // The message is written as given, without formatting, so a '%' in it appears literally.
  if (Written(level)) Emit(level, message, fields_);
}

// The list is started here and ended after EmitFormatted, which reads it at most once through
// VSprintf.
void Entry::Logf(Level level, const char* fmt, ...) const {
  va_list args;
  va_start(args, fmt);
  EmitFormatted(level, fmt, args, fields_);
  va_end(args);
}

void Entry::Debugf(const char* fmt, ...) const {
  va_list args;
  va_start(args, fmt);
  EmitFormatted(Level::Debug, fmt, args, fields_);
  va_end(args);
}

void Entry::Infof(const char* fmt, ...) const {
  va_list args;
  va_start(args, fmt);
  EmitFormatted(Level::Info, fmt, args, fields_);
  va_end(args);
}

void Entry::Warnf(const char* fmt, ...) const {
  va_list args;
  va_start(args, fmt);
  EmitFormatted(Level::Warning, fmt, args, fields_);
  va_end(args);
}

void Entry::Errorf(const char* fmt, ...) const {
  va_list args;
  va_start(args, fmt);
  EmitFormatted(Level::Error, fmt, args, fields_);
  va_end(args);
}

Entry Root() { return Entry(); }

void InitLog(Format f, bool debug) {
  SetFormat(f);
  // The announcement goes out before the threshold changes, while it is still info.
  if (debug) {
    Root().Info("Logging from debug level.");
    SetLevel(Level::Debug);
  } else {
    Root().Info("Logging from info level.");
    SetLevel(Level::Info);
  }
}

void SetFormat(Format f) { format.store(f); }
Format GetFormat() { return format.load(); }
void SetLevel(Level level) { threshold.store(level); }
Level GetLevel() { return threshold.load(); }
// A smaller enumerator is more severe. With the threshold at Info (4), Warning (3) passes and
// Debug (5) does not.
bool Enabled(Level level) { return level <= threshold.load(std::memory_order_relaxed); }

void SetJournalPriorities(bool on) { journalPriorities.store(on, std::memory_order_relaxed); }

// Taking the write mutex makes the swap wait for any line in progress, so no single record is
// split between the old sink and the new one.
void SetSink(Sink s) {
  syncutil::MutexLock lock(writeMutex);
  sink = std::move(s);
}
// An empty function makes WriteLine fall back to standard error.
void ResetSink() { SetSink(nullptr); }
Sink GetSink() {
  syncutil::MutexLock lock(writeMutex);
  return sink;
}

std::string FormatJson(Level level, std::string_view message, const std::vector<Field>& fields,
                       Value::Time when) {
  return Formatted(Format::Json, level, message, fields, when);
}

std::string FormatText(Level level, std::string_view message, const std::vector<Field>& fields,
                       Value::Time when) {
  return Formatted(Format::Text, level, message, fields, when);
}

// Polls the write mutex about once per millisecond until the deadline. True means the mutex was
// free at some moment; false means every try failed, for example because a sink or write blocked
// for all of `within`. A zero `within` still tries once.
bool WriterResponsive(std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    if (writeMutex.TryLock()) {
      writeMutex.Unlock();
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace position::logging
