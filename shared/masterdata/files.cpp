/*
 * Turns a directory listing into masterdata files and picks the one in force. ProcessDir checks
 * the path with IsDir, collects and sorts every entry name, and keeps the names that Identify
 * recognises. FileInForce then scans that sorted list for the latest effective date of one kind
 * strictly before a given time, so the sort order decides between equal dates.
 */
#include "shared/masterdata/files.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <system_error>

#include "shared/logging/log_error.h"
#include "shared/logging/logger.h"

namespace position::masterdata {
namespace {

// A yyyymmdd text as midnight UTC of that day, or nothing when it is no date (month 13, day 32,
// 30 February).
std::optional<Time> ParseDate(const std::string& text) {
  // The regex in Identify already guarantees eight ASCII digits, so num adds digit values without
  // checks.
  if (text.size() != 8) return std::nullopt;
  const auto num = [&](std::size_t at, std::size_t len) {
    int v = 0;
    for (std::size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  const std::chrono::year_month_day ymd{std::chrono::year{num(0, 4)},
                                        std::chrono::month{static_cast<unsigned>(num(4, 2))},
                                        std::chrono::day{static_cast<unsigned>(num(6, 2))}};
  // year_month_day stores whatever num read; only this check refuses an impossible date before it
  // reaches sys_days.
  if (!ymd.ok()) return std::nullopt;
  return Time{std::chrono::sys_days{ymd}};
}

}  // namespace

MasterdataFile Identify(const std::string& filename, const std::string& dir) {
  // [0-9] rather than \d: ASCII digits only, whatever the locale. Compiled once.
  static const std::regex rsi(R"(^([0-9]{8})_ALGEMEEN_RSI_([0-9]{8})\.xml$)",
                              std::regex::ECMAScript | std::regex::optimize);
  std::smatch m;
  // Only the second group becomes the effective date; the first just has to be eight digits. A
  // name that matches but has an impossible second date also ends as Ignore.
  if (std::regex_match(filename, m, rsi)) {
    if (std::optional<Time> effective = ParseDate(m[2].str())) {
      return MasterdataFile{filename, dir, *effective, FileType::Rsi};
    }
  }
  return MasterdataFile{"", dir, kNoEffectiveDate, FileType::Ignore};
}

errors::Result<bool> IsDir(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec) return errors::Error("stat " + path + ": " + ec.message());
  return std::filesystem::is_directory(st);
}

errors::Result<void> ProcessDir(LoadedMasterdata& md, const std::string& dir) {
  logging::Root().Infof("Loading masterdata from directory %s", dir.c_str());
  if (const auto exists = IsDir(dir); !exists || !*exists) {
    return logging::LogError("directory %s does not exist", dir.c_str());
  }

  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  const std::filesystem::directory_iterator end;
  while (!ec && it != end) {
    names.push_back(it->path().filename().string());
    it.increment(ec);
  }
  if (ec) return logging::LogError("directory %s is not readable", dir.c_str());
  // directory_iterator gives entries in no set order; sorting fixes the directory order that
  // FileInForce uses to choose between equal dates.
  std::sort(names.begin(), names.end());

  for (const std::string& name : names) {
    MasterdataFile f = Identify(name, dir);
    if (f.type == FileType::Ignore) continue;
    logging::Root().Debugf("Found masterdata file %s", name.c_str());
    md.files.push_back(std::move(f));
  }
  return {};
}

MasterdataFile FileInForce(const LoadedMasterdata& md, FileType t,
                           std::chrono::system_clock::time_point now) {
  // A whole-second date lies strictly before `now` exactly when it lies before `now` rounded up.
  const Time nowUp = std::chrono::ceil<std::chrono::seconds>(now);
  Time latest = kNoEffectiveDate;
  MasterdataFile candidate{"", "", kNoEffectiveDate, FileType::Ignore};
  for (const MasterdataFile& f : md.files) {
    if (f.type != t) continue;
    // Both tests are strict and latest starts at kNoEffectiveDate, so of equal dates the first
    // stays chosen. Example: a file effective at midnight is in force half a second past it, where
    // nowUp is one second past. It is not in force at midnight exactly, where nowUp equals it.
    if (f.effective < nowUp && f.effective > latest) {
      candidate = f;
      latest = f.effective;
    }
  }
  return candidate;
}

}  // namespace position::masterdata
