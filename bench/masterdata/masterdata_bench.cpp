// The cost of decoding a rolling-stock item file (all units of a fleet) and of a whole load from a
// directory, as the antenna selection and the AMQP publisher each do once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "shared/logging/logger.h"
#include "shared/masterdata/masterdata.h"
#include "shared/masterdata/rsi_decode.h"
#include "testsupport/tempdir/temp_dir.h"

namespace position {

namespace {

// `units` units with 12 items each, two of them GPS antennas.
std::string Fleet(int units) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RollingStockTypeItems>\n";
  for (int u = 0; u < units; ++u) {
    for (int i = 1; i <= 12; ++i) {
      xml += "<RollingStockTypeItem><rollingstocknumber>" + std::to_string(2000 + u) +
             "</rollingstocknumber><itemtype>" + (i <= 2 ? "GPS" : "DOOR") +
             "</itemtype><itemnumber>" + std::to_string(i) +
             "</itemnumber><accuracy_moving> 0.5 </accuracy_moving><accuracy_standstill>0.25"
             "</accuracy_standstill><coordinateX>1200</coordinateX><coordinateY>-35"
             "</coordinateY></RollingStockTypeItem>\n";
    }
  }
  return xml + "</RollingStockTypeItems>\n";
}

void BM_DecodeRsi(benchmark::State& state) {
  const std::string xml = Fleet(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(masterdata::DecodeRsi(xml));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_DecodeRsi)->Arg(1)->Arg(10)->Arg(100)->Arg(400);

void BM_LoadGpsForRsu(benchmark::State& state) {
  logging::SetLevel(logging::Level::Error);
  const tempdir::TempDir dir("masterdata-bench");
  // A directory as on board: a few generations of each kind of file.
  for (const char* date : {"20230101", "20230601", "20240101"}) {
    for (const std::string kind : {"GAV_STN", "VESK_STN", "PUX_YOR_ALT_CEW_Teksten",
                                   "PUX_YOR_ALT_CEW_Teksten_ML", "ALGEMEEN_RSI"}) {
      dir.Write("20220101_" + kind + "_" + date + ".xml", Fleet(100));
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(masterdata::LoadGpsForRsu(dir.Path(), "2042"));
}
BENCHMARK(BM_LoadGpsForRsu);

}  // namespace

}  // namespace position
