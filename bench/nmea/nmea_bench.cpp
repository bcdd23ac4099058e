// Throughput of the NMEA decoder's entry points, single thread: typical sentences of a receiver
// with a fix, and every line of the recorded corpus (testdata/nmea-corpus). Per-sentence time is
// the time per iteration for the typical cases and the "per_line" counter for the corpus cases
// (also shown as items per second). The corpus cases run over all lines, or over the lines that
// GetType decodes as the given type.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "shared/nmea/decoder.h"

namespace position {

namespace {

// Each benchmark of a typical sentence first checks that it decodes and skips with an error
// otherwise, so a broken constant is never timed as a failure path.
const std::string kGGA = "$GNGGA,092751.000,5321.6802,N,00630.3371,W,1,8,1.03,61.7,M,55.3,M,,*6B";
const std::string kRMC = "$GNRMC,092751.000,A,5321.6802,N,00630.3371,W,0.06,31.66,280511,,,A*5B";
const std::string kGSA = "$GNGSA,A,3,10,07,05,02,29,04,08,13,,,,,1.72,1.03,1.38*14";

const std::vector<std::string>& CorpusLines() {
  // Built once on first use by a static initialised from a lambda; only files ending in .nmea or
  // .mixed are read, in the directory's iteration order, which the standard leaves unspecified.
  static const std::vector<std::string> lines = [] {
    namespace fs = std::filesystem;
    const fs::path dir = POSITION_CORPUS_DIR;
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(".nmea") && !name.ends_with(".mixed")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      // getline strips only the newline, so a trailing carriage return and empty lines reach the
      // decoders as they are.
      for (std::string line; std::getline(in, line);) out.push_back(line);
    }
    return out;
  }();
  return lines;
}

// Only the sentences of one type from the corpus (talker-independent).
std::vector<std::string> CorpusOfType(std::string_view type) {
  std::vector<std::string> out;
  for (const std::string& line : CorpusLines()) {
    // Lines that GetType cannot type are dropped along with those of other types.
    const auto t = nmea::GetType(line);
    if (t && *t == type) out.push_back(line);
  }
  return out;
}

void BM_GetType(benchmark::State& state, const std::string& sentence) {
  if (!nmea::GetType(sentence)) state.SkipWithError("typical sentence does not decode");
  for (auto _ : state) benchmark::DoNotOptimize(nmea::GetType(sentence));
}
// The service's path: one decoding straight into the extraction of its type, as the bundler does.
void BM_Decode(benchmark::State& state, const std::string& sentence) {
  // Decode hands the typed fields to this generic lambda; if constexpr picks the extraction per
  // type at compile time, and every type other than GGA and RMC goes to DopOf.
  auto extract = [](const auto& fields) {
    using Fields = std::decay_t<decltype(fields)>;
    if constexpr (std::is_same_v<Fields, nmea::GGA>) {
      benchmark::DoNotOptimize(nmea::PositionOf(fields));
    } else if constexpr (std::is_same_v<Fields, nmea::RMC>) {
      benchmark::DoNotOptimize(nmea::HeadingSpeedOf(fields));
    } else {
      benchmark::DoNotOptimize(nmea::DopOf(fields));
    }
  };
  // Decode's result is truthy on failure, the opposite of GetType's, which is why this test is not
  // negated.
  if (nmea::Decode(sentence, extract)) state.SkipWithError("typical sentence does not decode");
  for (auto _ : state) benchmark::DoNotOptimize(nmea::Decode(sentence, extract));
}
void BM_ParseGGA(benchmark::State& state) {
  // A parse result reports failure through its error member.
  if (nmea::ParseGGA(kGGA).error) state.SkipWithError("typical GGA does not decode");
  for (auto _ : state) benchmark::DoNotOptimize(nmea::ParseGGA(kGGA));
}
void BM_ParseRMC(benchmark::State& state) {
  if (nmea::ParseRMC(kRMC).error) state.SkipWithError("typical RMC does not decode");
  for (auto _ : state) benchmark::DoNotOptimize(nmea::ParseRMC(kRMC));
}
void BM_ParseGSA(benchmark::State& state) {
  if (nmea::ParseGSA(kGSA).error) state.SkipWithError("typical GSA does not decode");
  for (auto _ : state) benchmark::DoNotOptimize(nmea::ParseGSA(kGSA));
}

// Every iteration runs fn over all lines, and DoNotOptimize keeps each call from being dropped.
template <class Fn>
void OverLines(benchmark::State& state, const std::vector<std::string>& lines, Fn fn) {
  for (auto _ : state) {
    for (const std::string& line : lines) benchmark::DoNotOptimize(fn(line));
  }
  // For per_line, kIsRate divides the count by the elapsed seconds and kInvert takes the
  // reciprocal: 10 iterations over 1000 lines in 5 ms make 10000 / 0.005 s = 2,000,000 per second,
  // shown as 500ns.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
  state.SetLabel(std::to_string(lines.size()) + " lines");
  // Time per line, shown with its unit ("312.5ns").
  state.counters["per_line"] =
      benchmark::Counter(static_cast<double>(state.iterations() * lines.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Corpus_GetType(benchmark::State& state) {
  OverLines(state, CorpusLines(), [](const std::string& l) { return nmea::GetType(l); });
}
// Each parser runs over every corpus line, lines of other types included, so rejections are mixed
// in; the CorpusGGA, CorpusRMC and CorpusGSA cases keep only lines of the parser's own type.
void BM_Corpus_ParseGGA(benchmark::State& state) {
  OverLines(state, CorpusLines(), [](const std::string& l) { return nmea::ParseGGA(l); });
}
void BM_Corpus_ParseRMC(benchmark::State& state) {
  OverLines(state, CorpusLines(), [](const std::string& l) { return nmea::ParseRMC(l); });
}
void BM_Corpus_ParseGSA(benchmark::State& state) {
  OverLines(state, CorpusLines(), [](const std::string& l) { return nmea::ParseGSA(l); });
}
void BM_CorpusGGA_ParseGGA(benchmark::State& state) {
  // Static, so the corpus is filtered once on the first run and never inside the timed loop.
  static const auto lines = CorpusOfType("GGA");
  OverLines(state, lines, [](const std::string& l) { return nmea::ParseGGA(l); });
}
void BM_CorpusRMC_ParseRMC(benchmark::State& state) {
  static const auto lines = CorpusOfType("RMC");
  OverLines(state, lines, [](const std::string& l) { return nmea::ParseRMC(l); });
}
void BM_CorpusGSA_ParseGSA(benchmark::State& state) {
  static const auto lines = CorpusOfType("GSA");
  OverLines(state, lines, [](const std::string& l) { return nmea::ParseGSA(l); });
}

}  // namespace

// BENCHMARK_CAPTURE registers one case per sentence, named like BM_GetType/GGA, passing the
// constant as the extra argument.
BENCHMARK_CAPTURE(BM_GetType, GGA, kGGA);
BENCHMARK_CAPTURE(BM_GetType, RMC, kRMC);
BENCHMARK_CAPTURE(BM_GetType, GSA, kGSA);
BENCHMARK_CAPTURE(BM_Decode, GGA, kGGA);
BENCHMARK_CAPTURE(BM_Decode, RMC, kRMC);
BENCHMARK_CAPTURE(BM_Decode, GSA, kGSA);
BENCHMARK(BM_ParseGGA);
BENCHMARK(BM_ParseRMC);
BENCHMARK(BM_ParseGSA);
// Corpus cases cover many lines per iteration, hence milliseconds; the filtered subsets are
// shorter and use microseconds.
BENCHMARK(BM_Corpus_GetType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Corpus_ParseGGA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Corpus_ParseRMC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Corpus_ParseGSA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorpusGGA_ParseGGA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorpusRMC_ParseRMC)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorpusGSA_ParseGSA)->Unit(benchmark::kMicrosecond);

}  // namespace position

// Defines main, which runs every benchmark registered above.
BENCHMARK_MAIN();
