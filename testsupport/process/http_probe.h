// Raw HTTP/1.1 exchanges with a server inside a Sandbox, for checks on the exact bytes of an
// answer (which headers are there, whether a body came).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "shared/errors/result.h"
#include "testsupport/process/sandbox.h"

namespace position::process {

// A TCP connection to 127.0.0.1:`port` inside the sandbox; the caller owns (and closes) the
// descriptor.
errors::Result<int> ConnectInside(Sandbox& sandbox, unsigned short port);

struct HttpAnswer {
  int status = 0;       // 0 when no answer came
  std::string head;     // the header lines after the status line, names in lower case
  std::string body;     // everything after the head
  std::string raw;      // the bytes as received
  bool closed = false;  // the server closed the connection

  bool HasHeader(std::string_view lowerName) const;
  std::string Header(std::string_view lowerName) const;
};

HttpAnswer ParseHttpAnswer(std::string raw, bool closed);

// Sends `request` as it is and reads until the server closes the connection or `deadline` passes.
errors::Result<HttpAnswer> Exchange(Sandbox& sandbox, unsigned short port, std::string_view request,
                                    std::chrono::milliseconds deadline = std::chrono::seconds(10));

// "<method> <target> HTTP/1.1" with Host and "Connection: close".
errors::Result<HttpAnswer> Request(Sandbox& sandbox, unsigned short port, std::string_view method,
                                   std::string_view target);

}  // namespace position::process
