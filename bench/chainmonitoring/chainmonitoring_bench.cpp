// What the streams pay per value set (a lookup among this service's five metrics and a locked
// store), and what one flush of both spool files costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "shared/chainmonitoring/chainmonitoring.h"
#include "testsupport/tempdir/temp_dir.h"

namespace position {

namespace {

using namespace chainmonitoring;

// The service's five values, set once.
void SetServiceValues(ChainMonitoring& cm) {
  cm.SetGauge("FromRS_GNSS", "Latitude", 52.37);
  cm.SetGauge("FromRS_GNSS", "Longitude", 4.9);
  cm.SetGauge("FromRS_GNSS", "Heading", 231.5);
  cm.SetTimestamp("FromRS_GNSS", "Current_DateTime", std::chrono::system_clock::now());
  cm.SetGauge("SpeedOverGround", "Total", 87);
}

void BM_SetGauge(benchmark::State& state) {
  ChainMonitoring cm(Settings{.spoolDirectory = "/nonexistent"});
  SetServiceValues(cm);
  double v = 0;
  for (auto _ : state) cm.SetGauge("SpeedOverGround", "Total", v += 0.5);
}
BENCHMARK(BM_SetGauge);

// As the GNSS flow does it on every run of its IT route: four values.
void BM_GnssRouteMetrics(benchmark::State& state) {
  ChainMonitoring cm(Settings{.spoolDirectory = "/nonexistent"});
  SetServiceValues(cm);
  const auto now = std::chrono::system_clock::now();
  for (auto _ : state) {
    cm.SetGauge("FromRS_GNSS", "Latitude", 52.37);
    cm.SetGauge("FromRS_GNSS", "Longitude", 4.9);
    cm.SetGauge("FromRS_GNSS", "Heading", 231.5);
    cm.SetTimestamp("FromRS_GNSS", "Current_DateTime", now);
  }
}
BENCHMARK(BM_GnssRouteMetrics);

void BM_Flush(benchmark::State& state) {
  const tempdir::TempDir dir("chainmonitoring-bench");
  ChainMonitoring cm(Settings{.spoolDirectory = dir.Path(), .tempDirectory = dir.Path()});
  SetServiceValues(cm);
  for (auto _ : state) {
    if (!cm.Flush()) state.SkipWithError("flush failed");
  }
}
BENCHMARK(BM_Flush);

}  // namespace

}  // namespace position
