// Test helpers: the log records written while a LogLines lives (JSON form, debug threshold), read
// back as level, message and fields.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/scopedenv/scoped_env.h"

namespace itclient::testing {

struct LogLine {
  std::map<std::string, std::string> fields;  // string members unescaped, others as written
  std::string Level() const { return Get("level"); }
  std::string Message() const { return Get("message"); }
  std::string Get(const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
  }
  bool Has(const std::string& name) const { return fields.count(name) != 0; }
};

class LogLines {
 public:
  LogLines();
  ~LogLines();
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::vector<LogLine> All() const;
  // "<level>: <message>" for each record, in order.
  std::vector<std::string> Summary() const;
  void Clear();

 private:
  mutable std::mutex mu_;
  std::vector<LogLine> lines_;
};

}  // namespace itclient::testing
