#include "shared/logging/writer_probe.h"

#include <gtest/gtest.h>

#include "shared/logging/logger.h"
#include "testsupport/logcapture/stuck_writer.h"

namespace position {

namespace {

using namespace std::chrono_literals;

TEST(WriterProbe, FreeWriterAnswersAtOnce) { EXPECT_TRUE(logging::WriterResponsive(0ms)); }

// A record stuck in its write (here: a sink that does not return) makes the probe fail; once the
// write completes the probe passes again.
TEST(WriterProbe, StuckWriteFailsTheProbeUntilItCompletes) {
  logcapture::StuckWriter stuck;

  EXPECT_FALSE(logging::WriterResponsive(50ms));

  stuck.Release();
  EXPECT_TRUE(logging::WriterResponsive(5s));
}

}  // namespace

}  // namespace position
