// The one ordinary GNSS measurement the tests and benchmarks start from; each changes only what its
// case is about.
#pragma once

#include "shared/measurement/measurement.h"

namespace position::measurements {

// A 3D fix from antenna GNSS1 of unit 4711, taken at 14:16:16.250 UTC on 27 June 2023 near Zurich:
// latitude 47.37764166666666, longitude 8.556, elevation 408.3 m, 9 satellites, heading 123.4,
// 87.264 km/h, DOP 0.9 / 1.6 / 1.3 (HDOP, PDOP, VDOP).
gnss::Measurement Typical();

}  // namespace position::measurements
