// Cost of one log record: formatting alone (JSON and text) and a whole call through an entry, with
// the output thrown away so that only our own work is measured.
#include <benchmark/benchmark.h>

#include "shared/logging/deduplicator.h"
#include "shared/logging/local_time.h"
#include "shared/logging/logger.h"
#include "shared/logging/record_format.h"

namespace position {

namespace {

using namespace std::chrono;

const std::vector<logging::Field>& TypicalFields() {
  static const std::vector<logging::Field> fields = {
      {"sensor", "GNSS"},
      {"antenna", "GNSS1"},
      {"ccuHostPort", "ccu.local:8006"},
      {"error", errors::Error("read tcp 10.0.0.2:41234->10.0.0.1:8006: i/o timeout")},
      {"speed", 87.26f},
      {"count", 42},
  };
  return fields;
}

const logging::Value::Time kWhen = sys_days{2023y / June / 27} + 12h + 16min + 57s + 42ms;

void BM_FormatJson(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    logging::AppendJsonRecord(out, logging::Level::Error, "Failed to read from CCU",
                              TypicalFields(), kWhen);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FormatJson);

void BM_FormatText(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    logging::AppendTextRecord(out, logging::Level::Error, "Failed to read from CCU",
                              TypicalFields(), kWhen);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FormatText);

// A whole call: threshold check, clock, formatting, the lock and the (discarding) sink.
void BM_EntryError(benchmark::State& state) {
  logging::SetFormat(state.range(0) ? logging::Format::Json : logging::Format::Text);
  logging::SetSink([](std::string_view line) { benchmark::DoNotOptimize(line.data()); });
  const logging::Entry entry = logging::Root().WithFields(TypicalFields());
  for (auto _ : state) entry.Error("Failed to read from CCU");
  logging::ResetSink();
  logging::SetFormat(logging::Format::Text);
}
BENCHMARK(BM_EntryError)->Arg(0)->Arg(1)->ArgNames({"json"});

// A call below the threshold costs only the check.
void BM_EntryDebugFiltered(benchmark::State& state) {
  const logging::Entry entry = logging::Root().WithFields(TypicalFields());
  for (auto _ : state) entry.Debug("not written");
}
BENCHMARK(BM_EntryDebugFiltered);

// A recurring failure at the info threshold: most repeats write nothing.
void BM_DeduplicatorRepeat(benchmark::State& state) {
  logging::SetSink([](std::string_view line) { benchmark::DoNotOptimize(line.data()); });
  logging::LogDeduplicator dedup;
  const logging::Entry entry = logging::Root().WithFields(TypicalFields());
  const logging::DupliSpec spec{"fail", logging::Level::Error, logging::Level::Warning};
  const errors::Error err("read: connection reset by peer");
  for (auto _ : state) dedup.Log(entry, spec, "Failed to read from CCU: ", err);
  logging::ResetSink();
}
BENCHMARK(BM_DeduplicatorRepeat);

void BM_Timestamp(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    logging::AppendTimestamp(out, kWhen);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Timestamp);

}  // namespace

}  // namespace position

BENCHMARK_MAIN();
