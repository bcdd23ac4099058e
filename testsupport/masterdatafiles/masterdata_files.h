// Masterdata files as the tests write them: rolling-stock item XML and the dated file names the
// service looks for.
#pragma once

#include <string>
#include <vector>

#include "testsupport/tempdir/temp_dir.h"

namespace position::masterdatafiles {

// yyyymmdd of today (UTC) plus `days`.
std::string DateText(int days);

// "<first>_ALGEMEEN_RSI_<date>.xml", in force from `days` from today.
std::string RsiName(int days, const std::string& first = "20200101");

// One <RollingStockTypeItem>. `number` is the <itemnumber> as the file has it: the service names
// the antenna "GNSS" + number, so antenna GNSS1 is number "1".
struct Item {
  std::string rsu, type, number, accuracyMoving = "1.0", accuracyStill = "2.0", x = "10", y = "20";
};
// A GPS antenna of a unit.
Item Antenna(const std::string& rsu, const std::string& number,
             const std::string& accuracyMoving = "1.0");

std::string ItemXml(const Item& item);
// A whole document with these items.
std::string ItemsXml(const std::vector<Item>& items,
                     const std::string& declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)");

// Writes an item file with `items` into `dir`, in force from `days` from today; returns its name.
std::string WriteRsiFile(const std::string& dir, const std::vector<Item>& items, int days = -1);

// A scratch masterdata folder with one item file listing `items`, in force since yesterday; removed
// when it goes.
class Folder {
 public:
  explicit Folder(const std::vector<Item>& items);
  const std::string& Path() const { return dir_.Path(); }

 private:
  tempdir::TempDir dir_{"position-masterdata"};
};

}  // namespace position::masterdatafiles
