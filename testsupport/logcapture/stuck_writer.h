// StuckWriter: a log record held in its write, as a sink that blocks would hold it (a full pipe, a
// stalled journal), for tests of what watches the log writer.
#pragma once

#include <future>
#include <semaphore>
#include <thread>

#include "shared/logging/logger.h"

namespace position::logcapture {

class StuckWriter {
 public:
  // Returns once a thread's record has reached the sink and waits there.
  StuckWriter() {
    std::future<void> inSink = entered_.get_future();
    logging::SetSink([this](std::string_view) {
      entered_.set_value();
      release_.acquire();
    });
    writer_ = std::jthread([] { logging::Root().Error("stuck"); });
    inSink.wait();
  }
  ~StuckWriter() { Release(); }
  StuckWriter(const StuckWriter&) = delete;
  StuckWriter& operator=(const StuckWriter&) = delete;

  // Lets the write complete and puts the usual sink back.
  void Release() {
    if (!writer_.joinable()) return;
    release_.release();
    writer_.join();
    logging::ResetSink();
  }

 private:
  std::promise<void> entered_;
  std::binary_semaphore release_{0};
  std::jthread writer_;
};

}  // namespace position::logcapture
