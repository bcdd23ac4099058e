#include "pkg/logging/writer_probe.h"

#include <gtest/gtest.h>

#include <future>
#include <semaphore>
#include <thread>

#include "pkg/logging/logger.h"

namespace {

using namespace std::chrono_literals;

TEST(WriterProbe, FreeWriterAnswersAtOnce) { EXPECT_TRUE(logging::WriterResponsive(0ms)); }

// A record stuck in its write (here: a sink that does not return) makes the probe fail; once the
// write completes the probe passes again.
TEST(WriterProbe, StuckWriteFailsTheProbeUntilItCompletes) {
  std::binary_semaphore release(0);
  std::promise<void> entered;
  logging::SetSink([&](std::string_view) {
    entered.set_value();
    release.acquire();
  });
  std::jthread writer([] { logging::Root().Error("stuck"); });
  entered.get_future().wait();

  EXPECT_FALSE(logging::WriterResponsive(50ms));

  release.release();
  EXPECT_TRUE(logging::WriterResponsive(5s));
  writer.join();
  logging::ResetSink();
}

}  // namespace
