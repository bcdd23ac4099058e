/*
 * Builds scratch files for masterdata tests: a temporary directory, dated RSI file names, item XML
 * documents, and a way to run test code as nobody in a forked child.
 */
#include "pkg/masterdata/tests/fixture.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "testsupport/forkedrun/run_in_child.h"

namespace masterdata_test {

TempDir::TempDir() {
  // mkdtemp replaces the XXXXXX in place, so tmpl then holds the created path. The directory is
  // created with mode 0700, and the chmod that follows opens it to 0755.
  char tmpl[] = "/tmp/masterdata-test-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  ::chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
  std::ofstream out(*this / name, std::ios::binary);
  out << content;
}

std::string DateText(int days) {
  using namespace std::chrono;
  // The current time is floored to the UTC day before `days` is added, so a negative value gives a
  // past date.
  const year_month_day ymd{floor<std::chrono::days>(system_clock::now()) + std::chrono::days{days}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

// With days 0 and the default first, the result is "20200101_ALGEMEEN_RSI_" followed by today's
// yyyymmdd and ".xml".
std::string RsiName(int days, const std::string& first) {
  return first + "_ALGEMEEN_RSI_" + DateText(days) + ".xml";
}

std::string ItemXml(const Item& i) {
  // Field values are inserted exactly as given, with no XML escaping.
  return "<RollingStockTypeItem><rollingstocknumber>" + i.rsu + "</rollingstocknumber><itemtype>" +
         i.type + "</itemtype><itemnumber>" + i.number + "</itemnumber><accuracy_moving>" +
         i.accuracyMoving + "</accuracy_moving><accuracy_standstill>" + i.accuracyStill +
         "</accuracy_standstill><coordinateX>" + i.x + "</coordinateX><coordinateY>" + i.y +
         "</coordinateY></RollingStockTypeItem>\n";
}

std::string ItemsXml(const std::vector<Item>& items, const std::string& declaration) {
  std::string xml = declaration + "\n<RollingStockTypeItems>\n";
  for (const Item& i : items) xml += ItemXml(i);
  return xml + "</RollingStockTypeItems>\n";
}

std::string RunAsNobody(const std::function<std::string()>& fn) {
  return forkedrun::RunInChild([&]() -> std::string {
    constexpr uid_t nobody = 65534;
    // setgroups and setgid come before setuid, because once root is given up the process can no
    // longer change its groups. If any call fails, the note is returned and fn does not run.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
      return "could not become nobody";
    }
    return fn();
  });
}

}  // namespace masterdata_test
