// Helpers of the masterdata tests: a scratch directory, masterdata file names dated relative to
// today, item XML, and running a piece of a test as an unprivileged user.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace masterdata_test {

// A fresh directory under /tmp (mode 0755, so an unprivileged user can search it), removed with all
// it holds when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// yyyymmdd of today (UTC) plus `days`.
std::string DateText(int days);

// "20200101_ALGEMEEN_RSI_<date>.xml" with the date `days` from today.
std::string RsiName(int days, const std::string& first = "20200101");

struct Item {
  std::string rsu, type, number, accuracyMoving = "1.0", accuracyStill = "2.0", x = "10", y = "20";
};
std::string ItemXml(const Item& item);
// A whole document with these items.
std::string ItemsXml(const std::vector<Item>& items,
                     const std::string& declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)");

// Runs `fn` in a child process that has given up root for the user and group nobody (so file
// permissions apply) and returns what it returned. Empty with a failure note when the child could
// not be run.
std::string RunAsNobody(const std::function<std::string()>& fn);

}  // namespace masterdata_test
