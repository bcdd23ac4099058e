// The process-wide structured logger: levels, entries that carry fields, JSON or coloured text
// lines on standard error, one write per record.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/logging/value.h"

namespace position::logging {

// Most severe first; a record is written when its level is at most the threshold.
enum class Level { Panic, Fatal, Error, Warning, Info, Debug, Trace };
enum class Format { Text, Json };

// "panic", "fatal", "error", "warning", "info", "debug", "trace".
std::string_view LevelName(Level level);

// A log entry: the process-wide logger with a fixed set of fields. Adding fields yields a new entry
// and leaves this one unchanged.
class Entry {
 public:
  Entry() = default;

  Entry WithField(std::string name, Value value) const;
  Entry WithFields(std::vector<Field> fields) const;
  Entry WithError(const errors::Error& err) const { return WithField("error", err); }
  const std::vector<Field>& Fields() const { return fields_; }

  // Writes the record when `level` passes the threshold; a record at fatal level always.
  void Log(Level level, std::string_view message) const;
  void Trace(std::string_view message) const { Log(Level::Trace, message); }
  void Debug(std::string_view message) const { Log(Level::Debug, message); }
  void Info(std::string_view message) const { Log(Level::Info, message); }
  void Warn(std::string_view message) const { Log(Level::Warning, message); }
  void Error(std::string_view message) const { Log(Level::Error, message); }
  // Writes the record whatever the threshold. Ending the process is the caller's: only the
  // service decides that.
  void Fatal(std::string_view message) const { Log(Level::Fatal, message); }

  void Logf(Level level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
  void Debugf(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void Infof(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void Warnf(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void Errorf(const char* format, ...) const __attribute__((format(printf, 2, 3)));

 private:
  std::vector<Field> fields_;
};

// The process-wide logger with no fields.
Entry Root();

// Sets the logger up: the format, and whether records start at debug level (else info). Announces
// the level at info, before the threshold changes; called once, first thing, by main.
void InitLog(Format format, bool debug);

// Whether each line starts with its level as a syslog priority in the form that systemd's journal
// takes off a stream line and keeps as the record's priority: "<3>" error, "<4>" warning, "<6>"
// info, "<7>" debug and trace, "<2>" fatal and panic. The service turns it on when standard error
// is the journal; off (the default), lines are written as they are.
void SetJournalPriorities(bool on);

void SetFormat(Format format);
Format GetFormat();
void SetLevel(Level level);
Level GetLevel();
bool Enabled(Level level);

// Where finished lines go (each with its line break). The default writes to standard error with
// one write call per record; tests install their own.
using Sink = std::function<void(std::string_view line)>;
void SetSink(Sink sink);
void ResetSink();
// The sink in use (empty: standard error), so that a test can put it back.
Sink GetSink();

// The two renderings of one record, exposed for tests and benchmarks.
std::string FormatJson(Level level, std::string_view message, const std::vector<Field>& fields,
                       Value::Time when);
std::string FormatText(Level level, std::string_view message, const std::vector<Field>& fields,
                       Value::Time when);

}  // namespace position::logging
