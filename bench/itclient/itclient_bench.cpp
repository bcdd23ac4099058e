// What one IT delivery costs: building and encoding the GNSS data message, and one PUT round trip
// to a local HTTP server over a kept-alive connection (median reported as a counter).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "delivery/gnss/gnss_data_for_it.h"
#include "shared/itclient/put_sender.h"
#include "shared/jsonenc/writer.h"
#include "shared/logging/logger.h"
#include "testsupport/httpserver/httpserver.h"
#include "testsupport/measurements/typical_measurement.h"

namespace position {

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// The typical fix with a longitude of full precision, as receivers give it.
gnss::Measurement Sample() {
  gnss::Measurement m = measurements::Typical();
  m.position.longitude = 8.556183333333333;
  return m;
}

// Builds and encodes in one loop; BM_EncodeGnssData and BM_BuildGnssData time each half alone, so
// their sum can be set against this one.
void BM_BuildAndEncodeGnssData(benchmark::State& state) {
  const gnss::Measurement m = Sample();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto body = jsonenc::Encode(gnss::BuildGnssDataForIt(m));
    // Encode's result is used through ->, so it wraps the body; every iteration encodes the same
    // message, so the last size stands for all of them.
    bytes = body->size();
    benchmark::DoNotOptimize(body);
  }
  state.counters["body_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildAndEncodeGnssData);

void BM_EncodeGnssData(benchmark::State& state) {
  const gnss::GnssDataForIt msg = gnss::BuildGnssDataForIt(Sample());
  for (auto _ : state) {
    auto body = jsonenc::Encode(msg);
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_EncodeGnssData);

void BM_BuildGnssData(benchmark::State& state) {
  const gnss::Measurement m = Sample();
  for (auto _ : state) {
    auto msg = gnss::BuildGnssDataForIt(m);
    benchmark::DoNotOptimize(msg);
  }
}
BENCHMARK(BM_BuildGnssData);

void BM_PutRoundTrip(benchmark::State& state) {
  // Log output is discarded while the sender runs, and ResetSink at the end restores it for the
  // benchmarks that follow.
  logging::SetSink([](std::string_view) {});
  httpserver::Server server;
  const itclient::PutSender send(itclient::Destination{server.Url("/v1/gnssdata"), {}},
                                 logging::Root(), nullptr);
  const gnss::Measurement m = Sample();
  (void)send(gnss::BuildGnssDataForIt(m), "GNSSData");  // opens the connection

  // The send before this keeps connection setup out of the samples; a connections counter above
  // one shows that later requests opened new connections.
  std::vector<double> micros;
  for (auto _ : state) {
    const auto t0 = steady_clock::now();
    auto res = send(gnss::BuildGnssDataForIt(m), "GNSSData");
    micros.push_back(duration<double, std::micro>(steady_clock::now() - t0).count());
    if (!res) state.SkipWithError(res.error().Text().c_str());
  }
  // Sorted so that indices give percentiles: with the 2000 iterations set below, the median is
  // element 1000 and p90 element 1800; without iterations the vector is empty and both indices
  // would be out of range.
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p90_us"] = micros[micros.size() * 9 / 10];
  }
  state.counters["connections"] = static_cast<double>(server.ConnectionCount());
  logging::ResetSink();
}
BENCHMARK(BM_PutRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

}  // namespace position

BENCHMARK_MAIN();
