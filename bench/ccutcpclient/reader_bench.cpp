// The antenna reader at full speed: a recording streamed over loopback by the fake control unit
// into one connection of the reader, with a consumer draining the GNSS queue. Also the cutter and
// the bundler on their own, to show where the time goes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>

#include "shared/logging/logger.h"
#include "source/ccutcpclient/nmea_bundler.h"
#include "source/ccutcpclient/sentence_cutter.h"
#include "source/ccutcpclient/tcp_client.h"
#include "testsupport/fakeccu/fake_ccu.h"

namespace position {

namespace {

using ccutcpclient::GnssStream;

std::string Recording() {
  std::ifstream in(POSITION_CORPUS_DIR "/gpsd-ublox-neo-m9n-nmea.nmea", std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The recording repeated to about `bytes` bytes.
std::string Stream(std::size_t bytes) {
  static const std::string one = Recording();
  if (one.empty()) return {};
  std::string s;
  s.reserve(bytes + one.size());
  while (s.size() < bytes) s += one;
  return s;
}

long MaxRssKiB() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void QuietLog() {
  logging::SetLevel(logging::Level::Info);
  logging::SetSink([](std::string_view) {});
}

double ProcessCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Arg: MiB streamed per connection. The fake sends the recording over and over without holding
// the whole stream, so the peak memory shows what the reader keeps.
void BM_ReaderOverLoopback(benchmark::State& state) {
  QuietLog();
  const std::string recording = Recording();
  if (recording.empty()) {
    state.SkipWithError("recording not found");
    return;
  }
  const std::size_t times = (static_cast<std::size_t>(state.range(0)) << 20) / recording.size();
  std::uint64_t sentences = 0, bytes = 0, reads = 0, measurements = 0;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto ccu = fakeccu::FakeCcu::Start();
    (*ccu)->Enqueue({fakeccu::SendRepeated(recording, times), fakeccu::Close()});
    GnssStream queue(20);
    std::jthread consumer([&](std::stop_token stop) {
      while (queue.Receive(stop)) ++measurements;
    });
    logging::LogDeduplicator dedup;
    ccutcpclient::ConnectionStats stats;
    const double cpuBefore = ProcessCpuSeconds();
    state.ResumeTiming();

    errors::Error end = ccutcpclient::RunConnection({}, (*ccu)->Address(), "GNSS1", "4711", dedup,
                                                    ccutcpclient::AntennaLogger("GNSS1"), queue,
                                                    ccutcpclient::ReaderOptions{}, stats);

    state.PauseTiming();
    cpu += ProcessCpuSeconds() - cpuBefore;  // reader, fake sender and consumer together
    if (stats.bytes != recording.size() * times) state.SkipWithError(end.Text().c_str());
    consumer.request_stop();
    consumer.join();
    sentences += stats.sentences;
    bytes += stats.bytes;
    reads += stats.readCalls;
    state.ResumeTiming();
  }
  state.counters["sentences_per_s"] =
      benchmark::Counter(static_cast<double>(sentences), benchmark::Counter::kIsRate);
  state.counters["sentences_per_cpu_s"] = static_cast<double>(sentences) / cpu;
  state.counters["reads_per_KiB"] =
      static_cast<double>(reads) / (static_cast<double>(bytes) / 1024.0);
  state.counters["measurements"] =
      static_cast<double>(measurements) / static_cast<double>(state.iterations());
  state.counters["max_rss_KiB"] = static_cast<double>(MaxRssKiB());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
// 4 MiB, then 64 MiB: the peak memory stays where the short stream left it.
BENCHMARK(BM_ReaderOverLoopback)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cutter(benchmark::State& state) {
  const std::string stream = Stream(4 << 20);
  std::uint64_t sentences = 0;
  for (auto _ : state) {
    ccutcpclient::SentenceCutter cutter;
    for (std::size_t at = 0; at < stream.size(); at += 4096) {
      cutter.Feed(
          std::string_view(stream).substr(at, 4096),
          [&](std::string_view s) {
            benchmark::DoNotOptimize(s.data());
            ++sentences;
          },
          [] {});
    }
  }
  state.counters["sentences_per_s"] =
      benchmark::Counter(static_cast<double>(sentences), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_Cutter)->Unit(benchmark::kMillisecond);

void BM_CutterAndBundler(benchmark::State& state) {
  QuietLog();
  const std::string stream = Stream(4 << 20);
  std::uint64_t sentences = 0;
  for (auto _ : state) {
    GnssStream queue(1 << 20);  // large enough to hold every measurement of the stream
    logging::LogDeduplicator dedup;
    ccutcpclient::NmeaBundler bundler(dedup, ccutcpclient::AntennaLogger("GNSS1"), queue);
    const std::string antenna = "GNSS1", rsu = "4711";
    ccutcpclient::SentenceCutter cutter;
    for (std::size_t at = 0; at < stream.size(); at += 4096) {
      cutter.Feed(
          std::string_view(stream).substr(at, 4096),
          [&](std::string_view s) {
            bundler.Process(s, antenna, rsu);
            ++sentences;
          },
          [] {});
    }
  }
  state.counters["sentences_per_s"] =
      benchmark::Counter(static_cast<double>(sentences), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CutterAndBundler)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace position

BENCHMARK_MAIN();
