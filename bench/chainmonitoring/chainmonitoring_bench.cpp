// What the streams pay per value set (a lookup in the registry of this service's five metrics and
// a locked store), and what one flush of both spool files costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "chainmonitoring/chainmonitoring.h"
#include "testsupport/tempdir/temp_dir.h"

namespace {

using namespace chainmonitoring;

std::shared_ptr<ChainMonitoring> ServiceClient(const std::string& spoolDir) {
  auto cm = NewChainMonitoring();
  cm->WithConfig(ChainMonitoringConfig{"position", spoolDir, "", {}, {}});
  cm->Gauge("FromRS_GNSS", "Latitude")->SetValue(52.37);
  cm->Gauge("FromRS_GNSS", "Longitude")->SetValue(4.9);
  cm->Gauge("FromRS_GNSS", "Heading")->SetValue(231.5);
  cm->Timestamp("FromRS_GNSS", "Current_DateTime")->SetValue(std::chrono::system_clock::now());
  cm->Gauge("SpeedOverGround", "Total")->SetValue(87);
  return cm;
}

void BM_GaugeLookupAndSet(benchmark::State& state) {
  auto cm = ServiceClient("/nonexistent");
  double v = 0;
  for (auto _ : state) cm->Gauge("SpeedOverGround", "Total")->SetValue(v += 0.5);
}
BENCHMARK(BM_GaugeLookupAndSet);

// As the GNSS flow does it on every run of its IT route: Get, then four lookups and stores.
void BM_GnssRouteMetrics(benchmark::State& state) {
  Get()->Stop();
  auto cm = Get()->WithConfig(ChainMonitoringConfig{"position", "/nonexistent", "", {}, {}});
  const auto now = std::chrono::system_clock::now();
  for (auto _ : state) {
    Get()->Gauge("FromRS_GNSS", "Latitude")->SetValue(52.37);
    Get()->Gauge("FromRS_GNSS", "Longitude")->SetValue(4.9);
    Get()->Gauge("FromRS_GNSS", "Heading")->SetValue(231.5);
    Get()->Timestamp("FromRS_GNSS", "Current_DateTime")->SetValue(now);
  }
  Get()->Stop();
}
BENCHMARK(BM_GnssRouteMetrics);

void BM_Flush(benchmark::State& state) {
  const tempdir::TempDir dir("chainmonitoring-bench");
  auto cm = ServiceClient(dir.Path());
  for (auto _ : state) {
    if (!cm->Flush()) state.SkipWithError("flush failed");
  }
}
BENCHMARK(BM_Flush);

}  // namespace
