// Heap bytes the calling thread holds, for tests that show memory stays bounded: the test binary
// replaces the global operator new and delete so that every allocation through them (containers,
// buffers, parsers, Asio's handlers) is counted by the thread that makes it. malloc calls made
// directly, as OpenSSL's, are not seen.
#pragma once

#include <cstddef>

namespace position::itclient::testing {

class AllocMeter {
 public:
  // Starts measuring on this thread: from now, the peak is taken over what this thread holds.
  AllocMeter();

  // Bytes allocated and not yet freed by this thread since the meter started (may go below zero
  // when the thread frees older memory).
  long long Held() const;
  // The most this thread held at any moment since the meter started.
  long long Peak() const;

 private:
  long long start_;
};

}  // namespace position::itclient::testing
