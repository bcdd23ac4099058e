// The UTC time text with milliseconds and a literal Z that every message to the IT back end
// carries, for example 2023-06-27T14:16:57.042Z (digits beyond the millisecond are cut, not
// rounded).
#pragma once

#include <chrono>
#include <string>

namespace position::datetimeutil {

std::string ToRfc3339DateTime(std::chrono::system_clock::time_point t);
std::string CurrentTimeRfc3339();

}  // namespace position::datetimeutil
