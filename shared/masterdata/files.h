// The masterdata directory: the masterdata files recognised by name, the listing of a
// directory into the files it holds, and the choice of the file of one kind that is in force.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "shared/errors/result.h"
#include "shared/masterdata/rsi_record.h"

namespace position::masterdata {

// The one kind of masterdata file the service reads, the rolling-stock item file; the folder's
// other files (stations, texts) are ignored.
enum class FileType { Rsi, Ignore };

// Effective dates are whole days, far outside the range of a nanosecond clock, so they are kept in
// seconds.
using Time = std::chrono::sys_seconds;

// The effective date of a file that carries none (kind Ignore): the start of year 1, the earliest
// date a file name can give. The choice of the file in force takes only later dates, so a file
// dated 00010101 is never in force.
inline constexpr Time kNoEffectiveDate{std::chrono::sys_days{std::chrono::year{1} / 1 / 1}};

// One identified file.
struct MasterdataFile {
  std::string name;
  std::string dir;
  Time effective = kNoEffectiveDate;  // of a file of kind Rsi
  FileType type = FileType::Ignore;
};

// The state of one load; made empty by each call to LoadGpsForRsu.
struct LoadedMasterdata {
  std::vector<MasterdataFile> files;  // in directory order
  RsiData rsidata;
};

// Lists `dir` (sorted by name) into md.files. The error is already logged.
errors::Result<void> ProcessDir(LoadedMasterdata& md, const std::string& dir);

// The kind and effective date (midnight UTC of the second date group) of a bare file name:
// "yyyymmdd_ALGEMEEN_RSI_yyyymmdd.xml" whose second date is a real date is a rolling-stock item
// file, any other name is ignored.
MasterdataFile Identify(const std::string& filename, const std::string& dir);

// Whether `path` (symbolic links followed) is a directory; the error when the status query fails.
errors::Result<bool> IsDir(const std::string& path);

// The file of kind `t` in force at `now`: the latest effective date strictly before now; of equal
// dates the first in directory order. A file with empty name and kind Ignore when there is none.
MasterdataFile FileInForce(
    const LoadedMasterdata& md, FileType t,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace position::masterdata
