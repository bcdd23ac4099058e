// A reader loop against its own fake control unit, with its log captured, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "source/ccutcpclient/tcp_client.h"
#include "testsupport/fakeccu/fake_ccu.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::ccutcpclient::testing {

inline const std::string kFailed = "startTCPClient failed: ";

class Harness {
 public:
  Harness() {
    auto started = fakeccu::FakeCcu::Start();
    if (!started) ADD_FAILURE() << started.error().Text();
    ccu_ = std::move(*started);
    options_.readTimeout = std::chrono::milliseconds(300);
    options_.reconnectPause = std::chrono::milliseconds(20);
  }
  ~Harness() { Stop(); }

  void StartLoop(const std::string& address = "") { StartLoopOn(queue_, address); }
  void StartLoopOn(GnssStream& queue, const std::string& address = "") {
    const std::string target = address.empty() ? ccu_->Address() : address;
    loop_ = std::jthread([this, target, &queue](std::stop_token stop) {
      RunAntennaReader(stop, target, "GNSS1", "4711", queue, options_);
    });
  }
  // Stops and joins the reader.
  void Stop() { loop_ = {}; }

  // The error field of the first connection failure reported.
  std::string FirstFailure() {
    EXPECT_TRUE(logs_.WaitForCount(kFailed, 1));
    const auto failures = logs_.WithMessage(kFailed);
    return failures.empty() ? "" : failures[0].Get("error");
  }

  logcapture::LogCapture logs_{logging::Level::Trace};
  std::unique_ptr<fakeccu::FakeCcu> ccu_;
  GnssStream queue_{20};
  GnssStream smallQueue_{1};
  ReaderOptions options_;
  std::jthread loop_;  // last: stopped before the rest goes
};

}  // namespace position::ccutcpclient::testing
