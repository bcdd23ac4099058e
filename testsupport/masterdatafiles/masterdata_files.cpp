/*
 * Builds rolling-stock item XML and writes it out as a file with a date in its name. DateText
 * formats today's UTC date shifted by a number of days, and RsiName puts that date into the file
 * name. ItemXml and ItemsXml build the document by joining strings, and WriteRsiFile writes it
 * into a directory. Folder makes its own temporary directory and writes one such file there when
 * it is constructed.
 */
#include "testsupport/masterdatafiles/masterdata_files.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace position::masterdatafiles {

std::string DateText(int days) {
  using namespace std::chrono;
  // Floors the system clock to whole days, which gives the UTC date; the day offset rolls over
  // months and years, so -1 on the 1st gives the last day of the month before.
  const year_month_day ymd{floor<std::chrono::days>(system_clock::now()) + std::chrono::days{days}};
  char buf[16];
  // Gives 8 digits, yyyymmdd, which fits easily in the 16-byte buffer.
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

std::string RsiName(int days, const std::string& first) {
  return first + "_ALGEMEEN_RSI_" + DateText(days) + ".xml";
}

Item Antenna(const std::string& rsu, const std::string& number, const std::string& accuracyMoving) {
  return {.rsu = rsu, .type = "GPS", .number = number, .accuracyMoving = accuracyMoving};
}

std::string ItemXml(const Item& i) {
  // Field values go into the XML verbatim, with no escaping.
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

std::string WriteRsiFile(const std::string& dir, const std::vector<Item>& items, int days) {
  const std::string name = RsiName(days);
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  out << ItemsXml(items);
  // A failed write throws; on success the bare file name is returned, without the directory.
  if (!out.flush()) throw std::runtime_error("cannot write " + dir + "/" + name);
  return name;
}

// Uses the default offset of -1, so the file is in force since yesterday.
Folder::Folder(const std::vector<Item>& items) { WriteRsiFile(dir_.Path(), items); }

}  // namespace position::masterdatafiles
